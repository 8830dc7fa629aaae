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
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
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

// The parsed key of the last call on this thread: an audit checks hundreds of days with one key.
const EVP_PKEY *cachedKey(const QByteArray &pem)
{
    thread_local QByteArray lastPem;
    thread_local PkeyPtr lastKey;
    if (!lastKey || pem != lastPem) {
        lastKey = parsePublicKey(pem);
        lastPem = pem;
    }
    return lastKey.get();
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
    auto result = QByteArray::fromBase64Encoding(std::move(text), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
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
    const EVP_PKEY *key = cachedKey(pemKey);
    if (!key || signature.isEmpty()) {
        ERR_clear_error();
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX *pctx = nullptr;
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, const_cast<EVP_PKEY *>(key)) != 1)
        return false;
    if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1
        || EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256()) != 1
        || EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_AUTO) != 1)
        return false;
    const int rc = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                    static_cast<size_t>(signature.size()),
                                    reinterpret_cast<const unsigned char *>(data.constData()), static_cast<size_t>(data.size()));
    ERR_clear_error(); // a failed check leaves its reasons queued on this thread
    return rc == 1;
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
