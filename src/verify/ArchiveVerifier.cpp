#include "verify/ArchiveVerifier.h"

#include "BuildConfig.h"
#include "platform/IoError.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

namespace tolvan::verify {
namespace {

struct PkeyDeleter {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;
struct MdDeleter {
    void operator()(EVP_MD *m) const { EVP_MD_free(m); }
};

PkeyPtr parsePublicKey(const QByteArray &pem)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())), &BIO_free);
    if (!bio)
        return {};
    PkeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key)
        return {};
    const int type = EVP_PKEY_get_base_id(key.get());
    if (type != EVP_PKEY_RSA && type != EVP_PKEY_RSA_PSS)
        return {};
    return key;
}

// Fetched once: the implicit fetch behind EVP_sha256() costs a lookup on every use.
const EVP_MD *sha256()
{
    static const std::unique_ptr<EVP_MD, MdDeleter> md(EVP_MD_fetch(nullptr, "SHA2-256", nullptr));
    return md.get();
}

// A verification context set up for RSASSA-PSS / SHA-256 / MGF1-SHA-256 with the salt length
// taken from the signature; it can verify any number of digests.
PkeyCtxPtr pssContext(EVP_PKEY *key)
{
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx || !sha256() || EVP_PKEY_verify_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING) != 1
        || EVP_PKEY_CTX_set_signature_md(ctx.get(), sha256()) != 1 || EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), sha256()) != 1
        || EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), RSA_PSS_SALTLEN_AUTO) != 1)
        return {};
    return ctx;
}

// The prepared context of the last key used on this thread: an audit checks hundreds of days
// with one key, so the key is parsed and the context set up once.
EVP_PKEY_CTX *cachedContext(const QByteArray &pem)
{
    thread_local QByteArray lastPem;
    thread_local PkeyPtr lastKey;
    thread_local PkeyCtxPtr lastCtx;
    if (!lastCtx || pem != lastPem) {
        lastCtx.reset();
        lastKey = parsePublicKey(pem);
        if (lastKey)
            lastCtx = pssContext(lastKey.get());
        lastPem = pem;
    }
    return lastCtx.get();
}

} // namespace

void stripByteOrderMark(QByteArray &data)
{
    if (data.size() > 2 && data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
}

std::optional<QByteArray> decodeBase64Url(QByteArray text)
{
    while (!text.isEmpty() && (text.endsWith('\r') || text.endsWith('\n') || text.endsWith(' ') || text.endsWith('\t')))
        text.chop(1);
    if (text.size() % 4 == 1)
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(std::move(text),
                                                 QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return std::move(result.decoded);
}

QString normaliseKey(const QString &key)
{
    QString k = key.trimmed();
    k.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    k.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return k;
}

bool verifyRsaPss(const QByteArray &data, const QByteArray &signature, const QByteArray &pemKey)
{
    EVP_PKEY_CTX *ctx = cachedContext(pemKey);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    const bool valid
        = ctx && !signature.isEmpty()
          && EVP_Digest(data.constData(), static_cast<size_t>(data.size()), digest, &digestLength, sha256(), nullptr) == 1
          && EVP_PKEY_verify(ctx, reinterpret_cast<const unsigned char *>(signature.constData()),
                             static_cast<size_t>(signature.size()), digest, digestLength)
                 == 1;
    ERR_clear_error(); // a failed check leaves its reasons queued on this thread
    return valid;
}

bool VerifierSignatureFichier(const platform::FileRef &archive, const platform::FileRef &signature, const QString &publicKey)
{
    QByteArray data = platform::readWholeFile(archive.nativePath());
    stripByteOrderMark(data);
    QByteArray sigText = platform::readWholeFile(signature.nativePath());
    stripByteOrderMark(sigText);
    const auto sigBytes = decodeBase64Url(std::move(sigText));
    if (!sigBytes)
        return false;
    return verifyRsaPss(data, *sigBytes, normaliseKey(publicKey).toUtf8());
}

QString defaultPublicKey() { return QString::fromLatin1(build::kArchivePublicKey); }

} // namespace tolvan::verify
