#include "cli/Commands.h"
#include "cli/VerifyOutput.h"

#include "common/NameEscape.h"
#include "platform/Interrupt.h"
#include "platform/SafeFolder.h"
#include "verify/ManualVerification.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QMap>
#include <QSet>

namespace tolvan::cli {
namespace {
using verify::Outcome;

const char kUsage[] = "usage : tolvanctl verify-folder DOSSIER [--key FICHIER_CLE] [--format text|json] [--explain]";

// "1 valide", "2 valides"; French counts 0 and 1 in the singular.
QString counted(qsizetype n, const char *singular, const char *plural)
{
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(n > 1 ? plural : singular);
}

struct Counts {
    qsizetype archives = 0, valid = 0, invalid = 0, missing = 0, errors = 0, orphans = 0;

    [[nodiscard]] QString line() const
    {
        return QStringLiteral("Résumé : ") + counted(archives, "archive", "archives") + QStringLiteral(", ")
               + counted(valid, "valide", "valides") + QStringLiteral(", ") + counted(invalid, "invalide", "invalides")
               + QStringLiteral(", ") + counted(missing, "signature absente", "signatures absentes") + QStringLiteral(", ")
               + counted(errors, "erreur", "erreurs") + QStringLiteral(", ")
               + counted(orphans, "signature sans archive", "signatures sans archive") + QLatin1Char('.');
    }
    [[nodiscard]] QJsonObject json() const
    {
        return {{QStringLiteral("archives"), archives}, {QStringLiteral("valid"), valid},
                {QStringLiteral("invalid"), invalid},   {QStringLiteral("missingSignature"), missing},
                {QStringLiteral("errors"), errors},     {QStringLiteral("orphanSignatures"), orphans}};
    }
    // 0 all valid; 2 nothing could be checked (no archive, or every one unreadable); 1 otherwise.
    [[nodiscard]] int exitStatus() const
    {
        if (archives == 0 || valid + invalid + missing == 0)
            return kExitError;
        return valid == archives && orphans == 0 ? kExitOk : kExitFailed;
    }
};

// The pairing key of a name "archive-fiscale-…" + ending, letter case aside; empty for other names.
QString pairKey(const QString &name, QLatin1String ending)
{
    if (!name.startsWith(QLatin1String("archive-fiscale-"), Qt::CaseInsensitive) || !name.endsWith(ending, Qt::CaseInsensitive))
        return {};
    return name.chopped(ending.size()).toCaseFolded();
}

int runVerifyFolder(const QStringList &args)
{
    VerifySettings settings;
    if (const auto refused = readVerifyArguments(args, 1, kUsage, settings))
        return *refused;
    const QString folderPath = QFileInfo(settings.files.at(0)).absoluteFilePath();
    const QFileInfo folderInfo(folderPath);
    if (!folderInfo.isDir())
        return printFailure(
            QStringLiteral("Erreur : le dossier %1 n'existe pas.").arg(escapedPath(QDir::toNativeSeparators(folderPath))),
            settings.format, settings.key);
    const auto unreadable = [&] {
        return printFailure(
            QStringLiteral("Erreur : impossible de lire le dossier %1.").arg(escapedPath(QDir::toNativeSeparators(folderPath))),
            settings.format, settings.key);
    };
    if (!folderInfo.isReadable() || !folderInfo.isExecutable())
        return unreadable();
    if (settings.key.trimmed().isEmpty())
        return printFailure(verify::kNoKey, settings.format, settings.key);

    // Names are listed as the bytes they are, so that one that is not UTF-8 is examined like any
    // other (a listing that passes over it would let a tampered archive go unseen). The folder the
    // operator names is reached as the system resolves it, a link included.
    const platform::SafeFolder listed = platform::SafeFolder::open(folderInfo.canonicalFilePath());
    if (!listed.isOpen())
        return unreadable();
    const QDir folder(folderPath);
    const QStringList names = listed.entries();
    QMap<QString, QString> signatures; // pairing key -> signature name, the first in name order
    QSet<QString> archiveKeys;
    for (const QString &name : names) {
        if (const QString key = pairKey(name, QLatin1String(".sig")); !key.isEmpty() && !signatures.contains(key))
            signatures.insert(key, name);
        if (const QString key = pairKey(name, QLatin1String(".csv")); !key.isEmpty())
            archiveKeys.insert(key);
    }

    verify::CheckOptions options = settings.checkOptions();
    options.accept = platform::InputFile::Accept::RegularOnly; // a folder taken off a server may hold anything
    Counts counts;
    QJsonArray results;
    for (const QString &name : names) {
        if (platform::interrupt::requested())
            return kExitError;
        const QString archiveKey = pairKey(name, QLatin1String(".csv"));
        const QString sigKey = pairKey(name, QLatin1String(".sig"));
        verify::VerificationReport report;
        // One file, one line: the name is printed with whatever could hide it or forge a line escaped.
        const QString shown = escapedName(name);
        QString line;
        if (!archiveKey.isEmpty()) {
            ++counts.archives;
            const QString sigName = signatures.value(archiveKey);
            if (sigName.isEmpty()) {
                ++counts.missing;
                report = {Outcome::Error, QStringLiteral("Erreur : le fichier de signature n'existe pas.")};
                report.archiveName = name;
                line = shown + QStringLiteral(" : signature absente");
            } else {
                report = verify::verifyManualPair(platform::FileRef(folder.filePath(name)),
                                                  platform::FileRef(folder.filePath(sigName)), settings.key, options);
                // The names as listed, byte for byte (a file reference's name keeps only what is UTF-8).
                report.archiveName = name;
                report.signatureName = sigName;
                if (report.outcome == Outcome::Interrupted)
                    return kExitError;
                switch (report.outcome) {
                case Outcome::Valid:
                    ++counts.valid;
                    line = shown + QStringLiteral(" : valide");
                    break;
                case Outcome::Invalid:
                    ++counts.invalid;
                    line = shown + QStringLiteral(" : INVALIDE");
                    break;
                case Outcome::Error:
                case Outcome::Interrupted:
                    ++counts.errors;
                    line = shown + QStringLiteral(" : erreur : ") + escapedPath(report.text.mid(verify::kErrorPrefix.size()));
                    break;
                }
            }
        } else if (!sigKey.isEmpty() && !archiveKeys.contains(sigKey) && signatures.value(sigKey) == name) {
            ++counts.orphans;
            report = {Outcome::Error, QStringLiteral("Erreur : le fichier CSV n'existe pas.")};
            report.signatureName = name;
            line = shown + QStringLiteral(" : archive absente");
        } else {
            continue;
        }
        if (settings.format == Format::Json) {
            QJsonObject object = reportJson(report, settings.key);
            object.insert(QStringLiteral("line"), line);
            results.append(object);
        } else {
            printText(line);
        }
        if (settings.explain && report.outcome != Outcome::Error)
            printError(shown + QStringLiteral(" :\n") + verify::explainText(report.diagnosis, report.outcome));
    }
    if (settings.format == Format::Json)
        printJson({{QStringLiteral("folder"), jsonName(QDir::toNativeSeparators(folderPath))},
                   {QStringLiteral("results"), results},
                   {QStringLiteral("summary"), counts.json()}});
    else
        printText(counts.line());
    return counts.exitStatus();
}

const CommandRegistration registration{
    25, "verify-folder",
    "verify-folder DOSSIER [--key FICHIER_CLE] [--format text|json] [--explain]  vérifie chaque archive-fiscale-*.csv "
    "d'un dossier avec sa signature .sig",
    runVerifyFolder};
} // namespace

} // namespace tolvan::cli
