/*
 * Describes the public key given by --key, or the default one, and reports whether it reads as an
 * RSA public key. Failures are printed on standard output, like the description, and give
 * kExitError.
 */
#include "cli/Commands.h"
#include "cli/VerifyOutput.h"

#include "platform/IoError.h"
#include "verify/ArchiveVerifier.h"
#include "verify/Diagnosis.h"

namespace tolvan::cli {

int runKeyInfo(const Invocation &call)
{
    const Arguments &parsed = call.args();
    QString key = verify::defaultPublicKey();
    if (const auto keyFile = parsed.value(QStringLiteral("key"))) {
        try {
            key = readKeyFile(*keyFile);
        } catch (const platform::IoError &e) {
            printText(verify::kErrorPrefix + e.message());
            return kExitError;
        }
    }
    // Also catches a key file that was read without error but holds only white space.
    if (key.trimmed().isEmpty()) {
        printText(verify::kNoKey);
        return kExitError;
    }
    const verify::KeyFacts facts = verify::keyFacts(verify::normaliseKey(key).toUtf8());
    const QStringList lines = verify::keyLines(facts);
    // The lines already found are still printed below the error, to show what the key looked like.
    if (!facts.rsa) {
        printText(verify::kErrorPrefix + QStringLiteral("la clé ne peut pas être lue comme une clé publique RSA.\n")
                  + lines.join(QLatin1Char('\n')));
        return kExitError;
    }
    printText(lines.join(QLatin1Char('\n')));
    return kExitOk;
}

} // namespace tolvan::cli
