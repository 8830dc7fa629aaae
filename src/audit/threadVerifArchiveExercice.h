#pragma once
#include "platform/FileRef.h"
#include "platform/InputFile.h"
#include "platform/IoError.h"
#include "platform/WorkerThread.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

namespace tolvan {

// The fiscal-year audit: for each instance of the range and each day of the period, the day's
// archive and signature must exist and the signature must verify against the built-in key.
// One line per finding goes to App().resultatStr as it is found; the first fault ends the run.
class threadVerifArchiveExercice : public platform::WorkerThread {
public:
    threadVerifArchiveExercice(std::int64_t first, std::int64_t last, QString firstDay, QString lastDay);

    // The key the archives are checked against; the built-in key unless a test signs its own.
    void setPublicKey(QString key) { m_clePublique = std::move(key); }
    // Where the lines go: App().resultatStr unless a caller takes them itself (the whole-server audit).
    void setLineSink(std::function<void(const QString &line)> sink) { m_sink = std::move(sink); }

    // The kind of the last fault, for a caller that sorts the findings (the whole-server audit).
    enum class Fault : std::uint8_t {
        None,
        OutOfRange,
        FolderMissing,
        InvalidDate,
        ArchiveMissing,
        SignatureMissing,
        Unreadable,
        Invalid
    };

    std::int64_t appDebut;
    std::int64_t appFin;
    std::int64_t resultat = 1;
    Fault derniereAnomalie = Fault::None; // set with resultat 2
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

    // A day as the audit accepts it: a real calendar date written YYYY-MM-DD.
    [[nodiscard]] static bool isSqlDate(const QString &text);

protected:
    void Run() override;

private:
    void report(const QString &line);
    void fault(Fault kind, const QString &text);
    void readFault(const QString &message);
    // Checks a day's two files, opened, and appends the day's line.
    void verifierContenu(const platform::FileRef &archive, platform::InputFile &data, platform::InputFile &sigFile,
                         const QString &key);
    [[nodiscard]] QString prefix() const;

    QString m_clePublique;
    std::function<void(const QString &line)> m_sink;
};

} // namespace tolvan
