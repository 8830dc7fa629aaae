#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace tolvan::verify {

// How a verification ended (verify/Verdict.h).
enum class Outcome;

// Why a signature is not valid, the first that applies in this order.
enum class Cause {
    None,                  // valid, or not checked (an error came first)
    KeyUnreadable,         // the key cannot be read as an RSA public key
    SignatureNotBase64Url, // the signature text is not Base64URL
    SignatureLength,       // the decoded signature has another length than the key needs
    Mismatch,              // the archive was changed, or signed with another key
};

// What can be told of a public key without any archive.
struct KeyFacts {
    bool parsed = false; // read as a public key of some kind
    bool rsa = false;    // and an RSA one, the only kind that verifies
    QString type;        // "RSA", "RSA-PSS", "EC", … (empty when not parsed)
    int bits = 0;
    int signatureBytes = 0; // the length of a signature made with it
    QByteArray sha256;      // of its DER SubjectPublicKeyInfo (empty when not parsed)
    QString pemLabel;       // the label of the first PEM block, for a key that is none
};

// Everything a verification learnt, for --explain and --format json.
struct Diagnosis {
    KeyFacts key;
    bool archiveRead = false; // the archive was read to its end
    qint64 archiveSize = 0;   // bytes read, byte-order mark included
    bool archiveMarkRemoved = false;
    QByteArray archiveSha256; // of the bytes checked, when asked for
    bool signatureRead = false;
    qint64 signatureTextLength = 0; // bytes of the text, after any byte-order mark
    qint64 signatureBytes = -1;     // after decoding; -1 when it is not Base64URL
    qint64 firstNonBase64Url = 0;   // 1-based position in the text of the first foreign byte; 0 for none
    char firstNonBase64UrlByte = 0;
    Cause cause = Cause::None;
};

// Below this an RSA key is too weak: a signature can be forged.
inline constexpr int kWeakKeyBits = 2048;

// The fingerprint in the usual form "SHA256:" + Base64 without padding, and as lowercase hex.
[[nodiscard]] QString fingerprint(const QByteArray &sha256);
[[nodiscard]] QString fingerprintHex(const QByteArray &sha256);

// "clé RSA de 512 bits : trop faible, une signature peut être forgée", or empty for a sound key.
[[nodiscard]] QString weakKeyWarning(const KeyFacts &key);
// The key's type, size and fingerprints, one fact a line (also what key-info prints).
[[nodiscard]] QStringList keyLines(const KeyFacts &key);

// A short code and a French sentence for the cause ("" and empty for none).
[[nodiscard]] QString causeCode(Cause cause);
[[nodiscard]] QString causeText(const Diagnosis &d);

// The French diagnosis printed after the result by --explain.
[[nodiscard]] QString explainText(const Diagnosis &d, Outcome outcome);

// The key as a JSON object (type, bits, fingerprints), null-valued members when not parsed.
[[nodiscard]] QJsonObject keyJson(const KeyFacts &key);
// The diagnosis's own members for JSON (archive, signature and cause).
[[nodiscard]] QJsonObject diagnosisJson(const Diagnosis &d);

} // namespace tolvan::verify
