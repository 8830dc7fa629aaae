#include "audit/threadVerifArchiveExercice.h"

#include "app/App.h"
#include "common/NameEscape.h"
#include "common/cDiv.h"
#include "instance/InstanceLayout.h"
#include "platform/IoError.h"
#include "verify/ArchiveVerifier.h"
#include "verify/ManualVerification.h"

#include <QDate>
#include <limits>

namespace tolvan {

threadVerifArchiveExercice::threadVerifArchiveExercice(std::int64_t first, std::int64_t last, QString firstDay, QString lastDay)
    : appDebut(first), appFin(last), dateSQLarchiveFin(std::move(lastDay)), dateSQLarchiveDebut(std::move(firstDay)),
      m_clePublique(verify::defaultPublicKey())
{
}

QString threadVerifArchiveExercice::prefix() const
{
    return QStringLiteral("App") + QString::number(appEnCours) + QStringLiteral(": ");
}

void threadVerifArchiveExercice::report(const QString &line)
{
    if (m_sink)
        m_sink(line);
    else
        App().appendLine(line);
}

void threadVerifArchiveExercice::fault(Fault kind, const QString &text)
{
    resultat = 2;
    derniereAnomalie = kind;
    report(text);
}

bool threadVerifArchiveExercice::isSqlDate(const QString &text)
{
    // QDate alone would also take "2024-01-01T..." or a signed year; the file names need exactly this form.
    if (text.size() != 10)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if ((i == 4 || i == 7) ? c != QLatin1Char('-') : (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return false;
    }
    return QDate::fromString(text, Qt::ISODate).isValid();
}

void threadVerifArchiveExercice::Run()
{
    resultat = 1;
    // Once an instance fails the later ones are passed over without a line, so the loop may end
    // there (a range typed up to a huge number must not spin).
    for (std::int64_t i = appDebut; i <= appFin && resultat == 1; ++i) {
        appEnCours = i;
        definitDossiers(i);
        verifierArchivesFiscales(dateSQLarchiveDebut, dateSQLarchiveFin, folderArchives, m_clePublique);
        yield();
        if (i == std::numeric_limits<std::int64_t>::max())
            break;
    }
}

void threadVerifArchiveExercice::definitDossiers(std::int64_t n)
{
    if (resultat != 1)
        return;
    if (!layout::hasFolderCode(n)) {
        // Never audit the previous instance's folder under this number.
        folderArchivesStr.clear();
        folderArchives = {};
        fault(Fault::OutOfRange, layout::outOfRangeLine(n));
        return;
    }
    folderArchivesStr = layout::folderCode(n);
    folderArchives = layout::archivesFolder(folderArchivesStr);
    if (!folderArchives.exists())
        fault(Fault::FolderMissing, folderArchivesStr + QStringLiteral(" nil."));
}

void threadVerifArchiveExercice::verifierArchivesFiscales(const QString &first, const QString &last,
                                                          const platform::FileRef &folder, const QString &key)
{
    if (resultat != 1)
        return;
    if (!folder.exists())
        report(prefix() + QStringLiteral("Dossier d'archives ") + escapedPath(folder.nativePath()) + QStringLiteral(" absent."));
    // The days come as typed; a day that is no date would name no archive file, so nothing is examined.
    for (const QString *day : {&first, &last}) {
        if (!isSqlDate(*day)) {
            fault(Fault::InvalidDate, prefix() + QStringLiteral("Date invalide : ") + escapedName(*day));
            return;
        }
    }
    const QDate end = QDate::fromString(last, Qt::ISODate);
    // After a fault every later day would do nothing, so the loop stops there. The worker is a
    // real thread: the system shares the processor without a yield after each day.
    for (QDate current = QDate::fromString(first, Qt::ISODate); current <= end && resultat == 1; current = current.addDays(1))
        VerifierArchiveFiscale(current.toString(Qt::ISODate), folder, key);
}

void threadVerifArchiveExercice::VerifierArchiveFiscale(const QString &day, const platform::FileRef &folder, const QString &key)
{
    if (resultat != 1)
        return;
    dateSQLarchive = day;
    const platform::FileRef archive = folder.child(QStringLiteral("archive-fiscale-") + day + QStringLiteral(".csv"));
    const platform::FileRef signature = folder.child(QStringLiteral("archive-fiscale-") + day + QStringLiteral(".sig"));
    // Each file is opened straight away and found missing only when that fails: the days that
    // pass cost no status call. An archive that exists proves its folder does, so the folder is
    // looked at only when the archive is missing. Only regular files are read: a pipe, device,
    // socket or folder in their place is an unreadable file, found without waiting on it.
    std::optional<platform::InputFile> data;
    std::optional<platform::InputFile> sigFile;
    try {
        data = platform::InputFile::openIfPresent(archive.nativePath(), platform::InputFile::Accept::RegularOnly);
        if (!data) {
            if (!folder.exists())
                fault(Fault::FolderMissing, prefix() + QStringLiteral("Dossier d'archives ") + escapedPath(folder.nativePath())
                                                + QStringLiteral(" absent."));
            else
                fault(Fault::ArchiveMissing, prefix() + QStringLiteral("L'archive du ") + cDiv::dateJourMoisAn2(dateSQLarchive)
                                                 + QStringLiteral(" est absente."));
            return;
        }
        sigFile = platform::InputFile::openIfPresent(signature.nativePath(), platform::InputFile::Accept::RegularOnly);
        if (!sigFile) {
            fault(Fault::SignatureMissing, prefix() + QStringLiteral("La signature de l'archive du ")
                                               + cDiv::dateJourMoisAn2(dateSQLarchive) + QStringLiteral(" est absente."));
            return;
        }
    } catch (const platform::IoError &e) {
        readFault(e.message());
        return;
    }
    verifierContenu(archive, *data, *sigFile, key);
}

void threadVerifArchiveExercice::VerifierSignatureFichier(const platform::FileRef &archive, const platform::FileRef &signature,
                                                          const QString &key)
{
    if (resultat != 1)
        return;
    try {
        platform::InputFile data = platform::InputFile::open(archive.nativePath(), platform::InputFile::Accept::RegularOnly);
        platform::InputFile sigFile = platform::InputFile::open(signature.nativePath(), platform::InputFile::Accept::RegularOnly);
        verifierContenu(archive, data, sigFile, key);
    } catch (const platform::IoError &e) {
        readFault(e.message());
    }
}

void threadVerifArchiveExercice::readFault(const QString &message)
{
    // A day that cannot be read is a fault of the audit, never a day passed over.
    fault(Fault::Unreadable, prefix() + verify::kErrorPrefix + escapedPath(message));
}

void threadVerifArchiveExercice::verifierContenu(const platform::FileRef &archive, platform::InputFile &data,
                                                 platform::InputFile &sigFile, const QString &key)
{
    // The archive is hashed as it is read, its byte-order mark dropped; its bytes pass unchanged
    // (the UTF-8 tag of cDiv::retEncode changes none). The key is used as passed: the built-in
    // key already has LF line ends and no blanks around it.
    const verify::PairCheck check = verify::checkOpenPair(data, sigFile, key.toUtf8());
    if (check.outcome == verify::Outcome::Error) {
        readFault(check.error);
        return;
    }
    const QString what = prefix() + QStringLiteral("La signature de ") + escapedPath(archive.nativePath());
    if (check.outcome == verify::Outcome::Valid)
        report(what + QStringLiteral(" est valide."));
    else
        fault(Fault::Invalid, what + QStringLiteral(" n'est pas valide."));
}

} // namespace tolvan
