#include "deploy/threadMaint.h"

#include "app/App.h"
#include "common/SqliteConnection.h"
#include "common/cData.h"
#include "common/div.h"

#include <QDir>
#include <array>

namespace tolvan {
namespace {
constexpr int kStepWaitMs = 300;

// The waits and lines of the three retries of the admServer deletion.
struct Retry {
    int waitMs;
    const char *essai;
};
constexpr std::array<Retry, 3> kAdmServerRetries{{{1000, "2EME"}, {1000, "3EME"}, {2000, "4EME"}}};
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
    definitDossiersSource();
    if (appDebut > appFin)
        return;
    for (std::int64_t n = appDebut;; ++n) {
        if (resultat == 1) {
            definitDossiers(n);
            if (resultat == 1 && div::verifAppAtraiter(n)) {
                serviceStop();
                serviceWebStop();
                using Step = void (threadMaint::*)();
                static constexpr std::array<Step, 7> kFolderSteps{
                    &threadMaint::supprimeAdmServer, &threadMaint::supprimeJS, &threadMaint::supprimeCustServer,
                    &threadMaint::copieAdmServer,    &threadMaint::copieJS,    &threadMaint::copieShared,
                    &threadMaint::copieCustServer};
                for (const Step step : kFolderSteps) {
                    (this->*step)();
                    if (resultat == 2)
                        return; // the instance is left half-done: no later step, no later instance
                }
                serviceStart();
                serviceWebStart();
            }
            // Appended like every other line: replacing the text would drop lines not yet shown.
            if (resultat == 1)
                report(QStringLiteral(" resultat ") + appStr + QLatin1Char(' ') + webStr + QLatin1Char(' ')
                       + QString::number(resultat));
        }
        yield();
        if (n == appFin)
            break;
    }
}

void threadMaint::definitDossiersSource()
{
    if (resultat != 1)
        return;
    const platform::FileRef source(QDir::currentPath() + QStringLiteral("/source"));
    folderAdmServerSource = source.child(QStringLiteral("admServer"));
    folderJSsource = source.child(QStringLiteral("admClient")).child(QStringLiteral("js"));
    folderSharedSource = source.child(QStringLiteral("shared"));
    folderCustServerSource = source.child(QStringLiteral("custServer"));
    if (!folderAdmServerSource.exists())
        fail(QStringLiteral("AdmServer source nil."));
    if (!folderJSsource.exists())
        fail(QStringLiteral("JS source nil."));
    if (!folderSharedSource.exists())
        fail(QStringLiteral("Shared source nil."));
    if (!folderCustServerSource.exists())
        fail(QStringLiteral("CustServer source nil."));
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
    const QString &code = folderAppStr;
    if (!folderAdmServerDest.exists())
        fail(QStringLiteral("definitdossiers: AdmServer ") + folderAdmServerDest.nativePath() + QStringLiteral(" nil."));
    else if (!folderAdmClientDest.exists())
        fail(QStringLiteral("AdmClient de ") + code + QStringLiteral(" nil."));
    else if (!folderJSdest.exists())
        fail(QStringLiteral("JS de ") + code + QStringLiteral(" nil."));
    if (resultat == 1 && !folderSharedDest.exists())
        report(QStringLiteral("Shared de ") + code + QStringLiteral(" inexistant.")); // copied from the source later
    if (resultat == 1 && !folderCustServerDest.exists())
        fail(QStringLiteral("CustServer de ") + code + QStringLiteral(" nil."));
}

void threadMaint::serviceStop()
{
    if (resultat != 1)
        return;
    sleep(kStepWaitMs);
    div::executeCommande(appStr, QStringLiteral("net stop"));
}

void threadMaint::serviceWebStop()
{
    if (resultat != 1)
        return;
    sleep(kStepWaitMs);
    div::executeCommande(webStr, QStringLiteral("net stop"));
}

void threadMaint::supprimeAdmServer()
{
    if (resultat != 1)
        return;
    const QString prefix = QStringLiteral("AdmServer de ") + folderAppStr;
    sleep(kStepWaitMs);
    std::int64_t r = div::DeleteEntireFolder(folderAdmServerDest, false);
    for (const Retry &retry : kAdmServerRetries) {
        if (r == 0)
            break;
        sleep(retry.waitMs);
        report(prefix + QStringLiteral(" non supprimé. ") + QLatin1String(retry.essai) + QStringLiteral(" ESSAI "));
        r = div::DeleteEntireFolder(folderAdmServerDest, false);
    }
    if (r != 0)
        fail(prefix + QStringLiteral(" non supprimé. TERMINE. "));
    else
        report(prefix + QStringLiteral(" supprimé. OK. "));
}

namespace {
// One deletion without retry: true when the folder is gone.
bool deleteFolder(const platform::FileRef &folder) { return div::DeleteEntireFolder(folder, false) == 0; }
} // namespace

void threadMaint::supprimeJS()
{
    if (resultat != 1)
        return;
    sleep(kStepWaitMs);
    if (deleteFolder(folderJSdest))
        report(QStringLiteral("JS de ") + folderAppStr + QStringLiteral(" supprimé. OK. "));
    else
        fail(QStringLiteral("JS de ") + folderAppStr + QStringLiteral(" non supprimé. "));
}

void threadMaint::supprimeCustServer()
{
    if (resultat != 1)
        return;
    sleep(kStepWaitMs);
    if (deleteFolder(folderCustServerDest))
        report(QStringLiteral("custServer de ") + folderAppStr + QStringLiteral(" supprimé. OK. "));
    else
        fail(QStringLiteral("custServer de ") + folderAppStr + QStringLiteral(" non supprimé. "));
}

void threadMaint::copieAdmServer()
{
    if (resultat != 1)
        return;
    sleep(kStepWaitMs);
    if (div::copyFileOrFolder(folderAdmServerSource, folderApp))
        report(QStringLiteral("copie : serverAdm ") + folderAppStr + QStringLiteral(" faite. OK. "));
    else
        fail(QStringLiteral("copie : serverAdm ") + folderAppStr + QStringLiteral(" non faite."));
}

void threadMaint::copieJS()
{
    if (resultat != 1)
        return;
    sleep(kStepWaitMs);
    if (div::copyFileOrFolder(folderJSsource, folderAdmClientDest))
        report(QStringLiteral("copie : JS ") + folderAppStr + QStringLiteral(" faite. OK. "));
    else
        fail(QStringLiteral("copie : JS ") + folderAppStr + QStringLiteral(" non faite."));
}

void threadMaint::copieShared()
{
    if (resultat != 1 || folderSharedDest.exists())
        return; // an instance's own shared files are never replaced
    if (div::copyFileOrFolder(folderSharedSource, folderApp))
        report(QStringLiteral("copie : SHARED ") + folderAppStr + QStringLiteral(" OK."));
    else
        fail(QStringLiteral("copie : SHARED ") + folderAppStr + QStringLiteral(" non faite."));
}

void threadMaint::copieCustServer()
{
    if (resultat != 1)
        return;
    if (div::copyFileOrFolder(folderCustServerSource, folderApp))
        report(QStringLiteral("copie : serverCust ") + folderAppStr + QStringLiteral(" faite. OK. "));
    else
        fail(QStringLiteral("copie : serverCust ") + folderAppStr + QStringLiteral(" non faite."));
}

void threadMaint::serviceStart()
{
    if (resultat != 1)
        return;
    sleep(kStepWaitMs);
    div::executeCommande(appStr, QStringLiteral("net start"));
}

void threadMaint::serviceWebStart()
{
    if (resultat != 1)
        return;
    sleep(kStepWaitMs);
    startWebServicePerSetting();
}

} // namespace tolvan
