#include "cli/Commands.h"
#include "cli/VerifyOutput.h"

#include "platform/IoError.h"
#include "verify/ArchiveVerifier.h"
#include "verify/Diagnosis.h"

namespace tolvan::cli {
namespace {

const char kUsage[] = "usage : tolvanctl key-info [--key FICHIER_CLE]";

int runKeyInfo(const QStringList &args)
{
    const Arguments parsed(args, {}, {QStringLiteral("key")});
    if (!parsed.ok() || !parsed.positional().isEmpty()) {
        printError((parsed.ok() ? QStringLiteral("argument en trop") : parsed.error()) + QLatin1Char('\n')
                   + QString::fromUtf8(kUsage));
        return kExitUsage;
    }
    QString key = verify::defaultPublicKey();
    if (const auto keyFile = parsed.value(QStringLiteral("key"))) {
        try {
            key = readKeyFile(*keyFile);
        } catch (const platform::IoError &e) {
            printText(verify::kErrorPrefix + e.message());
            return kExitError;
        }
    }
    if (key.trimmed().isEmpty()) {
        printText(verify::kNoKey);
        return kExitError;
    }
    const verify::KeyFacts facts = verify::keyFacts(verify::normaliseKey(key).toUtf8());
    const QStringList lines = verify::keyLines(facts);
    if (!facts.rsa) {
        printText(verify::kErrorPrefix + QStringLiteral("la clé ne peut pas être lue comme une clé publique RSA.\n")
                  + lines.join(QLatin1Char('\n')));
        return kExitError;
    }
    printText(lines.join(QLatin1Char('\n')));
    return kExitOk;
}

const CommandRegistration registration{
    26, "key-info", "key-info [--key FICHIER_CLE]  type, taille et empreintes de la clé publique (la clé intégrée par défaut)",
    runKeyInfo};
} // namespace

} // namespace tolvan::cli
