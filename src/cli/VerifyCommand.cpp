#include "cli/Commands.h"

#include "platform/IoError.h"
#include "verify/ArchiveVerifier.h"
#include "verify/ManualVerification.h"

#include <QFileInfo>

namespace tolvan::cli {
using verify::Outcome;

int exitFor(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Valid:
        return kExitOk;
    case Outcome::Invalid:
        return kExitFailed;
    case Outcome::Error:
        break;
    }
    return kExitError;
}

bool takeKeyOption(QStringList &args, QString &key, QString &error)
{
    key = verify::defaultPublicKey();
    const qsizetype at = args.indexOf(QStringLiteral("--key"));
    if (at < 0)
        return true;
    if (at + 1 >= args.size())
        return false;
    try {
        key = QString::fromUtf8(platform::readWholeFile(args.at(at + 1)));
    } catch (const platform::IoError &e) {
        error = verify::kErrorPrefix + e.message();
    }
    args.remove(at, 2);
    return true;
}

std::optional<int> takeVerifyArguments(QStringList &args, qsizetype count, const QString &usage, QString &key)
{
    QString keyError;
    if (!takeKeyOption(args, key, keyError) || args.size() != count) {
        printError(usage);
        return kExitUsage;
    }
    if (!keyError.isEmpty()) {
        printText(keyError);
        return kExitError;
    }
    return std::nullopt;
}

namespace {
int runVerify(const QStringList &arguments)
{
    QStringList args = arguments;
    QString key;
    if (const auto refused
        = takeVerifyArguments(args, 2, QStringLiteral("usage : tolvanctl verify ARCHIVE SIGNATURE [--key FICHIER_CLE]"), key))
        return *refused;
    const platform::FileRef csv(QFileInfo(args.at(0)).absoluteFilePath());
    const platform::FileRef sig(QFileInfo(args.at(1)).absoluteFilePath());
    if (const QString problem = verify::checkManualPicks(csv, sig, key); !problem.isEmpty()) {
        printText(problem);
        return kExitError;
    }
    const auto report = verify::verifyManualPair(csv, sig, key);
    printText(report.text);
    return exitFor(report.outcome);
}

const CommandRegistration registration{
    10, "verify", "verify ARCHIVE SIGNATURE [--key FICHIER_CLE]  vérifie une archive et sa signature", runVerify};
} // namespace

} // namespace tolvan::cli
