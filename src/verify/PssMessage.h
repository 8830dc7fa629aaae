#pragma once
#include <QByteArray>
#include <optional>

// OpenSSL's key and digest context, declared as <openssl/types.h> declares them, so that a file
// that includes this header needs no OpenSSL header (nor OpenSSL's include path).
using EVP_PKEY = struct evp_pkey_st;
using EVP_MD_CTX = struct evp_md_ctx_st;

namespace tolvan::verify {

// What the RSA public operation gives back from an RSASSA-PSS signature (SHA-256, MGF1 with
// SHA-256) made with the key: the hash H that binds the archive's digest to the salt, and the
// salt. A signature made with another key, or not in that scheme, gives nothing back: its
// encoded message does not have the form (top bits clear, 0xbc at its end, the unmasked data
// block zeros then 0x01).
struct PssMessage {
    QByteArray hash; // H = SHA-256(eight zero bytes || digest || salt)
    QByteArray salt;
};

[[nodiscard]] std::optional<PssMessage> recoverPssMessage(EVP_PKEY *key, const QByteArray &signature);

// Tells whether the message was made over a SHA-256 digest of an archive's bytes: one small hash
// a digest, no RSA operation. Set up once for any number of digests.
class PssMessageMatch {
public:
    explicit PssMessageMatch(PssMessage message);
    ~PssMessageMatch();
    PssMessageMatch(const PssMessageMatch &) = delete;
    PssMessageMatch &operator=(const PssMessageMatch &) = delete;

    [[nodiscard]] bool signs(const QByteArray &digest);

private:
    PssMessage m_message;
    EVP_MD_CTX *m_context;
};

} // namespace tolvan::verify
