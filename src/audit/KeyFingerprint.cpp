#include "audit/KeyFingerprint.h"

#include "verify/ArchiveVerifier.h"
#include "verify/Diagnosis.h"

namespace tolvan::audit {

QString keyFingerprint(const QString &pemPublicKey)
{
    // The same reading of the key as the checks that use it, so the report names the key they verified with.
    const verify::KeyFacts facts = verify::keyFacts(pemPublicKey.toUtf8());
    return facts.sha256.isEmpty() ? QString() : verify::fingerprint(facts.sha256);
}

} // namespace tolvan::audit
