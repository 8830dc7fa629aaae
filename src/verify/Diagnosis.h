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
    KeyIsPrivate,          // a private key was given in place of the public one
    KeyIsCertificate,      // a certificate was given in place of the public key
    SignatureEmpty,        // the signature file holds nothing (or blanks only)
    SignatureNotBase64Url, // the signature text is not Base64URL
    SignatureTruncated,    // the decoded signature is shorter than the key needs
    SignatureLength,       // it is longer: made with a larger key
    OtherKey,              // it was not made with this key
    ArchiveModified,       // it was made with this key over other bytes
    AnotherArchive,        // it was made with this key over another archive of the same folder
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
    QByteArray archiveSha256; // of the bytes checked, whenever the archive was read
    bool signatureRead = false;
    qint64 signatureTextLength = 0; // bytes of the text, after any byte-order mark
    qint64 signatureBytes = -1;     // after decoding; -1 when it is not Base64URL
    qint64 firstNonBase64Url = 0;   // 1-based position in the text of the first foreign byte; 0 for none
    char firstNonBase64UrlByte = 0;
    Cause cause = Cause::None;
    QString keyFile;       // the key's file as the user named it (empty for the built-in or a pasted key)
    QString signedArchive; // with Cause::AnotherArchive: the name of the archive the signature is that of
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

// A short code for the cause ("" for none).
[[nodiscard]] QString causeCode(Cause cause);

// The cause in French, in two lengths: `brief` for a line that names one archive among others,
// `full` for --explain and JSON, which also says what to do next (both empty for none).
struct CauseWords {
    QString brief;
    QString full;
};
[[nodiscard]] CauseWords causeWords(const Diagnosis &d);

// The French diagnosis printed after the result by --explain.
[[nodiscard]] QString explainText(const Diagnosis &d, Outcome outcome);

// The key as a JSON object (type, bits, fingerprints), null-valued members when not parsed.
[[nodiscard]] QJsonObject keyJson(const KeyFacts &key);
// The diagnosis's own members for JSON (archive, signature and cause).
[[nodiscard]] QJsonObject diagnosisJson(const Diagnosis &d);

} // namespace tolvan::verify
