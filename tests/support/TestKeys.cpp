/*
 * Supplies the RSA pairs the tests sign with, and signs data or files with them. A pair is read
 * from a PEM file in the build tree when that works, else generated and stored for later
 * processes. Signing a buffer and signing a file in chunks start from the same context, so both
 * follow one scheme, and the .sig helpers turn the raw signature into text.
 */
#include "support/TestKeys.h"

#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>

namespace tolvan::test {
namespace {

QByteArray bioText(BIO *bio)
{
    // The pointer leads into the BIO's own buffer, which has no closing NUL: the length goes with
    // it, and the copy outlives the BIO.
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(len));
}

TestKey makeKey()
{
    EVP_PKEY *pkey = EVP_RSA_gen(2048);
    if (!pkey)
        throw std::runtime_error("RSA key generation failed");
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> guard(pkey, &EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> priv(BIO_new(BIO_s_mem()), &BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> pub(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PrivateKey(priv.get(), pkey, nullptr, nullptr, 0, nullptr, nullptr);
    PEM_write_bio_PUBKEY(pub.get(), pkey);
    TestKey key{bioText(priv.get()), bioText(pub.get()).trimmed()};
    return key;
}

// Every test case runs in a process of its own, so the pairs are kept in the build tree and
// generated only once per build (a 2048-bit generation takes a good part of a second).
TestKey cachedKey(const char *name)
{
    const QString dir = QStringLiteral(TOLVAN_TEST_KEY_DIR);
    const QString path = dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".pem");
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray priv = file.readAll();
        // The BIO reads priv in place without copying it, so priv must live as long as it does.
        std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(priv.constData(), static_cast<int>(priv.size())), &BIO_free);
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr),
                                                                 &EVP_PKEY_free);
        // Only the private key is stored, the public one being derived from it. A file that holds
        // no readable key falls through to a new generation, which replaces it.
        if (pkey) {
            std::unique_ptr<BIO, decltype(&BIO_free)> pub(BIO_new(BIO_s_mem()), &BIO_free);
            PEM_write_bio_PUBKEY(pub.get(), pkey.get());
            return {priv, bioText(pub.get()).trimmed()};
        }
    }
    TestKey key = makeKey();
    QDir().mkpath(dir);
    QSaveFile out(path); // written whole or not at all, even with tests running side by side
    if (out.open(QIODevice::WriteOnly)) {
        out.write(key.privatePem);
        (void)out.commit();
    }
    return key;
}

} // namespace

const TestKey &testKey()
{
    static const TestKey key = cachedKey("test-key");
    return key;
}

const TestKey &otherTestKey()
{
    static const TestKey key = cachedKey("other-test-key");
    return key;
}

namespace {
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// A context that signs RSASSA-PSS / SHA-256 / MGF1-SHA-256 with the private key.
MdCtxPtr signingContext(const QByteArray &privatePem, int saltLength)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(privatePem.constData(), static_cast<int>(privatePem.size())),
                                                  &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr),
                                                            &EVP_PKEY_free);
    MdCtxPtr ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_PKEY_CTX *pctx = nullptr;
    // The context takes its own reference to the key, which may thus be freed on return; pctx
    // belongs to the context.
    if (!key || EVP_DigestSignInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key.get()) != 1)
        throw std::runtime_error("signing set-up failed");
    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256());
    // OpenSSL accepts a salt length only once PSS padding is chosen, hence the order. With -1 the
    // salt is as long as the SHA-256 digest, 32 bytes.
    EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, saltLength);
    return ctx;
}
} // namespace

QByteArray signPss(const QByteArray &data, const QByteArray &privatePem, int saltLength)
{
    const MdCtxPtr ctx = signingContext(privatePem, saltLength);
    size_t len = 0;
    // Without a buffer the call only reports the room needed, 256 bytes for a 2048-bit key; the
    // second call signs and sets len to the bytes written.
    EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(data.constData()),
                   static_cast<size_t>(data.size()));
    QByteArray sig(static_cast<qsizetype>(len), '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(sig.data()), &len,
                       reinterpret_cast<const unsigned char *>(data.constData()), static_cast<size_t>(data.size()))
        != 1)
        throw std::runtime_error("signing failed");
    sig.resize(static_cast<qsizetype>(len));
    return sig;
}

QByteArray base64Url(const QByteArray &bytes)
{
    // A 256-byte signature gives 342 characters: 85 groups of three bytes make 340, the last byte
    // two more, and the "==" is left out.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray signatureFileText(const QByteArray &data, const TestKey &key) { return base64Url(signPss(data, key.privatePem)); }

QByteArray signatureFileTextOfFile(const QString &path, const TestKey &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read file to sign");
    const MdCtxPtr ctx = signingContext(key.privatePem, -1);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    // Just the bytes got are hashed, since the rest of the chunk is uninitialised or left from the
    // read before.
    for (qint64 got = 0; (got = file.read(chunk.data(), chunk.size())) > 0;)
        EVP_DigestSignUpdate(ctx.get(), chunk.constData(), static_cast<size_t>(got));
    size_t len = 0;
    // Asking for the size leaves the digest open, so the second call can still finish it.
    EVP_DigestSignFinal(ctx.get(), nullptr, &len);
    QByteArray sig(static_cast<qsizetype>(len), '\0');
    if (EVP_DigestSignFinal(ctx.get(), reinterpret_cast<unsigned char *>(sig.data()), &len) != 1)
        throw std::runtime_error("signing failed");
    sig.resize(static_cast<qsizetype>(len));
    return base64Url(sig);
}

} // namespace tolvan::test
