#include "cli/Commands.h"
#include "cli/VerifyOutput.h"

#include "app/NameEscape.h"
#include "platform/Interrupt.h"
#include "platform/SafeFolder.h"
#include "verify/FolderArchives.h"
#include "verify/ManualVerification.h"

#include <QDir>
#include <QJsonArray>
#include <QMap>
#include <QSet>
#include <cerrno>
#include <optional>
#include <utility>

namespace tolvan::cli {
namespace {
using verify::Outcome;

// "1 valide", "2 valides"; French counts 0 and 1 in the singular.
QString counted(qsizetype n, const char *singular, const char *plural)
{
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(n > 1 ? plural : singular);
}

// What became of an archive (or of a signature without archive), as the summary counts it.
enum class Tally { Valid, Invalid, Missing, Error, Orphan };

struct Counts {
    qsizetype archives = 0, valid = 0, invalid = 0, missing = 0, errors = 0, orphans = 0;

    void add(Tally tally)
    {
        if (tally != Tally::Orphan)
            ++archives;
        switch (tally) {
        case Tally::Valid:
            ++valid;
            break;
        case Tally::Invalid:
            ++invalid;
            break;
        case Tally::Missing:
            ++missing;
            break;
        case Tally::Error:
            ++errors;
            break;
        case Tally::Orphan:
            ++orphans;
            break;
        }
    }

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

// The folder's names as listed and how they pair.
struct FolderListing {
    QString path; // absolute
    QStringList names;
    QMap<QString, QString> signatures; // pairing key -> signature name, the first in name order
    QSet<QString> archiveKeys;
};

// Nothing when the folder is listed; otherwise the exit status, after printing why.
std::optional<int> listFolder(const VerifySettings &settings, FolderListing &listing)
{
    listing.path = platform::FileRef::fromArgument(settings.files.at(0)).nativePath();
    // The folder the operator names is reached as the system resolves it, a link included, and
    // by its name's bytes; the open itself tells a folder that is not there from one it cannot read.
    const platform::SafeFolder listed = platform::SafeFolder::openResolved(listing.path);
    if (!listed.isOpen()) {
        const bool absent = listed.error() == ENOENT || listed.error() == ENOTDIR;
        const char *text = absent ? "Erreur : le dossier %1 n'existe pas." : "Erreur : impossible de lire le dossier %1.";
        return printFailure(QString::fromUtf8(text).arg(shownPath(listing.path)), settings.format, settings.key);
    }
    if (settings.key.trimmed().isEmpty())
        return printFailure(verify::kNoKey, settings.format, settings.key);

    // Names are listed as the bytes they are, so that one that is not UTF-8 is examined like any
    // other (a listing that passes over it would let a tampered archive go unseen).
    listing.names = listed.entries();
    for (const QString &name : listing.names) {
        if (const QString key = pairKey(name, QLatin1String(".sig")); !key.isEmpty() && !listing.signatures.contains(key))
            listing.signatures.insert(key, name);
        if (const QString key = pairKey(name, QLatin1String(".csv")); !key.isEmpty())
            listing.archiveKeys.insert(key);
    }
    return std::nullopt;
}

// What became of one archive, or of a signature without its archive.
struct FolderEntry {
    Tally tally = Tally::Error;
    verify::VerificationReport report;
    QString shown; // the name, with whatever could hide it or forge a line escaped: one file, one line
    QString line;
};

FolderEntry orphanSignature(const QString &name)
{
    FolderEntry entry;
    entry.tally = Tally::Orphan;
    entry.report = {Outcome::Error, QStringLiteral("Erreur : le fichier CSV n'existe pas.")};
    entry.report.signatureName = name;
    entry.shown = escapedName(name);
    entry.line = entry.shown + QStringLiteral(" : archive absente");
    return entry;
}

FolderEntry archiveEntry(const FolderListing &listing, const QString &name, const QString &archiveKey, const QString &key,
                         const verify::CheckOptions &options)
{
    FolderEntry entry;
    entry.shown = escapedName(name);
    const QString sigName = listing.signatures.value(archiveKey);
    if (sigName.isEmpty()) {
        entry.tally = Tally::Missing;
        entry.report = {Outcome::Error, QStringLiteral("Erreur : le fichier de signature n'existe pas.")};
        entry.report.archiveName = name;
        entry.line = entry.shown + QStringLiteral(" : signature absente");
        return entry;
    }
    const QDir folder(listing.path);
    entry.report
        = verify::ManualPair(platform::FileRef(folder.filePath(name)), platform::FileRef(folder.filePath(sigName)), options)
              .verify(key);
    // The names as listed, byte for byte (a file reference's name keeps only what is UTF-8).
    entry.report.archiveName = name;
    entry.report.signatureName = sigName;
    switch (entry.report.outcome) {
    case Outcome::Valid:
        entry.tally = Tally::Valid;
        entry.line = entry.shown + QStringLiteral(" : valide");
        break;
    case Outcome::Invalid:
        entry.tally = Tally::Invalid;
        entry.line
            = entry.shown + QStringLiteral(" : INVALIDE (") + verify::causeWords(entry.report.diagnosis).brief + QLatin1Char(')');
        break;
    case Outcome::Error:
    case Outcome::Interrupted:
        entry.tally = Tally::Error;
        entry.line
            = entry.shown + QStringLiteral(" : erreur : ") + escapedPath(entry.report.text.mid(verify::kErrorPrefix.size()));
        break;
    }
    return entry;
}

// The entry of a name of the folder: its archive checked against its signature, or a signature
// without archive; nothing for any other name.
std::optional<FolderEntry> examine(const FolderListing &listing, const QString &name, const QString &key,
                                   const verify::CheckOptions &options)
{
    if (const QString archiveKey = pairKey(name, QLatin1String(".csv")); !archiveKey.isEmpty())
        return archiveEntry(listing, name, archiveKey, key, options);
    const QString sigKey = pairKey(name, QLatin1String(".sig"));
    if (!sigKey.isEmpty() && !listing.archiveKeys.contains(sigKey) && listing.signatures.value(sigKey) == name)
        return orphanSignature(name);
    return std::nullopt;
}

// One line per entry and the summary line, or one JSON document at the end; with --explain the
// diagnosis of each checked archive on standard error.
class FolderPrinter {
public:
    FolderPrinter(const VerifySettings &settings, QString folderPath) : m_settings(settings), m_folderPath(std::move(folderPath))
    {
    }

    void add(const FolderEntry &entry)
    {
        m_counts.add(entry.tally);
        if (m_settings.format == Format::Json) {
            QJsonObject object = reportJson(entry.report, m_settings.key);
            object.insert(QStringLiteral("archive"), jsonPath(m_folderPath, entry.report.archiveName));
            object.insert(QStringLiteral("signature"), jsonPath(m_folderPath, entry.report.signatureName));
            object.insert(QStringLiteral("line"), entry.line);
            m_results.append(object);
        } else {
            printText(entry.line);
        }
        if (m_settings.explain && entry.report.outcome != Outcome::Error)
            printError(entry.shown + QStringLiteral(" :\n") + verify::explainText(entry.report.diagnosis, entry.report.outcome));
    }

    // Gives the exit status.
    [[nodiscard]] int finish() const
    {
        if (m_settings.format == Format::Json)
            printJson({{QStringLiteral("folder"), jsonName(QDir::toNativeSeparators(m_folderPath))},
                       {QStringLiteral("results"), m_results},
                       {QStringLiteral("summary"), m_counts.json()}});
        else
            printText(m_counts.line());
        return m_counts.exitStatus();
    }

private:
    const VerifySettings &m_settings;
    QString m_folderPath;
    Counts m_counts;
    QJsonArray m_results;
};

} // namespace

int runVerifyFolder(const Invocation &call)
{
    VerifySettings settings;
    if (const auto refused = readVerifyArguments(call, settings))
        return *refused;
    FolderListing listing;
    if (const auto refused = listFolder(settings, listing))
        return *refused;
    verify::CheckOptions options = settings.checkOptions();
    options.accept = platform::InputFile::Accept::RegularOnly; // a folder taken off a server may hold anything
    verify::FolderArchives archives(listing.path, options.accept);
    options.folderArchives = &archives;
    FolderPrinter printer(settings, listing.path);
    for (const QString &name : listing.names) {
        if (platform::interrupt::requested())
            return kExitError;
        const std::optional<FolderEntry> entry = examine(listing, name, settings.key, options);
        if (!entry)
            continue;
        if (entry->report.outcome == Outcome::Interrupted)
            return kExitError;
        printer.add(*entry);
    }
    return printer.finish();
}

} // namespace tolvan::cli
