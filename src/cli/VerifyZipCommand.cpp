#include "cli/Commands.h"

#include "verify/ZipVerification.h"

#include <QFileInfo>

namespace tolvan::cli {
namespace {

int runVerifyZip(const QStringList &arguments)
{
    QStringList args = arguments;
    QString key;
    if (const auto refused
        = takeVerifyArguments(args, 1, QStringLiteral("usage : tolvanctl verify-zip FICHIER_ZIP [--key FICHIER_CLE]"), key))
        return *refused;
    const auto report = verify::verifyZipArchive(platform::FileRef(QFileInfo(args.at(0)).absoluteFilePath()), key);
    printText(report.text);
    return exitFor(report.outcome);
}

const CommandRegistration registration{
    20, "verify-zip", "verify-zip FICHIER_ZIP [--key FICHIER_CLE]  vérifie l'archive et la signature contenues dans un ZIP",
    runVerifyZip};
} // namespace

} // namespace tolvan::cli
