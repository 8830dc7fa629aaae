#include "audit/KeyFingerprint.h"

#include <QByteArray>
#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace tolvan::audit {

QString keyFingerprint(const QString &pemPublicKey)
{
    const QByteArray pem = pemPublicKey.toLatin1();
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())),
                                                        &BIO_free);
    if (!bio)
        return {};
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
                                                                  &EVP_PKEY_free);
    if (!key)
        return {};
    const int size = i2d_PUBKEY(key.get(), nullptr);
    if (size <= 0)
        return {};
    QByteArray der(size, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(der.data());
    if (i2d_PUBKEY(key.get(), &out) != size)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (EVP_Digest(der.constData(), static_cast<size_t>(der.size()), digest, &digestSize, EVP_sha256(), nullptr) != 1)
        return {};
    const QByteArray hash(reinterpret_cast<const char *>(digest), static_cast<qsizetype>(digestSize));
    return QStringLiteral("SHA256:") + QString::fromLatin1(hash.toBase64(QByteArray::OmitTrailingEquals));
}

} // namespace tolvan::audit
