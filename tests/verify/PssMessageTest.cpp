#include "verify/PssMessage.h"

#include "support/TestKeys.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

namespace tolvan {
namespace {

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

struct KeyPair {
    PkeyPtr key{nullptr, &EVP_PKEY_free};
    QByteArray privatePem;
};

struct KeyKind {
    const char *type; // "RSA", or "RSA-PSS" for a key restricted to PSS signatures
    unsigned int bits;
};
void PrintTo(const KeyKind &k, std::ostream *os) { *os << k.type << ' ' << k.bits; }

KeyPair generated(const KeyKind &kind)
{
    EVP_PKEY *key = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, kind.type, nullptr),
                                                                    &EVP_PKEY_CTX_free);
    if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1
        && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), static_cast<int>(kind.bits)) == 1)
        EVP_PKEY_generate(ctx.get(), &key);
    KeyPair pair{PkeyPtr(key, &EVP_PKEY_free), {}};
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), pair.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char *text = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &text);
    pair.privatePem = QByteArray(text, static_cast<qsizetype>(length));
    return pair;
}

QByteArray sha256(const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

// The encoded message leaves out the modulus's top bit: for a modulus of 8k + 1 bits its whole
// first byte, otherwise some top bits of it. Every salt length the signing side may choose
// (none, the digest's, the largest) gives back the message, which signs the archive's digest
// and no other; a signature of another key of the same size gives nothing back. A key restricted
// to RSA-PSS (which OpenSSL's RSA operations refuse for anything but a PSS verification) too.
class PssMessageRecovery : public ::testing::TestWithParam<KeyKind> {};

TEST_P(PssMessageRecovery, OnlyFromASignatureOfTheKey)
{
    const KeyPair key = generated(GetParam());
    const KeyPair other = generated(GetParam());
    ASSERT_TRUE(key.key && other.key);
    const QByteArray data = "date;ticket;montant\r\n2024-03-02;1;12.50\r\n";
    for (const int salt : {0, 32, RSA_PSS_SALTLEN_MAX}) {
        SCOPED_TRACE(salt);
        const QByteArray signature = test::signPss(data, key.privatePem, salt);
        const std::optional<verify::PssMessage> message = verify::recoverPssMessage(key.key.get(), signature);
        ASSERT_TRUE(message.has_value());
        verify::PssMessageMatch match(*message);
        EXPECT_FALSE(match.signs(sha256(data + ' ')));
        EXPECT_TRUE(match.signs(sha256(data)));
        EXPECT_FALSE(verify::recoverPssMessage(other.key.get(), signature).has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, PssMessageRecovery,
                         ::testing::Values(KeyKind{"RSA", 1024}, KeyKind{"RSA", 1025}, KeyKind{"RSA", 1028},
                                           KeyKind{"RSA-PSS", 1024}),
                         [](const auto &info) {
                             return std::string(info.param.type[3] == '-' ? "RsaPss" : "Rsa") + std::to_string(info.param.bits);
                         });

// Bytes that are no number below the modulus, or of another length, give nothing back.
TEST(PssMessage, NothingFromWhatIsNoSignature)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(test::testKey().publicPem.constData(), static_cast<int>(test::testKey().publicPem.size())), &BIO_free);
    const PkeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    ASSERT_TRUE(key);
    for (const QByteArray &bytes : {QByteArray(256, '\xff'), QByteArray(256, '\0'), QByteArray(255, '\x01'), QByteArray()})
        EXPECT_FALSE(verify::recoverPssMessage(key.get(), bytes).has_value()) << bytes.toHex().left(8).constData();
}

} // namespace
} // namespace tolvan
