#include "cli/Commands.h"
#include "cli/VerifyOutput.h"

#include "verify/ZipVerification.h"

#include <QFileInfo>
#include <QJsonValue>

namespace tolvan::cli {
namespace {

const char kUsage[] = "usage : tolvanctl verify-zip FICHIER_ZIP [--key FICHIER_CLE] [--format text|json] [--explain]";

int runVerifyZip(const QStringList &args)
{
    VerifySettings settings;
    if (const auto refused = readVerifyArguments(args, 1, kUsage, settings))
        return *refused;
    const platform::FileRef zip(QFileInfo(settings.files.at(0)).absoluteFilePath());
    const auto report = verify::verifyZipArchive(zip, settings.key, nullptr, settings.checkOptions());
    return printReport(report, settings, {{QStringLiteral("zip"), zip.name()}});
}

const CommandRegistration registration{
    20, "verify-zip",
    "verify-zip FICHIER_ZIP [--key FICHIER_CLE] [--format text|json] [--explain]  vérifie l'archive et la signature "
    "contenues dans un ZIP",
    runVerifyZip};
} // namespace

} // namespace tolvan::cli
