#include "audit/threadVerifArchiveExercice.h"

#include "app/App.h"
#include "verify/ArchiveVerifier.h"

#include <QDate>
#include <limits>

namespace tolvan {

threadVerifArchiveExercice::threadVerifArchiveExercice(std::int64_t first, std::int64_t last, QString firstDay, QString lastDay)
    : appDebut(first), appFin(last), dateSQLarchiveFin(std::move(lastDay)), dateSQLarchiveDebut(std::move(firstDay)),
      m_clePublique(verify::defaultPublicKey())
{
}

void threadVerifArchiveExercice::report(const audit::Check &check)
{
    if (check.isFault())
        resultat = 2;
    App().appendLine(check.line);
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
    audit::ArchiveFolder found = audit::archiveFolder(n);
    folderArchivesStr = std::move(found.code);
    folderArchives = std::move(found.folder);
    if (found.fault)
        report(*found.fault);
}

void threadVerifArchiveExercice::verifierArchivesFiscales(const QString &first, const QString &last,
                                                          const platform::FileRef &folder, const QString &key)
{
    if (resultat != 1)
        return;
    const audit::DayCheck check(appEnCours, folder, key);
    // Only a line, as the window has always shown it: the days open their files whatever it says.
    if (!folder.exists())
        App().appendLine(check.folderAbsentLine());
    if (const auto noDate = check.period(first, last)) {
        report(*noDate);
        return;
    }
    const QDate end = QDate::fromString(last, Qt::ISODate);
    // After a fault every later day would do nothing, so the loop stops there. The worker is a
    // real thread: the system shares the processor without a yield after each day.
    for (QDate current = QDate::fromString(first, Qt::ISODate); current <= end && resultat == 1; current = current.addDays(1))
        verifierJour(check, current.toString(Qt::ISODate));
}

void threadVerifArchiveExercice::VerifierArchiveFiscale(const QString &day, const platform::FileRef &folder, const QString &key)
{
    verifierJour(audit::DayCheck(appEnCours, folder, key), day);
}

void threadVerifArchiveExercice::verifierJour(const audit::DayCheck &check, const QString &day)
{
    if (resultat != 1)
        return;
    dateSQLarchive = day;
    report(check.day(day));
}

void threadVerifArchiveExercice::VerifierSignatureFichier(const platform::FileRef &archive, const platform::FileRef &signature,
                                                          const QString &key)
{
    if (resultat != 1)
        return;
    report(audit::DayCheck(appEnCours, archive.parent(), key).pair(archive, signature));
}

} // namespace tolvan
