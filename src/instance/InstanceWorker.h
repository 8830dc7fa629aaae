#pragma once
#include "platform/FileRef.h"
#include "platform/Interrupt.h"
#include "platform/SafeFolder.h"
#include "platform/WorkerThread.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tolvan {

// Base of the workers that act on one instance at a time (deployment, services, upgrade):
// the run state and the names and paths that definitDossiers fills for each instance.
//
// After a signal (SIGINT, SIGTERM, SIGHUP) a run obeys at its safe points: it starts no new work
// (no new instance, no service stop, no copy, no commit), finishes what cannot be left half done,
// starts again the services of the instance under way that it stopped, and ends; the command
// line then says where it stopped (ligneInterruption) and exits with 128 + the signal's number.
class InstanceWorker : public platform::WorkerThread {
public:
    std::int64_t resultat = 1;
    // Steps that failed without stopping the run (a command that failed twice, a page not
    // written, a web service left stopped): the command line exits 3 when there are some.
    std::int64_t etapesEnEchec = 0;
    // With simulation set, a run only says, instance by instance, what it would do: it changes
    // nothing, runs no command and takes no lock.
    bool simulation = false;
    QString appStr;
    QString webStr;
    QString folderAppStr;
    platform::FileRef folderApp;
    platform::FileRef fichierDatabase;

    // Names and paths of instance n; a missing instance folder or database sets resultat to 2
    // with its " nil." line. An instance folder or database reached through a link is refused
    // with its line. Then the instance's maintenance lock is taken in the lock folder (made when
    // missing, reached without a link like every folder of the layout), held until the next
    // instance or the end of the run; an instance locked by another run is left alone with its
    // line, and resultat becomes 2.
    virtual void definitDossiers(std::int64_t n);

    // True when the last definitDossiers found the instance locked by another run, or refused
    // one of its paths: nothing may be done on it, not even the steps that run whatever resultat.
    [[nodiscard]] bool instanceRefusee() const { return m_refusee; }

    // The instances of the range gone through so far, for a progress line; read from any thread.
    [[nodiscard]] std::int64_t instancesFaites() const { return m_instancesFaites.load(std::memory_order_relaxed); }

    // How the instances gone through so far ended, for the run's recap: handled without a failure,
    // failed (the instance refused, a step that stopped the run or failed without stopping it), or
    // left alone because another run held its lock. Read once the run has ended.
    struct Bilan {
        std::int64_t reussies = 0;
        std::int64_t enEchec = 0;
        std::int64_t laissees = 0;
    };
    [[nodiscard]] Bilan bilan() const { return m_bilan; }

    // True once the run stopped early, at a safe point, because a signal asked it to.
    [[nodiscard]] bool interrompu() const { return m_interrompu.load(); }
    // The last line of an interrupted run: where it stopped (interruption::ligneFin).
    [[nodiscard]] QString ligneInterruption() const;
    // The services of the instance under way that the run stopped and has not started again, in
    // the order it stopped them; read from any thread.
    [[nodiscard]] QStringList servicesArretes() const;
    // For a process that the interruption ends while the run is stuck in a call: while the guard
    // lives, `dire` gets the line naming what the run leaves stopped (interruption::ligneCoupure)
    // before the process ends.
    [[nodiscard]] platform::interrupt::Cleanup surCoupure(std::function<void(const QString &line)> dire) const;

protected:
    static void report(const QString &line);
    // A line of a simulation: "cNNNN : " and what the run would do.
    void simule(const QString &what) const;
    // What a simulation says of a tree it would copy or remove: "120 fichiers, 8 dossiers, 12,0 Mo",
    // or, when part of it could not be read, "au moins 120 fichiers, 8 dossiers, 12,0 Mo ; taille
    // incomplète : Permission denied".
    [[nodiscard]] static QString tailleArbre(const platform::SafeFolder::Size &size);
    // The simulation's line of the lock the run would take.
    void simuleVerrou() const;
    // A service command of a step: its failure (twice) is counted in etapesEnEchec. A "net stop"
    // that succeeds notes the service as stopped by the run, a "net start" that succeeds as
    // started again. True when it succeeded.
    bool commande(const QString &name, const QString &verb);
    // Reads reglageMagasin.servWeb from the instance database in one transaction (a database
    // error sets resultat to 2) and starts the web service only when it is 1. A database that
    // cannot be opened is said in a line, counted as a failed step; the web service then stays
    // stopped.
    void startWebServicePerSetting();
    // Refuses the instance (its line, resultat 2) when path cannot be reached as a folder
    // without a link; the folder otherwise.
    platform::SafeFolder openLayoutFolder(const QString &path);
    void releaseLock() { m_verrou = {}; }
    // Counts one more instance gone through, at the end of its turn in the run's loop, and how it
    // ended when definitDossiers began it.
    void instanceFaite();
    void afterRun() override { releaseLock(); }

    // The range the run goes through, in ascending order, for the lines of an interrupted run.
    void plage(std::int64_t premiere, std::int64_t derniere);
    // A safe point: true once a signal asked the run to stop (the run then counts as interrupted
    // and starts nothing new).
    [[nodiscard]] bool arretDemande();
    // What the run did to the services of the instance under way.
    void noteArret(const QString &service);
    void noteRelance(const QString &service);
    // The instance was handled to its end: its services are as the run meant to leave them.
    void oublieArretes();
    // Starts again, in the order it stopped them, the services that the run stopped on the
    // instance under way, each through start (which notes it started again when it succeeds).
    void relanceArretes(const std::function<void(const QString &service)> &start);

    platform::SafeFolder m_instanceFolder; // the instance folder, reached without a link
    bool m_refusee = false;

private:
    // Refuses the current instance: its line, resultat 2, nothing more done on it.
    void refuse(const QString &line);
    // Takes the instance's lock, or refuses the instance.
    void prendVerrou();
    // In a simulation: refuses the instance that a run under way holds, takes nothing.
    void regardeVerrou();

    platform::SafeFolder::Lock m_verrou;
    std::atomic<std::int64_t> m_instancesFaites{0};
    // The instance under way, from definitDossiers to instanceFaite: begun with resultat 1, its
    // lock held by another run, the failed steps counted before it.
    bool m_commencee = false;
    bool m_verrouillee = false;
    std::int64_t m_echecsAvant = 0;
    Bilan m_bilan;
    std::atomic<bool> m_interrompu{false};
    mutable std::mutex m_etatMutex; // what the watcher of the interruption reads from its own thread
    std::int64_t m_premiere = 0;
    std::int64_t m_derniere = 0;
    QStringList m_arretes;
};

} // namespace tolvan
