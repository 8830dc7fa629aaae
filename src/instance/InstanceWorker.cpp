#include "instance/InstanceWorker.h"

#include "app/App.h"
#include "common/SqliteConnection.h"
#include "common/cData.h"
#include "common/div.h"
#include "instance/InstanceLayout.h"
#include "instance/Interruption.h"
#include "instance/MissingLine.h"

#include <QDir>
#include <QLocale>
#include <cerrno>
#include <system_error>

namespace tolvan {
namespace {
// The folder could not be opened for want of it: a folder on the way is missing, or a file
// stands in place of one above it (a file at its own path is something there, not a folder).
bool missingOnTheWay(const platform::SafeFolder &folder)
{
    return folder.error() == ENOENT || (folder.error() == ENOTDIR && QDir::cleanPath(folder.failedAt()) != folder.path());
}
} // namespace

void InstanceWorker::report(const QString &line) { App().appendLine(line); }

void InstanceWorker::simule(const QString &what) const { report(folderAppStr + QStringLiteral(" : ") + what); }

QString InstanceWorker::tailleArbre(const platform::SafeFolder::Size &size)
{
    const QLocale french(QLocale::French, QLocale::France);
    QString figures = QStringLiteral("%1 fichiers, %2 dossiers, ").arg(size.files).arg(size.folders)
                      + french.formattedDataSize(static_cast<qint64>(size.bytes), 1, QLocale::DataSizeTraditionalFormat);
    if (size.error == 0)
        return figures;
    // Part of the tree could not be read: the real run may remove or copy more than is shown.
    return QStringLiteral("au moins ") + figures + QStringLiteral(" ; taille incomplète : ")
           + QString::fromStdString(std::generic_category().message(size.error));
}

void InstanceWorker::simuleVerrou() const
{
    if (resultat == 1)
        simule(QStringLiteral("verrou ") + layout::lockFile(folderAppStr).nativePath());
}

void InstanceWorker::refuse(const QString &line)
{
    resultat = 2;
    m_refusee = true;
    report(line);
}

bool InstanceWorker::commande(const QString &name, const QString &verb)
{
    if (!div::executeCommande(name, verb)) {
        ++etapesEnEchec;
        return false;
    }
    if (verb == QLatin1String("net stop"))
        noteArret(name);
    else if (verb == QLatin1String("net start"))
        noteRelance(name);
    return true;
}

void InstanceWorker::plage(std::int64_t premiere, std::int64_t derniere)
{
    const std::lock_guard lock(m_etatMutex);
    m_premiere = premiere;
    m_derniere = derniere;
}

bool InstanceWorker::arretDemande()
{
    if (!platform::interrupt::requested())
        return false;
    m_interrompu = true;
    return true;
}

void InstanceWorker::noteArret(const QString &service)
{
    const std::lock_guard lock(m_etatMutex);
    if (!m_arretes.contains(service))
        m_arretes.append(service);
}

void InstanceWorker::noteRelance(const QString &service)
{
    const std::lock_guard lock(m_etatMutex);
    m_arretes.removeAll(service);
}

void InstanceWorker::oublieArretes()
{
    const std::lock_guard lock(m_etatMutex);
    m_arretes.clear();
}

QStringList InstanceWorker::servicesArretes() const
{
    const std::lock_guard lock(m_etatMutex);
    return m_arretes;
}

void InstanceWorker::relanceArretes(const std::function<void(const QString &service)> &start)
{
    for (const QString &service : servicesArretes())
        start(service);
}

QString InstanceWorker::ligneInterruption() const
{
    const std::lock_guard lock(m_etatMutex);
    return interruption::ligneFin(m_premiere, m_derniere, m_premiere + instancesFaites());
}

platform::interrupt::Cleanup InstanceWorker::surCoupure(std::function<void(const QString &line)> dire) const
{
    return platform::interrupt::Cleanup([this, dire = std::move(dire)] {
        QStringList arretes;
        std::int64_t enCours = 0;
        std::int64_t derniere = 0;
        {
            const std::lock_guard lock(m_etatMutex);
            arretes = m_arretes;
            enCours = m_premiere + instancesFaites();
            derniere = m_derniere;
        }
        dire(interruption::ligneCoupure(enCours, derniere, arretes));
    });
}

platform::SafeFolder InstanceWorker::openLayoutFolder(const QString &path)
{
    platform::SafeFolder folder = platform::SafeFolder::open(path);
    if (!folder.isOpen())
        refuse(layout::refusedPathLine(folder.failedAt(), folder.error()));
    return folder;
}

void InstanceWorker::startWebServicePerSetting()
{
    SqliteConnection db;
    if (!cData::dbConnect(db, fichierDatabase)) {
        report(folderAppStr + QStringLiteral(" : base de données impossible à ouvrir, le service web ") + webStr
               + QStringLiteral(" reste arrêté."));
        ++etapesEnEchec;
        return;
    }
    std::int64_t servWeb = 0;
    cData::debutTrans(db, resultat);
    cData::recupInteger2(QStringLiteral("SELECT servWeb FROM reglageMagasin "), servWeb, db, resultat);
    cData::finTrans(db, resultat);
    if (servWeb == 1)
        commande(webStr, QStringLiteral("net start"));
}

void InstanceWorker::instanceFaite()
{
    if (m_commencee) {
        if (m_verrouillee)
            ++m_bilan.laissees;
        else if (resultat != 1 || etapesEnEchec != m_echecsAvant)
            ++m_bilan.enEchec;
        else
            ++m_bilan.reussies;
    }
    m_commencee = false;
    m_instancesFaites.fetch_add(1, std::memory_order_relaxed);
}

void InstanceWorker::definitDossiers(std::int64_t n)
{
    if (resultat != 1)
        return;
    m_commencee = true;
    m_verrouillee = false;
    m_echecsAvant = etapesEnEchec;
    releaseLock();
    m_instanceFolder = {};
    m_refusee = false;
    appStr = layout::admServiceName(n);
    webStr = layout::webServiceName(n);
    if (!layout::hasFolderCode(n)) {
        // Never work on the previous instance's folders under this number's name.
        folderAppStr.clear();
        folderApp = {};
        fichierDatabase = {};
        resultat = 2;
        report(layout::outOfRangeLine(n));
        return;
    }
    folderAppStr = layout::folderCode(n);
    folderApp = layout::instanceFolder(folderAppStr);
    fichierDatabase = layout::databaseFile(folderAppStr);
    // Both are reached without a link, and a missing one is found by that walk itself (the
    // database by a look at it from its folder, for the steps open it later): every missing one
    // is told before anything is refused.
    platform::SafeFolder instanceFolder = platform::SafeFolder::open(folderApp.nativePath());
    QString databaseName;
    const auto dbFolder = platform::SafeFolder::openParent(fichierDatabase.nativePath(), databaseName);
    const auto databaseKind = dbFolder.kind(databaseName);
    if (!instanceFolder.isOpen() && missingOnTheWay(instanceFolder)) {
        resultat = 2;
        report(missing::windowLine(missing::Kind::InstanceFolder, folderAppStr));
    }
    // A file in place of the database's folder, or of one above it, leaves no room for it either.
    if (dbFolder.isOpen() ? databaseKind == platform::SafeFolder::Kind::Missing
                          : dbFolder.error() == ENOENT || dbFolder.error() == ENOTDIR) {
        resultat = 2;
        report(missing::windowLine(missing::Kind::DatabaseFile, fichierDatabase.nativePath()));
    }
    if (resultat != 1)
        return;
    m_instanceFolder = std::move(instanceFolder);
    if (!m_instanceFolder.isOpen()) {
        refuse(layout::refusedPathLine(m_instanceFolder.failedAt(), m_instanceFolder.error()));
        return;
    }
    if (!dbFolder.isOpen()) {
        refuse(layout::refusedPathLine(dbFolder.failedAt(), dbFolder.error()));
        return;
    }
    if (databaseKind == platform::SafeFolder::Kind::Link) {
        refuse(layout::refusedPathLine(fichierDatabase.nativePath(), ELOOP));
        return;
    }
    if (simulation)
        regardeVerrou();
    else
        prendVerrou();
}

void InstanceWorker::prendVerrou()
{
    const platform::SafeFolder verrous = platform::SafeFolder::openCreating(layout::lockFolder().nativePath());
    if (!verrous.isOpen()) {
        refuse(layout::refusedPathLine(verrous.failedAt(), verrous.error()));
        return;
    }
    const QString name = layout::lockFileName(folderAppStr);
    int error = 0;
    QString holder;
    m_verrou = verrous.lock(name, error, holder);
    if (!m_verrou.held()) {
        m_verrouillee = error == EWOULDBLOCK;
        refuse(m_verrouillee ? layout::lockedLine(folderAppStr, holder) : layout::refusedPathLine(verrous.pathOf(name), error));
        return;
    }
    // The lock file of an earlier version goes once nobody holds it; a run of that version still
    // under way keeps the instance. Anything else at its name (a link, a file with a second
    // name, a folder) is not the program's and stays as it is.
    if (m_instanceFolder.removeUnheldLock(layout::oldLockFileName(), holder) == EWOULDBLOCK) {
        releaseLock();
        m_verrouillee = true;
        refuse(layout::lockedLine(folderAppStr, holder));
    }
}

void InstanceWorker::regardeVerrou()
{
    // Only looks, and makes no folder: a run under way elsewhere would refuse this one, and so
    // would a link on the way to the lock.
    const platform::SafeFolder verrous = platform::SafeFolder::open(layout::lockFolder().nativePath());
    if (!verrous.isOpen() && verrous.error() != ENOENT) {
        refuse(layout::refusedPathLine(verrous.failedAt(), verrous.error()));
        return;
    }
    QString holder;
    if (verrous.isLocked(layout::lockFileName(folderAppStr), holder)
        || m_instanceFolder.isLocked(layout::oldLockFileName(), holder))
        refuse(layout::lockedLine(folderAppStr, holder));
}

} // namespace tolvan
