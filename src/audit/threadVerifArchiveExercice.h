#pragma once
#include "audit/DayCheck.h"
#include "platform/FileRef.h"
#include "platform/WorkerThread.h"

#include <QString>
#include <cstdint>

namespace tolvan {

// The fiscal-year audit: for each instance of the range and each day of the period, the day's
// archive and signature must exist and the signature must verify against the built-in key.
// One line per finding goes to App().resultatStr as it is found; the first fault ends the run.
// Each day is checked by audit::DayCheck, the check the whole-server audit makes too.
class threadVerifArchiveExercice : public platform::WorkerThread {
public:
    threadVerifArchiveExercice(std::int64_t first, std::int64_t last, QString firstDay, QString lastDay);

    // The key the archives are checked against; the built-in key unless a test signs its own.
    void setPublicKey(QString key) { m_clePublique = std::move(key); }

    std::int64_t appDebut;
    std::int64_t appFin;
    std::int64_t resultat = 1;
    platform::FileRef folderArchives;
    QString folderArchivesStr;
    QString dateSQLarchive;
    std::int64_t appEnCours = 0;
    QString dateSQLarchiveFin;
    QString dateSQLarchiveDebut;

    // Each of these does nothing unless resultat is 1.
    void definitDossiers(std::int64_t n);
    void verifierArchivesFiscales(const QString &first, const QString &last, const platform::FileRef &folder, const QString &key);
    void VerifierArchiveFiscale(const QString &day, const platform::FileRef &folder, const QString &key);
    void VerifierSignatureFichier(const platform::FileRef &archive, const platform::FileRef &signature, const QString &key);

protected:
    void Run() override;

private:
    void verifierJour(const audit::DayCheck &check, const QString &day);
    // Appends the check's line; a fault ends the run.
    void report(const audit::Check &check);

    QString m_clePublique;
};

} // namespace tolvan
