#pragma once
#include "platform/FileRef.h"
#include "platform/InputFile.h"
#include "verify/Diagnosis.h"
#include "verify/Verdict.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace tolvan::verify {

class FolderArchives;

// Drops a leading UTF-8 byte-order mark when the data holds more than 2 bytes.
void stripByteOrderMark(QByteArray &data);

// URL-safe Base64 (RFC 4648 section 5), with or without "=" padding; trailing CR, LF and
// blanks are ignored. Anything else that is not Base64URL gives no value.
[[nodiscard]] std::optional<QByteArray> decodeBase64Url(QByteArray text);

// The key as pasted: trimmed, CR LF and then CR turned into LF.
[[nodiscard]] QString normaliseKey(const QString &key);

// RSASSA-PSS, SHA-256, MGF1 with SHA-256, salt length read from the signature, over bytes in
// memory. A key or signature that cannot be parsed gives false.
[[nodiscard]] bool verifyRsaPss(const QByteArray &data, const QByteArray &signature, const QByteArray &pemKey);

// A signature file or key file is a few hundred bytes: anything above this is refused unread.
inline constexpr qsizetype kSignatureFileLimit = qsizetype(1024) * 1024;
inline constexpr qsizetype kKeyFileLimit = qsizetype(1024) * 1024;

struct CheckOptions {
    // What may stand in place of a file: a pipe the user names is read to its end; the audit
    // and the folder check take regular files only and never wait on a pipe.
    platform::InputFile::Accept accept = platform::InputFile::Accept::AnyStream;
    bool archiveDigest = false; // read the archive for its SHA-256 even when the verdict is known without it
    std::function<bool()> stop; // asked between chunks of the archive: true ends the check
    QString keyFile;            // the key's file as the user named it, for the cause that names it
    // Where to look for the archive that a signature of this key was made for, when it is not the
    // archive it came with (none: not looked for).
    FolderArchives *folderArchives = nullptr;
};

struct PairCheck {
    Outcome outcome = Outcome::Error;
    QString error; // with Outcome::Error: the input/output failure's message (without "Erreur : ")
    Diagnosis diagnosis;
};

// The streaming check of one pair: the signature file (at most 1 MB) is read whole, the archive
// is hashed chunk by chunk with its byte-order mark dropped, so any size takes the same memory.
// The key is PEM text used as given. Input/output failures become Outcome::Error.
[[nodiscard]] PairCheck checkOpenPair(platform::InputFile &archive, platform::InputFile &signature, const QByteArray &pemKey,
                                      const CheckOptions &options = {});
// The same, opening both files by path (the archive first).
[[nodiscard]] PairCheck checkPair(const QString &archivePath, const QString &signaturePath, const QByteArray &pemKey,
                                  const CheckOptions &options = {});
// The same over two files opened beforehand (InputFile::tryOpen): a failure to open one of them
// is the check's input/output failure, the archive's first, as checkPair gives it.
[[nodiscard]] PairCheck checkOpenedPair(platform::OpenAttempt &archive, platform::OpenAttempt &signature,
                                        const QByteArray &pemKey, const CheckOptions &options = {});

// The SHA-256 of an archive's bytes as a check takes them (a leading byte-order mark dropped),
// read in chunks; nothing when `stop` said so. Throws platform::IoError.
[[nodiscard]] std::optional<QByteArray> archiveSha256(platform::InputFile &archive, const std::function<bool()> &stop = {});

// Type, size and fingerprint of a PEM key.
[[nodiscard]] KeyFacts keyFacts(const QByteArray &pemKey);

// The archive verifier of the window: true only for a valid signature. Throws
// platform::IoError when a file cannot be opened or read.
[[nodiscard]] bool VerifierSignatureFichier(const platform::FileRef &archive, const platform::FileRef &signature,
                                            const QString &publicKey);

// The key that signs the archives, as built into the program (nine lines joined by LF).
[[nodiscard]] QString defaultPublicKey();

} // namespace tolvan::verify
