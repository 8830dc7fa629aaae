#include "verify/PssMessage.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <utility>

namespace tolvan::verify {
namespace {

constexpr int kHashLength = 32; // SHA-256

struct BnDeleter {
    void operator()(BIGNUM *b) const { BN_free(b); }
};
struct BnCtxDeleter {
    void operator()(BN_CTX *c) const { BN_CTX_free(c); }
};
struct MdDeleter {
    void operator()(EVP_MD *m) const { EVP_MD_free(m); }
};

// Fetched once: the implicit fetch behind EVP_sha256() takes a lock on every use.
const EVP_MD *sha256Md()
{
    static const std::unique_ptr<EVP_MD, MdDeleter> md(EVP_MD_fetch(nullptr, "SHA2-256", nullptr));
    return md.get();
}

bool sha256(const QByteArray &bytes, unsigned char *out)
{
    unsigned int length = 0;
    return EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), out, &length, sha256Md(), nullptr) == 1
           && length == kHashLength;
}

// MGF1 with SHA-256 over the seed, XORed into the bytes.
bool unmask(QByteArray &bytes, const QByteArray &seed)
{
    std::array<unsigned char, kHashLength> block{};
    for (qsizetype done = 0, counter = 0; done < bytes.size(); ++counter) {
        QByteArray input = seed;
        for (int shift = 24; shift >= 0; shift -= 8)
            input.append(static_cast<char>((counter >> shift) & 0xFF));
        if (!sha256(input, block.data()))
            return false;
        for (std::size_t i = 0; i < block.size() && done < bytes.size(); ++i, ++done)
            bytes[done] = static_cast<char>(bytes.at(done) ^ static_cast<char>(block.at(i)));
    }
    return true;
}

// s^e mod n, as many bytes as the modulus; nothing when the signature is not a number of that
// many bytes below the modulus. Computed from the key's numbers: the RSA operations of OpenSSL
// refuse a key restricted to RSA-PSS any other use than a PSS verification.
std::optional<QByteArray> publicOperation(EVP_PKEY *key, const QByteArray &signature)
{
    const int size = EVP_PKEY_get_size(key);
    if (size <= 0 || signature.size() != size)
        return std::nullopt;
    BIGNUM *n = nullptr;
    BIGNUM *e = nullptr;
    const std::unique_ptr<BIGNUM, BnDeleter> s(
        BN_bin2bn(reinterpret_cast<const unsigned char *>(signature.constData()), static_cast<int>(signature.size()), nullptr));
    const std::unique_ptr<BIGNUM, BnDeleter> m(BN_new());
    const std::unique_ptr<BN_CTX, BnCtxDeleter> ctx(BN_CTX_new());
    const bool numbers = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) == 1
                         && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e) == 1;
    const std::unique_ptr<BIGNUM, BnDeleter> modulus(n);
    const std::unique_ptr<BIGNUM, BnDeleter> exponent(e);
    QByteArray out(size, Qt::Uninitialized);
    const bool done = numbers && s && m && ctx && BN_cmp(s.get(), modulus.get()) < 0
                      && BN_mod_exp(m.get(), s.get(), exponent.get(), modulus.get(), ctx.get()) == 1
                      && BN_bn2binpad(m.get(), reinterpret_cast<unsigned char *>(out.data()), size) == size;
    ERR_clear_error();
    if (!done)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<PssMessage> recoverPssMessage(EVP_PKEY *key, const QByteArray &signature)
{
    const std::optional<QByteArray> recovered = publicOperation(key, signature);
    if (!recovered)
        return std::nullopt;
    // The encoded message holds modulus bits - 1 bits: the bits above them must be clear, and a
    // whole first byte of them is left out.
    const int topBits = (EVP_PKEY_get_bits(key) - 1) & 7;
    QByteArray em = *recovered;
    if ((static_cast<unsigned char>(em.at(0)) & (0xFF << topBits)) != 0)
        return std::nullopt;
    if (topBits == 0)
        em.remove(0, 1);
    if (em.size() < kHashLength + 2 || static_cast<unsigned char>(em.back()) != 0xbc)
        return std::nullopt;
    const qsizetype dbLength = em.size() - kHashLength - 1;
    PssMessage message;
    message.hash = em.mid(dbLength, kHashLength);
    QByteArray db = em.left(dbLength);
    if (!unmask(db, message.hash))
        return std::nullopt;
    if (topBits != 0)
        db[0] = static_cast<char>(static_cast<unsigned char>(db.at(0)) & (0xFF >> (8 - topBits)));
    qsizetype i = 0;
    while (i < db.size() - 1 && db.at(i) == 0)
        ++i;
    if (db.at(i) != 1)
        return std::nullopt;
    message.salt = db.mid(i + 1);
    return message;
}

PssMessageMatch::PssMessageMatch(PssMessage message) : m_message(std::move(message)), m_context(EVP_MD_CTX_new()) {}

PssMessageMatch::~PssMessageMatch() { EVP_MD_CTX_free(m_context); }

bool PssMessageMatch::signs(const QByteArray &digest)
{
    static const unsigned char zeros[8] = {};
    std::array<unsigned char, EVP_MAX_MD_SIZE> hash{};
    unsigned int length = 0;
    const bool hashed
        = m_context && EVP_DigestInit_ex2(m_context, sha256Md(), nullptr) == 1
          && EVP_DigestUpdate(m_context, zeros, sizeof zeros) == 1
          && EVP_DigestUpdate(m_context, digest.constData(), static_cast<size_t>(digest.size())) == 1
          && EVP_DigestUpdate(m_context, m_message.salt.constData(), static_cast<size_t>(m_message.salt.size())) == 1
          && EVP_DigestFinal_ex(m_context, hash.data(), &length) == 1;
    return hashed && length == kHashLength
           && m_message.hash == QByteArray::fromRawData(reinterpret_cast<const char *>(hash.data()), kHashLength);
}

} // namespace tolvan::verify
