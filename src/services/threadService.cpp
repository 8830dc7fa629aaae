#include "services/threadService.h"

#include "common/SqliteConnection.h"
#include "common/cData.h"
#include "common/div.h"

#include <QStringList>
#include <vector>

namespace tolvan {
namespace {

// The service manager is given this long after one command before the next is sent to it: a
// service that is stopping or starting settles meanwhile.
constexpr int kServiceSettleMs = 300;
// The stop and the start of a restart follow each other more closely.
constexpr int kRestartSettleMs = 100;

using Step = void (*)(threadService &, std::int64_t n);

struct Action {
    const char *name;
    std::vector<Step> steps;
};

// The actions in lookup order; the first name that matches (case ignored) wins.
const std::vector<Action> &actionTable()
{
    static const std::vector<Action> table{
        {"creer",
         {[](threadService &w, std::int64_t n) { w.serviceCree(n); },
          [](threadService &w, std::int64_t n) { w.serviceWebCree(n); }, [](threadService &w, std::int64_t) { w.serviceStart(); },
          [](threadService &w, std::int64_t) { w.serviceWebStart(); }}},
        {"creerWeb",
         {[](threadService &w, std::int64_t n) { w.serviceWebCree(n); },
          [](threadService &w, std::int64_t) { w.serviceWebStart(); }}},
        {"supprimer",
         {[](threadService &w, std::int64_t) { w.serviceStop(); }, [](threadService &w, std::int64_t) { w.serviceWebStop(); },
          [](threadService &w, std::int64_t n) { w.serviceSup(n); },
          [](threadService &w, std::int64_t n) { w.serviceWebSup(n); }}},
        {"supprimerWeb",
         {[](threadService &w, std::int64_t) { w.serviceWebStop(); },
          [](threadService &w, std::int64_t n) { w.serviceWebSup(n); }}},
        {"stop",
         {[](threadService &w, std::int64_t) { w.serviceStop(); }, [](threadService &w, std::int64_t) { w.serviceWebStop(); }}},
        {"stopWeb", {[](threadService &w, std::int64_t) { w.serviceWebStop(); }}},
        {"lance",
         {[](threadService &w, std::int64_t) { w.serviceStart(); }, [](threadService &w, std::int64_t) { w.serviceWebStart(); }}},
        {"lanceWeb", {[](threadService &w, std::int64_t) { w.serviceWebStart(); }}},
        {"redemAdm", {[](threadService &w, std::int64_t) { w.serviceAdmRedemarre(); }}},
        {"redemWeb", {[](threadService &w, std::int64_t) { w.serviceWebRedemarre(); }}},
        {"redemAdmWeb",
         {[](threadService &w, std::int64_t) { w.serviceAdmRedemarre(); },
          [](threadService &w, std::int64_t) { w.serviceWebRedemarre(); }}},
        {"supprSauv", {[](threadService &w, std::int64_t) { w.supAnciennesSauvegardes(); }}},
        {"majPageRetour", {[](threadService &w, std::int64_t n) { w.creeFichierRetour1(n); }}},
        {"SupAncienDb",
         {[](threadService &w, std::int64_t) { w.supAncienDb(); }, [](threadService &w, std::int64_t) { w.supAncienBackup(); },
          [](threadService &w, std::int64_t) { w.supAncienEnvoi(); }}},
        {"remplaceP12", {}}, // recognised, and nothing is done
    };
    return table;
}

const Action *findAction(const QString &name)
{
    for (const Action &a : actionTable())
        if (name.compare(QLatin1String(a.name), Qt::CaseInsensitive) == 0)
            return &a;
    return nullptr;
}

} // namespace

threadService::threadService(std::int64_t appDebut, std::int64_t appFin, QString action)
    : appDebut(appDebut), appFin(appFin), action(std::move(action))
{
}

bool threadService::actionConnue(const QString &name) { return findAction(name) != nullptr; }

QStringList threadService::actionsConnues()
{
    QStringList names;
    for (const Action &a : actionTable())
        names.append(QLatin1String(a.name));
    return names;
}

void threadService::definitDossiers(std::int64_t n)
{
    if (resultat != 1)
        return;
    numAppEncours = n;
    InstanceWorker::definitDossiers(n);
    if (simulation)
        simuleVerrou();
}

void threadService::Run()
{
    resultat = 1;
    plage(appDebut, appFin);
    for (std::int64_t n = appDebut; n <= appFin; ++n) {
        if (arretDemande())
            return; // no new instance
        if (resultat == 1) {
            definitDossiers(n);
            // Nothing is done on an instance locked by another run or reached through a link.
            if (!instanceRefusee() && !appliqueAction(n))
                return;
        }
        instanceFaite();
        yield();
    }
}

bool threadService::appliqueAction(std::int64_t n)
{
    const Action *a = findAction(action);
    if (a == nullptr)
        return true;
    m_engagee = false;
    for (const Step step : a->steps) {
        if (!m_engagee && arretDemande()) {
            // Left as it was: what the run stopped on it runs again.
            if (!simulation)
                relanceArretes([this](const QString &service) {
                    attendServiceStable();
                    commande(service, QStringLiteral("net start"));
                });
            return false;
        }
        step(*this, n);
    }
    oublieArretes();
    return true;
}

bool threadService::sansNouvelArret() { return !m_engagee && arretDemande(); }

// One command once the service manager has settled. Starts are filtered; stops and removals are
// not, so an instance left out of starts can still be stopped.
bool threadService::commandeSimple(const QString &service, const QString &verbe, bool filtre)
{
    if (resultat != 1 || (filtre && !div::verifAppAtraiter(numAppEncours)))
        return false;
    if (simulation) {
        simule(verbe + QLatin1Char(' ') + service);
        return true;
    }
    attendServiceStable();
    if (sansNouvelArret())
        return false; // a signal came during the wait: the step is not begun
    commande(service, verbe);
    return true;
}

bool threadService::commandeComplete(const QString &line)
{
    if (resultat != 1)
        return false;
    if (simulation) {
        simule(line);
        return true;
    }
    attendServiceStable();
    if (sansNouvelArret())
        return false;
    if (!div::executeCommande2(line))
        ++etapesEnEchec;
    return true;
}

bool threadService::commandeRedemarrage(const QString &service, const QString &verbe)
{
    if (simulation) {
        simule(verbe + QLatin1Char(' ') + service);
        return true;
    }
    attendRedemarrage();
    // A restart not begun is left; one begun (its service stopped) goes on to the start.
    if (verbe == QLatin1String("net stop") && sansNouvelArret())
        return false;
    commande(service, verbe);
    return true;
}

void threadService::attendServiceStable() { sleep(kServiceSettleMs); }

void threadService::attendRedemarrage() { sleep(kRestartSettleMs); }

void threadService::serviceStart() { commandeSimple(appStr, QStringLiteral("net start"), true); }
void threadService::serviceStop() { commandeSimple(appStr, QStringLiteral("net stop"), false); }
void threadService::serviceWebStart() { commandeSimple(webStr, QStringLiteral("net start"), true); }
void threadService::serviceWebStop() { commandeSimple(webStr, QStringLiteral("net stop"), false); }

void threadService::serviceAdmRedemarre()
{
    if (resultat != 1 || !div::verifAppAtraiter(numAppEncours))
        return;
    if (commandeRedemarrage(appStr, QStringLiteral("net stop")))
        commandeRedemarrage(appStr, QStringLiteral("net start"));
}

// The web server comes back only when the instance's setting reglageMagasin.servWeb is 1.
void threadService::serviceWebRedemarre()
{
    if (resultat != 1 || !div::verifAppAtraiter(numAppEncours))
        return;
    if (!commandeRedemarrage(webStr, QStringLiteral("net stop")))
        return;
    if (simulation) {
        simule(QStringLiteral("net start ") + webStr + QStringLiteral(" si reglageMagasin.servWeb vaut 1"));
        return;
    }
    attendRedemarrage();
    startWebServicePerSetting();
}

} // namespace tolvan
