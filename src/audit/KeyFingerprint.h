#pragma once
#include <QString>

namespace tolvan::audit {

// "SHA256:" followed by the Base64 (without padding) of the SHA-256 of the key's DER
// SubjectPublicKeyInfo, the form ssh-keygen gives; empty when the text is no PEM public key.
[[nodiscard]] QString keyFingerprint(const QString &pemPublicKey);

} // namespace tolvan::audit
