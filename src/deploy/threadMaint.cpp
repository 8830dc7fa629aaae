#include "deploy/threadMaint.h"

#include "common/div.h"
#include "instance/InstanceLayout.h"
#include "instance/MissingLine.h"

#include <QDir>
#include <QFileInfo>
#include <array>
#include <cerrno>
#include <span>
#include <system_error>

namespace tolvan {
namespace {
constexpr int kStepWaitMs = 300;

// The waits and lines of the three retries of the admServer deletion.
struct Retry {
    // Slept before the new attempt, so a last failure is reported without a further delay.
    int waitMs;
    const char *essai;
};
// Four attempts in all for admServer: the first after kStepWaitMs, then three more after 1000,
// 1000 and 2000 ms. A folder that stays busy costs about 4.3 s of waiting before the run fails.
constexpr std::array<Retry, 3> kAdmServerRetries{{{1000, "2EME"}, {1000, "3EME"}, {2000, "4EME"}}};

// Where each program folder lies and how its steps are said, in the order of deploy::Program.
using Worker = threadMaint;
struct Dossier {
    // Pointers to members rather than paths: definitDossiers changes the destinations for each
    // instance, and the table reads the current ones from the worker when the step is made.
    platform::FileRef Worker::*dest;
    platform::FileRef Worker::*source;
    const char *supprime;          // "AdmServer" in "AdmServer de c0001 supprimé. OK. " (shared is never removed)
    const char *copie;             // "serverAdm" in "copie : serverAdm c0001 faite. OK. "
    const char *copieFaite;        // the end of that line
    bool attenteCopie;             // the copy waits kStepWaitMs first
    std::span<const Retry> essais; // the retries of a deletion that failed
};
// Indexed by the enum's value: AdmServer 0, Js 1, Shared 2, CustServer 3. A row moved without the
// enum would report one folder's step under another's name and paths, and give it the wrong waits
// and retries.
const std::array<Dossier, 4> kDossiers{{
    {&Worker::folderAdmServerDest, &Worker::folderAdmServerSource, "AdmServer", "serverAdm", " faite. OK. ", true,
     kAdmServerRetries},
    {&Worker::folderJSdest, &Worker::folderJSsource, "JS", "JS", " faite. OK. ", true, {}},
    {&Worker::folderSharedDest, &Worker::folderSharedSource, "", "SHARED", " OK.", false, {}},
    {&Worker::folderCustServerDest, &Worker::folderCustServerSource, "custServer", "serverCust", " faite. OK. ", false, {}},
}};

const Dossier &dossier(deploy::Program program) { return kDossiers.at(static_cast<std::size_t>(program)); }

QString systemMessage(int error) { return QString::fromStdString(std::generic_category().message(error)); }

} // namespace

threadMaint::threadMaint(std::int64_t debut, std::int64_t fin) : appDebut(debut), appFin(fin) {}

// Marks the run as failed but does not leave the caller, which has to return by itself when
// nothing more may follow.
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
    // The loop below ends on an equality, so a reversed range such as 5 to 3 has to leave here: n
    // would never meet appFin.
    if (appDebut > appFin)
        return;
    // The break after the last instance comes before ++n, so n never passes appFin, even if that
    // is the largest 64-bit value.
    for (std::int64_t n = appDebut;; ++n) {
        if (arretDemande())
            return; // no new instance
        // After a failed check of the source or of an instance, the loop still goes through the
        // remaining numbers without working on them, so that instanceFaite is called for each
        // unless a stop is requested. A failure inside deploieInstance ends the run at once
        // instead.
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
    // A signal during the copy leaves resultat at 1, so the method goes on: the two stops do
    // nothing and the arretDemande test below leads to abandonne.
    if (resultat == 2)
        return false; // the copy failed: the instance is as it was, its services untouched
    serviceStop();
    serviceWebStop();
    // Last point where the instance can be given up: no folder has moved yet, so dropping the copy
    // and restarting the services is enough.
    if (arretDemande()) {
        abandonne();
        return false;
    }
    // The exchange: once begun, it goes to its end whatever signal comes. After a failed step, no
    // later step and no later instance; the next run finishes the exchange.
    if (!echangeDossiers())
        return false;
    serviceStart();
    serviceWebStart();
    nettoieAncien();
    // The stops noted for this instance must not be carried over to the next one, where abandonne
    // would start these services again.
    oublieArretes();
    return true;
}

void threadMaint::abandonne()
{
    // A simulation has stopped no service and copied nothing, so there is nothing to undo.
    if (simulation)
        return;
    relanceArretes([this](const QString &service) {
        sleep(kStepWaitMs);
        commande(service, QStringLiteral("net start"));
    });
    // Removing a whole copy can take time, so it comes after the services are started again.
    m_exchange.discard();
}

// Each of the four must be a real folder: a link or a file in their place would be copied into
// every instance as it is.
void threadMaint::definitDossiersSource()
{
    if (resultat != 1)
        return;
    const QString sourcePath = QDir::currentPath() + QStringLiteral("/source");
    // In the system's form, as the instance's own paths: the dry run shows it.
    const platform::FileRef source(QDir::toNativeSeparators(sourcePath));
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
        fail(missing::windowLine(missing::Kind::AdmServerSource));
    if (!isFolder(m_sourceAdmClient, QStringLiteral("js")))
        fail(missing::windowLine(missing::Kind::JsSource));
    if (!isFolder(m_source, QStringLiteral("shared")))
        fail(missing::windowLine(missing::Kind::SharedSource));
    if (!isFolder(m_source, QStringLiteral("custServer")))
        fail(missing::windowLine(missing::Kind::CustServerSource));
}

// A missing folder fails the run only when it is required; a link or a file in its place fails it
// in both cases. The error numbers passed to refusedPathLine come from no system call here: they
// choose its wording, ELOOP for a link and ENOTDIR for anything else that is not a folder.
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
    // Has to come before the checks: an exchange cut after a retire can leave the instance without
    // admServer, and the required check below would fail an instance that resume is able to
    // complete.
    repriseDeploiement();
    if (resultat != 1)
        return;
    const QString &code = folderAppStr;
    // The chain stops at the first folder that fails, and admClient is known to be a real folder
    // before it is opened below.
    if (!verifieDossier(m_instanceFolder, QStringLiteral("admServer"),
                        missing::windowLine(missing::Kind::AdmServerFolder, folderAdmServerDest.nativePath()), true)
        || !verifieDossier(m_instanceFolder, QStringLiteral("admClient"),
                           missing::windowLine(missing::Kind::AdmClientFolder, code), true))
        return;
    m_admClient = openLayoutFolder(folderAdmClientDest.nativePath());
    if (resultat != 1
        || !verifieDossier(m_admClient, QStringLiteral("js"), missing::windowLine(missing::Kind::JsFolder, code), true))
        return;
    // A missing shared folder is copied from the source later.
    m_sharedAbsent = !verifieDossier(m_instanceFolder, QStringLiteral("shared"),
                                     QStringLiteral("Shared de ") + code + QStringLiteral(" inexistant."), false);
    // m_sharedAbsent is also true when a link or a file stands at shared, but resultat is then 2
    // and nothing gets copied.
    if (resultat == 1)
        verifieDossier(m_instanceFolder, QStringLiteral("custServer"), missing::windowLine(missing::Kind::CustServerFolder, code),
                       true);
}

void threadMaint::supprimeRestesMisDeCote()
{
    for (const QString &entry : m_exchange.setAside()) {
        const QString path = folderApp.child(entry).nativePath();
        if (simulation) {
            simule(QStringLiteral("suppression de ") + path + QStringLiteral(" (") + tailleArbre(m_instanceFolder.measure(entry))
                   + QLatin1Char(')'));
        } else if (const int error = m_exchange.removeSetAside(entry); error == 0) {
            report(folderAppStr + QStringLiteral(" : restes mis de côté supprimés (") + path + QStringLiteral(")."));
        } else {
            // Counted but not fatal: what was set aside has a name of its own and does not stand
            // in the way of a new exchange.
            ++etapesEnEchec;
            report(folderAppStr + QStringLiteral(" : restes mis de côté impossibles à supprimer (") + path + QStringLiteral(" : ")
                   + systemMessage(error) + QStringLiteral(") ; nouvel essai au prochain déploiement."));
        }
    }
}

void threadMaint::repriseDeploiement()
{
    supprimeRestesMisDeCote();
    if (!m_exchange.leftovers())
        return;
    const QString &code = folderAppStr;
    if (simulation) {
        simule(QStringLiteral("restes d'un déploiement interrompu, repris puis supprimés"));
        return;
    }
    const deploy::ProgramExchange::Resumed resumed = m_exchange.resume();
    if (resumed.error != 0) {
        fail(code + QStringLiteral(" : déploiement interrompu impossible à terminer (") + systemMessage(resumed.error)
             + QStringLiteral(") ; instance laissée telle quelle."));
        return;
    }
    if (resumed.completed)
        report(code + QStringLiteral(" : déploiement interrompu trouvé, mise en place de la version préparée terminée."));
    const deploy::ProgramExchange::Cleaned &cleaned = resumed.cleaned;
    // A leftover that could not even be renamed still holds a name the exchange needs, so the run
    // fails here instead of preparing a version over it. One that was set aside only counts as a
    // failed step.
    if (cleaned.stuck != 0) {
        fail(code + QStringLiteral(" : restes d'un déploiement interrompu impossibles à supprimer (")
             + systemMessage(cleaned.stuck) + QStringLiteral(") ; instance laissée telle quelle."));
    } else if (!cleaned.asides.isEmpty()) {
        ++etapesEnEchec;
        report(code + QStringLiteral(" : restes d'un déploiement interrompu impossibles à supprimer (")
               + systemMessage(cleaned.error) + QStringLiteral(") ; mis de côté sous ") + cheminsMisDeCote(cleaned.asides)
               + QStringLiteral(", le prochain déploiement les supprimera."));
    } else if (!resumed.completed) {
        // Said only when no exchange was completed, since the line above has otherwise told the
        // outcome already.
        report(code + QStringLiteral(" : restes d'un déploiement interrompu supprimés."));
    }
}

QString threadMaint::cheminsMisDeCote(const QStringList &asides) const
{
    QStringList paths;
    for (const QString &aside : asides)
        paths << folderApp.child(aside).nativePath();
    return paths.join(QStringLiteral(", "));
}

QString threadMaint::copieNonFaite(deploy::Program program) const
{
    return QStringLiteral("copie : ") + QLatin1String(dossier(program).copie) + QLatin1Char(' ') + folderAppStr
           + QStringLiteral(" non faite.");
}

void threadMaint::preparerVersion()
{
    if (resultat != 1 || simulation)
        return;
    // Stopped at a safe point by a signal: the services still run, the instance is untouched.
    const deploy::ProgramExchange::Preparation prepared
        = m_exchange.prepare(m_source, m_sourceAdmClient, m_sharedAbsent, [this] { return arretDemande(); });
    // A copy cut by a signal is no failure, and resultat stays 1 for deploieInstance to give the
    // instance up. ECANCELED without an interruption is reported like any other failed copy.
    if (prepared.error == 0 || (prepared.failedCopy && prepared.error == ECANCELED && interrompu()))
        return;
    // An error without failedCopy means that the copies were whole and the final rename failed, so
    // the line names no program folder but gives the system's message.
    if (prepared.failedCopy)
        fail(copieNonFaite(*prepared.failedCopy));
    else
        fail(folderAppStr + QStringLiteral(" : copie préparée impossible à mettre en place (") + systemMessage(prepared.error)
             + QStringLiteral(")."));
}

void threadMaint::nettoieAncien()
{
    if (simulation)
        return;
    const deploy::ProgramExchange::Cleaned cleaned = m_exchange.clean();
    if (cleaned.error == 0)
        return;
    // The new version is already in place, so an old folder that resists removal raises the count
    // but leaves resultat at 1, and the next instance is still deployed.
    ++etapesEnEchec;
    // asides is empty when the rename aside failed too; the line then gives no path.
    report(folderAppStr + QStringLiteral(" : anciens dossiers impossibles à supprimer (") + systemMessage(cleaned.error)
           + (cleaned.asides.isEmpty()
                  ? QStringLiteral(") ; ")
                  : QStringLiteral(") ; mis de côté sous ") + cheminsMisDeCote(cleaned.asides) + QStringLiteral(", "))
           + QStringLiteral("le prochain déploiement les supprimera."));
}

// False covers both a failed run and a simulation, and the caller makes no step in either case.
// The line comes through a function because building it may measure a whole folder tree, which
// only a simulation needs.
bool threadMaint::etape(const std::function<QString()> &simulated, bool waits)
{
    if (resultat != 1)
        return false;
    if (simulation) {
        simule(simulated());
        return false;
    }
    if (waits)
        sleep(kStepWaitMs);
    return true;
}

// The service is noted only when the stop command succeeded, so that abandonne restarts what this
// run stopped and not a service that was already down.
void threadMaint::arreteService(const QString &service)
{
    // No service is stopped once a signal came, during the wait too.
    if (resultat != 1 || arretDemande() || !etape([&service] { return QStringLiteral("net stop ") + service; }, true)
        || arretDemande())
        return;
    // A stop that fails is no failed step: a service still running keeps its folders busy, and
    // the exchange that follows says so. A service already stopped is what the step wants.
    if (div::executeCommande(service, QStringLiteral("net stop")))
        noteArret(service);
}

void threadMaint::serviceStop() { arreteService(appStr); }

void threadMaint::serviceWebStop() { arreteService(webStr); }

// In a simulation the steps leave resultat at 1, so both loops run through and list each folder.
bool threadMaint::echangeDossiers()
{
    for (const deploy::Program program : deploy::ProgramExchange::kRetired) {
        supprimeDossier(program);
        if (resultat == 2)
            return false;
    }
    for (const deploy::Program program : deploy::ProgramExchange::kInstalled) {
        copieDossier(program);
        if (resultat == 2)
            return false;
    }
    return true;
}

void threadMaint::supprimeDossier(deploy::Program program)
{
    const Dossier &d = dossier(program);
    const QString name = deploy::programName(program);
    // Used only to measure the folder for the simulated line; retire works out the place from
    // program by itself.
    const platform::SafeFolder &parent = program == deploy::Program::Js ? m_admClient : m_instanceFolder;
    const auto simulated = [&] {
        return QStringLiteral("suppression de ") + (this->*d.dest).nativePath() + QStringLiteral(" (")
               + tailleArbre(parent.measure(name)) + QLatin1Char(')');
    };
    if (!etape(simulated, true))
        return;
    const QString prefix = QLatin1String(d.supprime) + QStringLiteral(" de ") + folderAppStr;
    int r = m_exchange.retire(program);
    // For admServer in c0001, a first failure waits 1000 ms, reports "AdmServer de c0001 non
    // supprimé. 2EME ESSAI " and retires again, and so on up to 4EME. The other folders have no
    // retries, so their first error is final.
    for (const Retry &retry : d.essais) {
        if (r == 0)
            break;
        sleep(retry.waitMs);
        report(prefix + QStringLiteral(" non supprimé. ") + QLatin1String(retry.essai) + QStringLiteral(" ESSAI "));
        r = m_exchange.retire(program);
    }
    if (r == 0)
        report(prefix + QStringLiteral(" supprimé. OK. "));
    else
        fail(prefix + QStringLiteral(" non supprimé. ") + (d.essais.empty() ? QString() : QStringLiteral("TERMINE. ")));
}

void threadMaint::copieDossier(deploy::Program program)
{
    if (program == deploy::Program::Shared && !m_sharedAbsent)
        return; // an instance's own shared files are never replaced
    const Dossier &d = dossier(program);
    const QString name = deploy::programName(program);
    // Used only to measure the source for the simulated line. The real step renames the copy that
    // prepare made and does not read the source again.
    const platform::SafeFolder &from = program == deploy::Program::Js ? m_sourceAdmClient : m_source;
    const auto simulated = [&] {
        return QStringLiteral("copie de ") + (this->*d.source).nativePath() + QStringLiteral(" vers ")
               + (this->*d.dest).nativePath() + QStringLiteral(" (") + tailleArbre(from.measure(name)) + QLatin1Char(')');
    };
    if (!etape(simulated, d.attenteCopie))
        return;
    const int error = m_exchange.install(program);
    if (program == deploy::Program::Shared && error == EEXIST)
        return; // made meanwhile by someone else: kept
    if (error == 0)
        report(QStringLiteral("copie : ") + QLatin1String(d.copie) + QLatin1Char(' ') + folderAppStr
               + QLatin1String(d.copieFaite));
    else
        fail(copieNonFaite(program));
}

void threadMaint::serviceStart()
{
    if (etape([this] { return QStringLiteral("net start ") + appStr; }, true))
        commande(appStr, QStringLiteral("net start"));
}

void threadMaint::serviceWebStart()
{
    // The simulated line states the condition without reading the setting; the real step leaves
    // the decision to startWebServicePerSetting. abandonne differs: it restarts a web service this
    // run stopped without asking for the setting.
    const auto simulated
        = [this] { return QStringLiteral("net start ") + webStr + QStringLiteral(" si reglageMagasin.servWeb vaut 1"); };
    if (etape(simulated, true))
        startWebServicePerSetting();
}

} // namespace tolvan
