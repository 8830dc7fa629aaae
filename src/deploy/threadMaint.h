#pragma once
#include "deploy/ProgramExchange.h"
#include "instance/InstanceWorker.h"

#include <cstdint>
#include <functional>

namespace tolvan {

// The deployment worker: for each instance of the range, stops its two services, replaces
// admServer, admClient\js and custServer (and shared when missing) with those of the source
// tree in the working directory, and starts the services again. Stops at the first failure.
//
// The new version is first copied beside the instance's folders while the services still run;
// the deletions and copies of the steps are then renames, and the old folders are removed once
// the services run again (deploy::ProgramExchange). A run killed at any point leaves these
// folders behind; the next run on the instance finishes an interrupted exchange, removes what is
// left and deploys as usual.
//
// After a signal the run obeys at its safe points. Before the exchange (during the copy, between
// the two stops) it stops the instance no further: it removes the copy, starts again the
// services it stopped, and the instance stays as it was. Once the exchange has begun it is
// finished, and the instance deployed to its end (services started, old folders removed). No
// later instance is begun.
class threadMaint : public InstanceWorker {
public:
    threadMaint(std::int64_t appDebut, std::int64_t appFin);

    std::int64_t appDebut;
    std::int64_t appFin;
    platform::FileRef folderAdmServerDest;
    platform::FileRef folderJSdest;
    platform::FileRef folderAdmServerSource;
    platform::FileRef folderJSsource;
    platform::FileRef folderAdmClientDest;
    platform::FileRef folderSharedSource;
    platform::FileRef folderSharedDest;
    platform::FileRef folderCustServerDest;
    platform::FileRef folderCustServerSource;

    void definitDossiers(std::int64_t n) override;
    void definitDossiersSource();
    // Copies the new version beside the instance's folders, services still running.
    void preparerVersion();
    // Removes the old folders and what is left of the copy, once the services run again.
    void nettoieAncien();

    void serviceStop();
    void serviceWebStop();
    // The exchange of the program folders, services stopped: each old folder aside, then each new
    // one in its place, one step each. False when a step failed (resultat 2).
    bool echangeDossiers();
    void serviceStart();
    void serviceWebStart();

protected:
    void Run() override;

private:
    void fail(const QString &line);
    // The deployment of the current instance, from the copy to the removal of the old folders.
    // False when the run ends there: a failed step, or an interruption before the exchange.
    bool deploieInstance();
    // An instance left before its exchange began: as it was, its services running again, the
    // copy of the new version removed.
    void abandonne();
    // Finishes the exchange of a run killed half-way and removes what a killed run left.
    void repriseDeploiement();
    // What earlier runs set aside goes first; what still cannot go stays aside, and the
    // deployment goes on.
    void supprimeRestesMisDeCote();
    // One step of the deployment on the current instance: nothing once the run failed; in a
    // simulation only said (simulated is asked for the line then); otherwise run after its wait
    // when it has one. True when the caller is to make the step.
    bool etape(const std::function<QString()> &simulated, bool waits);
    void arreteService(const QString &service);
    void supprimeDossier(deploy::Program program);
    void copieDossier(deploy::Program program);
    // The paths of what ProgramExchange set aside, for a line.
    [[nodiscard]] QString cheminsMisDeCote(const QStringList &asides) const;
    // The line of a copy of the new version that failed.
    [[nodiscard]] QString copieNonFaite(deploy::Program program) const;
    // Checks one folder of the instance's layout; false (with its line) when missing or refused.
    bool verifieDossier(const platform::SafeFolder &parent, const QString &name, const QString &missingLine, bool required);

    platform::SafeFolder m_source;
    platform::SafeFolder m_sourceAdmClient;
    platform::SafeFolder m_admClient;
    bool m_sharedAbsent = false;
    deploy::ProgramExchange m_exchange{m_instanceFolder};
};

} // namespace tolvan
