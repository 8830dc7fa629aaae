#include "deploy/threadMaint.h"

#include "common/div.h"
#include "instance/InstanceLayout.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <array>
#include <cerrno>
#include <system_error>
#include <vector>

namespace tolvan {
namespace {
constexpr int kStepWaitMs = 300;

// Beside the instance's folders, on the same file system, so that the exchange is made of renames.
const QString kPreparing = QStringLiteral(".tolvan-maj-en-cours"); // the copy of the new version
const QString kPrepared = QStringLiteral(".tolvan-maj");           // the same, once whole
const QString kOld = QStringLiteral(".tolvan-ancien");             // the replaced folders
// + date + "-" + n: a leftover that could not be removed, set aside so that it blocks nothing.
const QString kReste = QStringLiteral(".tolvan-reste-");

// The waits and lines of the three retries of the admServer deletion.
struct Retry {
    int waitMs;
    const char *essai;
};
constexpr std::array<Retry, 3> kAdmServerRetries{{{1000, "2EME"}, {1000, "3EME"}, {2000, "4EME"}}};

QString systemMessage(int error) { return QString::fromStdString(std::generic_category().message(error)); }

QString sizeText(const platform::SafeFolder::Size &size)
{
    return QStringLiteral("%1 fichiers, %2 dossiers, %3 octets").arg(size.files).arg(size.folders).arg(size.bytes);
}

// Removes the entry of the instance folder with everything in it. When that fails, what is left
// is renamed aside under a name of its own (kReste), which the next deployment removes: 0 when
// removed, otherwise the removal's error and, in aside, the new name (empty when even the
// rename failed).
int supprimeOuEcarte(const platform::SafeFolder &instance, const QString &name, QString &aside)
{
    aside.clear();
    const int error = instance.removeTree(name);
    if (error == 0)
        return 0;
    const QString prefix
        = kReste + platform::Clock::instance().now().date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('-');
    for (int n = 1; n <= 1000; ++n) {
        const int moved = instance.moveTo(name, instance, prefix + QString::number(n));
        if (moved == 0)
            aside = prefix + QString::number(n);
        if (moved != EEXIST)
            break;
    }
    return error;
}

} // namespace

threadMaint::threadMaint(std::int64_t debut, std::int64_t fin) : appDebut(debut), appFin(fin) {}

void threadMaint::fail(const QString &line)
{
    resultat = 2;
    report(line);
}

void threadMaint::Run()
{
    resultat = 1;
    plage(appDebut, appFin);
    definitDossiersSource();
    if (appDebut > appFin)
        return;
    for (std::int64_t n = appDebut;; ++n) {
        if (arretDemande())
            return; // no new instance
        if (resultat == 1) {
            definitDossiers(n);
            if (resultat == 1 && div::verifAppAtraiter(n) && !deploieInstance())
                return;
            // Appended like every other line: replacing the text would drop lines not yet shown.
            if (resultat == 1 && !simulation)
                report(QStringLiteral(" resultat ") + appStr + QLatin1Char(' ') + webStr + QLatin1Char(' ')
                       + QString::number(resultat));
        }
        instanceFaite();
        yield();
        if (n == appFin)
            break;
    }
}

bool threadMaint::deploieInstance()
{
    preparerVersion();
    if (resultat == 2)
        return false; // the copy failed: the instance is as it was, its services untouched
    serviceStop();
    serviceWebStop();
    if (arretDemande()) {
        abandonne();
        return false;
    }
    // The exchange: once begun, it goes to its end whatever signal comes.
    using Step = void (threadMaint::*)();
    static constexpr std::array<Step, 7> kFolderSteps{
        &threadMaint::supprimeAdmServer, &threadMaint::supprimeJS, &threadMaint::supprimeCustServer,
        &threadMaint::copieAdmServer,    &threadMaint::copieJS,    &threadMaint::copieShared,
        &threadMaint::copieCustServer};
    for (const Step step : kFolderSteps) {
        (this->*step)();
        if (resultat == 2)
            return false; // no later step, no later instance; the next run finishes the exchange
    }
    serviceStart();
    serviceWebStart();
    nettoieAncien();
    oublieArretes();
    return true;
}

void threadMaint::abandonne()
{
    if (simulation)
        return;
    relanceArretes([this](const QString &service) {
        sleep(kStepWaitMs);
        commande(service, QStringLiteral("net start"));
    });
    // Nothing of the instance refers to them; whatever cannot go now goes at the next run.
    for (const QString &leftover : {kPreparing, kPrepared})
        static_cast<void>(m_instanceFolder.removeTree(leftover));
}

// Each of the four must be a real folder: a link or a file in their place would be copied into
// every instance as it is.
void threadMaint::definitDossiersSource()
{
    if (resultat != 1)
        return;
    const QString sourcePath = QDir::currentPath() + QStringLiteral("/source");
    const platform::FileRef source(sourcePath);
    folderAdmServerSource = source.child(QStringLiteral("admServer"));
    folderJSsource = source.child(QStringLiteral("admClient")).child(QStringLiteral("js"));
    folderSharedSource = source.child(QStringLiteral("shared"));
    folderCustServerSource = source.child(QStringLiteral("custServer"));
    // The source folder itself may be a link the operator made to a release; nothing below it.
    const QString resolved = QFileInfo(sourcePath).canonicalFilePath();
    m_source = platform::SafeFolder::open(resolved.isEmpty() ? sourcePath : resolved);
    m_sourceAdmClient = m_source.child(QStringLiteral("admClient"));
    const auto isFolder = [](const platform::SafeFolder &parent, const QString &name) {
        return parent.kind(name) == platform::SafeFolder::Kind::Folder;
    };
    if (!isFolder(m_source, QStringLiteral("admServer")))
        fail(QStringLiteral("AdmServer source nil."));
    if (!isFolder(m_sourceAdmClient, QStringLiteral("js")))
        fail(QStringLiteral("JS source nil."));
    if (!isFolder(m_source, QStringLiteral("shared")))
        fail(QStringLiteral("Shared source nil."));
    if (!isFolder(m_source, QStringLiteral("custServer")))
        fail(QStringLiteral("CustServer source nil."));
}

bool threadMaint::verifieDossier(const platform::SafeFolder &parent, const QString &name, const QString &missingLine,
                                 bool required)
{
    switch (parent.kind(name)) {
    case platform::SafeFolder::Kind::Folder:
        return true;
    case platform::SafeFolder::Kind::Missing:
        if (required)
            fail(missingLine);
        else
            report(missingLine);
        return false;
    case platform::SafeFolder::Kind::Link:
        fail(layout::refusedPathLine(parent.pathOf(name), ELOOP));
        return false;
    case platform::SafeFolder::Kind::File:
    case platform::SafeFolder::Kind::Other:
        break;
    }
    fail(layout::refusedPathLine(parent.pathOf(name), ENOTDIR));
    return false;
}

void threadMaint::definitDossiers(std::int64_t n)
{
    if (resultat != 1)
        return;
    InstanceWorker::definitDossiers(n);
    if (folderApp.isNull())
        return; // no folder code: nothing to point at
    folderAdmServerDest = folderApp.child(QStringLiteral("admServer"));
    folderAdmClientDest = folderApp.child(QStringLiteral("admClient"));
    folderJSdest = folderAdmClientDest.child(QStringLiteral("js"));
    folderSharedDest = folderApp.child(QStringLiteral("shared"));
    folderCustServerDest = folderApp.child(QStringLiteral("custServer"));
    if (resultat != 1)
        return;
    if (simulation)
        simuleVerrou();
    repriseDeploiement();
    if (resultat != 1)
        return;
    const QString &code = folderAppStr;
    if (!verifieDossier(
            m_instanceFolder, QStringLiteral("admServer"),
            QStringLiteral("definitdossiers: AdmServer ") + folderAdmServerDest.nativePath() + QStringLiteral(" nil."), true)
        || !verifieDossier(m_instanceFolder, QStringLiteral("admClient"),
                           QStringLiteral("AdmClient de ") + code + QStringLiteral(" nil."), true))
        return;
    m_admClient = openLayoutFolder(folderAdmClientDest.nativePath());
    if (resultat != 1
        || !verifieDossier(m_admClient, QStringLiteral("js"), QStringLiteral("JS de ") + code + QStringLiteral(" nil."), true))
        return;
    // A missing shared folder is copied from the source later.
    m_sharedAbsent = !verifieDossier(m_instanceFolder, QStringLiteral("shared"),
                                     QStringLiteral("Shared de ") + code + QStringLiteral(" inexistant."), false);
    if (resultat == 1)
        verifieDossier(m_instanceFolder, QStringLiteral("custServer"),
                       QStringLiteral("CustServer de ") + code + QStringLiteral(" nil."), true);
}

int threadMaint::retireAncien(const platform::SafeFolder &parent, const QString &name, const QString &keptAs)
{
    if (parent.kind(name) == platform::SafeFolder::Kind::Missing)
        return 0;
    if (const int error = m_instanceFolder.makeFolder(kOld); error != 0)
        return error;
    const platform::SafeFolder old = m_instanceFolder.child(kOld);
    if (const int error = old.removeTree(keptAs); error != 0)
        return error;
    return parent.moveTo(name, old, keptAs);
}

int threadMaint::installeNouveau(const QString &prepared, const platform::SafeFolder &parent, const QString &name)
{
    const platform::SafeFolder staged = m_instanceFolder.child(kPrepared);
    return staged.isOpen() ? staged.moveTo(prepared, parent, name) : staged.error();
}

void threadMaint::repriseDeploiement()
{
    using Kind = platform::SafeFolder::Kind;
    // What an earlier run set aside goes first; if it still cannot go, it stays aside and the
    // deployment goes on.
    for (const QString &entry : m_instanceFolder.entries()) {
        if (!entry.startsWith(kReste))
            continue;
        const QString path = folderApp.child(entry).nativePath();
        if (simulation) {
            simule(QStringLiteral("suppression de ") + path + QStringLiteral(" (") + sizeText(m_instanceFolder.measure(entry))
                   + QLatin1Char(')'));
        } else if (const int error = m_instanceFolder.removeTree(entry); error == 0) {
            report(folderAppStr + QStringLiteral(" : restes mis de côté supprimés (") + path + QStringLiteral(")."));
        } else {
            ++etapesEnEchec;
            report(folderAppStr + QStringLiteral(" : restes mis de côté impossibles à supprimer (") + path + QStringLiteral(" : ")
                   + systemMessage(error) + QStringLiteral(") ; nouvel essai au prochain déploiement."));
        }
    }
    const bool prepared = m_instanceFolder.kind(kPrepared) != Kind::Missing;
    if (!prepared && m_instanceFolder.kind(kPreparing) == Kind::Missing && m_instanceFolder.kind(kOld) == Kind::Missing)
        return;
    const QString &code = folderAppStr;
    if (simulation) {
        simule(QStringLiteral("restes d'un déploiement interrompu, repris puis supprimés"));
        return;
    }
    bool completed = false;
    if (prepared) {
        const platform::SafeFolder staged = m_instanceFolder.child(kPrepared);
        const platform::SafeFolder admClient = m_instanceFolder.child(QStringLiteral("admClient"));
        const auto cut = [&](const platform::SafeFolder &parent, const QString &name, const QString &stagedName) {
            return staged.kind(stagedName) == Kind::Folder && parent.kind(name) == Kind::Missing;
        };
        // The old folders go before any new one comes in: a folder still prepared whose place
        // is empty means the exchange was cut.
        if (cut(m_instanceFolder, QStringLiteral("admServer"), QStringLiteral("admServer"))
            || cut(admClient, QStringLiteral("js"), QStringLiteral("js"))
            || cut(m_instanceFolder, QStringLiteral("custServer"), QStringLiteral("custServer"))) {
            struct Exchange {
                const platform::SafeFolder *parent;
                QString name;
            };
            const std::array<Exchange, 3> exchanges{{{&m_instanceFolder, QStringLiteral("admServer")},
                                                     {&admClient, QStringLiteral("js")},
                                                     {&m_instanceFolder, QStringLiteral("custServer")}}};
            int error = 0;
            for (const Exchange &e : exchanges)
                if (error == 0 && staged.kind(e.name) == Kind::Folder)
                    error = retireAncien(*e.parent, e.name, e.name);
            for (const Exchange &e : exchanges)
                if (error == 0 && staged.kind(e.name) == Kind::Folder)
                    error = installeNouveau(e.name, *e.parent, e.name);
            if (error == 0 && staged.kind(QStringLiteral("shared")) == Kind::Folder
                && m_instanceFolder.kind(QStringLiteral("shared")) == Kind::Missing)
                error = installeNouveau(QStringLiteral("shared"), m_instanceFolder, QStringLiteral("shared"));
            if (error != 0) {
                fail(code + QStringLiteral(" : déploiement interrompu impossible à terminer (") + systemMessage(error)
                     + QStringLiteral(") ; instance laissée telle quelle."));
                return;
            }
            report(code + QStringLiteral(" : déploiement interrompu trouvé, mise en place de la version préparée terminée."));
            completed = true;
        }
    }
    int error = 0;
    QStringList asides;
    for (const QString &leftover : {kPreparing, kPrepared, kOld}) {
        QString aside;
        const int removal = supprimeOuEcarte(m_instanceFolder, leftover, aside);
        if (removal != 0 && error == 0)
            error = removal;
        if (removal != 0 && aside.isEmpty()) {
            fail(code + QStringLiteral(" : restes d'un déploiement interrompu impossibles à supprimer (") + systemMessage(removal)
                 + QStringLiteral(") ; instance laissée telle quelle."));
            return;
        }
        if (!aside.isEmpty())
            asides << folderApp.child(aside).nativePath();
    }
    if (!asides.isEmpty()) {
        ++etapesEnEchec;
        report(code + QStringLiteral(" : restes d'un déploiement interrompu impossibles à supprimer (") + systemMessage(error)
               + QStringLiteral(") ; mis de côté sous ") + asides.join(QStringLiteral(", "))
               + QStringLiteral(", le prochain déploiement les supprimera."));
    } else if (!completed) {
        report(code + QStringLiteral(" : restes d'un déploiement interrompu supprimés."));
    }
}

void threadMaint::preparerVersion()
{
    if (resultat != 1 || simulation)
        return;
    const QString &code = folderAppStr;
    struct Copy {
        const platform::SafeFolder *from;
        QString name;
        QString failure;
    };
    std::vector<Copy> copies{
        {&m_source, QStringLiteral("admServer"), QStringLiteral("copie : serverAdm ") + code + QStringLiteral(" non faite.")},
        {&m_sourceAdmClient, QStringLiteral("js"), QStringLiteral("copie : JS ") + code + QStringLiteral(" non faite.")}};
    if (m_sharedAbsent)
        copies.push_back(
            {&m_source, QStringLiteral("shared"), QStringLiteral("copie : SHARED ") + code + QStringLiteral(" non faite.")});
    copies.push_back(
        {&m_source, QStringLiteral("custServer"), QStringLiteral("copie : serverCust ") + code + QStringLiteral(" non faite.")});

    int error = m_instanceFolder.makeFolder(kPreparing);
    {
        // Closed before the rename below: Windows refuses to rename a folder that is held open.
        const platform::SafeFolder staging = m_instanceFolder.child(kPreparing);
        if (error == 0 && !staging.isOpen())
            error = staging.error();
        // Stopped at a safe point by a signal: the services still run, the instance is untouched.
        const auto stop = [this] { return arretDemande(); };
        for (const Copy &copy : copies) {
            if (error == 0)
                error = copy.from->copyTo(copy.name, staging, copy.name, stop);
            if (error == ECANCELED && interrompu()) {
                static_cast<void>(m_instanceFolder.removeTree(kPreparing));
                return;
            }
            if (error != 0) {
                static_cast<void>(m_instanceFolder.removeTree(kPreparing)); // what is left goes at the next run
                fail(copy.failure);
                return;
            }
        }
    }
    error = m_instanceFolder.moveTo(kPreparing, m_instanceFolder, kPrepared);
    if (error != 0) {
        static_cast<void>(m_instanceFolder.removeTree(kPreparing));
        fail(code + QStringLiteral(" : copie préparée impossible à mettre en place (") + systemMessage(error)
             + QStringLiteral(")."));
    }
}

void threadMaint::nettoieAncien()
{
    if (simulation)
        return;
    int error = 0;
    QStringList asides;
    for (const QString &leftover : {kOld, kPrepared}) {
        QString aside;
        if (const int removal = supprimeOuEcarte(m_instanceFolder, leftover, aside); removal != 0 && error == 0)
            error = removal;
        if (!aside.isEmpty())
            asides << folderApp.child(aside).nativePath();
    }
    if (error != 0) {
        ++etapesEnEchec;
        report(folderAppStr + QStringLiteral(" : anciens dossiers impossibles à supprimer (") + systemMessage(error)
               + (asides.isEmpty() ? QString() : QStringLiteral(") ; mis de côté sous ") + asides.join(QStringLiteral(", ")))
               + (asides.isEmpty() ? QStringLiteral(") ; ") : QStringLiteral(", "))
               + QStringLiteral("le prochain déploiement les supprimera."));
    }
}

void threadMaint::serviceStop()
{
    if (resultat != 1 || arretDemande())
        return;
    if (simulation) {
        simule(QStringLiteral("net stop ") + appStr);
        return;
    }
    sleep(kStepWaitMs);
    if (arretDemande())
        return; // no service is stopped once a signal came
    // A stop that fails is no failed step: a service still running keeps its folders busy, and
    // the exchange that follows says so. A service already stopped is what the step wants.
    if (div::executeCommande(appStr, QStringLiteral("net stop")))
        noteArret(appStr);
}

void threadMaint::serviceWebStop()
{
    if (resultat != 1 || arretDemande())
        return;
    if (simulation) {
        simule(QStringLiteral("net stop ") + webStr);
        return;
    }
    sleep(kStepWaitMs);
    if (arretDemande())
        return;
    if (div::executeCommande(webStr, QStringLiteral("net stop")))
        noteArret(webStr);
}

void threadMaint::supprimeAdmServer()
{
    if (resultat != 1)
        return;
    if (simulation) {
        simule(QStringLiteral("suppression de ") + folderAdmServerDest.nativePath() + QStringLiteral(" (")
               + sizeText(m_instanceFolder.measure(QStringLiteral("admServer"))) + QLatin1Char(')'));
        return;
    }
    const QString prefix = QStringLiteral("AdmServer de ") + folderAppStr;
    sleep(kStepWaitMs);
    int r = retireAncien(m_instanceFolder, QStringLiteral("admServer"), QStringLiteral("admServer"));
    for (const Retry &retry : kAdmServerRetries) {
        if (r == 0)
            break;
        sleep(retry.waitMs);
        report(prefix + QStringLiteral(" non supprimé. ") + QLatin1String(retry.essai) + QStringLiteral(" ESSAI "));
        r = retireAncien(m_instanceFolder, QStringLiteral("admServer"), QStringLiteral("admServer"));
    }
    if (r != 0)
        fail(prefix + QStringLiteral(" non supprimé. TERMINE. "));
    else
        report(prefix + QStringLiteral(" supprimé. OK. "));
}

void threadMaint::supprimeJS()
{
    if (resultat != 1)
        return;
    if (simulation) {
        simule(QStringLiteral("suppression de ") + folderJSdest.nativePath() + QStringLiteral(" (")
               + sizeText(m_admClient.measure(QStringLiteral("js"))) + QLatin1Char(')'));
        return;
    }
    sleep(kStepWaitMs);
    if (retireAncien(m_admClient, QStringLiteral("js"), QStringLiteral("js")) == 0)
        report(QStringLiteral("JS de ") + folderAppStr + QStringLiteral(" supprimé. OK. "));
    else
        fail(QStringLiteral("JS de ") + folderAppStr + QStringLiteral(" non supprimé. "));
}

void threadMaint::supprimeCustServer()
{
    if (resultat != 1)
        return;
    if (simulation) {
        simule(QStringLiteral("suppression de ") + folderCustServerDest.nativePath() + QStringLiteral(" (")
               + sizeText(m_instanceFolder.measure(QStringLiteral("custServer"))) + QLatin1Char(')'));
        return;
    }
    sleep(kStepWaitMs);
    if (retireAncien(m_instanceFolder, QStringLiteral("custServer"), QStringLiteral("custServer")) == 0)
        report(QStringLiteral("custServer de ") + folderAppStr + QStringLiteral(" supprimé. OK. "));
    else
        fail(QStringLiteral("custServer de ") + folderAppStr + QStringLiteral(" non supprimé. "));
}

void threadMaint::copieAdmServer()
{
    if (resultat != 1)
        return;
    if (simulation) {
        simule(QStringLiteral("copie de ") + folderAdmServerSource.nativePath() + QStringLiteral(" vers ")
               + folderAdmServerDest.nativePath() + QStringLiteral(" (") + sizeText(m_source.measure(QStringLiteral("admServer")))
               + QLatin1Char(')'));
        return;
    }
    sleep(kStepWaitMs);
    if (installeNouveau(QStringLiteral("admServer"), m_instanceFolder, QStringLiteral("admServer")) == 0)
        report(QStringLiteral("copie : serverAdm ") + folderAppStr + QStringLiteral(" faite. OK. "));
    else
        fail(QStringLiteral("copie : serverAdm ") + folderAppStr + QStringLiteral(" non faite."));
}

void threadMaint::copieJS()
{
    if (resultat != 1)
        return;
    if (simulation) {
        simule(QStringLiteral("copie de ") + folderJSsource.nativePath() + QStringLiteral(" vers ") + folderJSdest.nativePath()
               + QStringLiteral(" (") + sizeText(m_sourceAdmClient.measure(QStringLiteral("js"))) + QLatin1Char(')'));
        return;
    }
    sleep(kStepWaitMs);
    if (installeNouveau(QStringLiteral("js"), m_admClient, QStringLiteral("js")) == 0)
        report(QStringLiteral("copie : JS ") + folderAppStr + QStringLiteral(" faite. OK. "));
    else
        fail(QStringLiteral("copie : JS ") + folderAppStr + QStringLiteral(" non faite."));
}

void threadMaint::copieShared()
{
    if (resultat != 1 || !m_sharedAbsent)
        return; // an instance's own shared files are never replaced
    if (simulation) {
        simule(QStringLiteral("copie de ") + folderSharedSource.nativePath() + QStringLiteral(" vers ")
               + folderSharedDest.nativePath() + QStringLiteral(" (") + sizeText(m_source.measure(QStringLiteral("shared")))
               + QLatin1Char(')'));
        return;
    }
    if (m_instanceFolder.kind(QStringLiteral("shared")) != platform::SafeFolder::Kind::Missing)
        return; // made meanwhile by someone else: kept
    if (installeNouveau(QStringLiteral("shared"), m_instanceFolder, QStringLiteral("shared")) == 0)
        report(QStringLiteral("copie : SHARED ") + folderAppStr + QStringLiteral(" OK."));
    else
        fail(QStringLiteral("copie : SHARED ") + folderAppStr + QStringLiteral(" non faite."));
}

void threadMaint::copieCustServer()
{
    if (resultat != 1)
        return;
    if (simulation) {
        simule(QStringLiteral("copie de ") + folderCustServerSource.nativePath() + QStringLiteral(" vers ")
               + folderCustServerDest.nativePath() + QStringLiteral(" (")
               + sizeText(m_source.measure(QStringLiteral("custServer"))) + QLatin1Char(')'));
        return;
    }
    if (installeNouveau(QStringLiteral("custServer"), m_instanceFolder, QStringLiteral("custServer")) == 0)
        report(QStringLiteral("copie : serverCust ") + folderAppStr + QStringLiteral(" faite. OK. "));
    else
        fail(QStringLiteral("copie : serverCust ") + folderAppStr + QStringLiteral(" non faite."));
}

void threadMaint::serviceStart()
{
    if (resultat != 1)
        return;
    if (simulation) {
        simule(QStringLiteral("net start ") + appStr);
        return;
    }
    sleep(kStepWaitMs);
    commande(appStr, QStringLiteral("net start"));
}

void threadMaint::serviceWebStart()
{
    if (resultat != 1)
        return;
    if (simulation) {
        simule(QStringLiteral("net start ") + webStr + QStringLiteral(" si reglageMagasin.servWeb vaut 1"));
        return;
    }
    sleep(kStepWaitMs);
    startWebServicePerSetting();
}

} // namespace tolvan
