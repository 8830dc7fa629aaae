#pragma once
#include "platform/FileRef.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace tolvan::verify {

// Drops a leading UTF-8 byte-order mark when the data holds more than 2 bytes.
void stripByteOrderMark(QByteArray &data);

// URL-safe Base64 (RFC 4648 section 5), with or without "=" padding; trailing CR, LF and
// blanks are ignored. Anything else that is not Base64URL gives no value.
[[nodiscard]] std::optional<QByteArray> decodeBase64Url(QByteArray text);

// The key as pasted: trimmed, CR LF and then CR turned into LF.
[[nodiscard]] QString normaliseKey(const QString &key);

// RSASSA-PSS, SHA-256, MGF1 with SHA-256, salt length read from the signature. A key or
// signature that cannot be parsed gives false.
[[nodiscard]] bool verifyRsaPss(const QByteArray &data, const QByteArray &signature, const QByteArray &pemKey);

// The archive verifier: reads both files whole, drops their byte-order marks, decodes the
// signature and verifies it over the archive bytes. Throws platform::IoError when a file
// cannot be opened or read.
[[nodiscard]] bool VerifierSignatureFichier(const platform::FileRef &archive, const platform::FileRef &signature,
                                            const QString &publicKey);

// The key that signs the archives, as built into the program (nine lines joined by LF).
[[nodiscard]] QString defaultPublicKey();

} // namespace tolvan::verify
