#pragma once
#include "common/SqliteConnection.h"
#include "instance/InstanceWorker.h"
#include "upgrade/CustomerBalances.h"
#include "upgrade/YieldPoint.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tolvan {

// Applies one upgrade step to one instance's database, with the instance's two services
// stopped around it. Each step is one immediate transaction: all of it or nothing, with a copy
// of the database made just before it (see DatabaseBackup.h).
//   1 MAJ               adds client.echeance and client.numCompte, then fills numCompte
//   2 MAJnumCompte      fills client.numCompte from the customer's account
//   3 MAJsoldesClients  recomputes every customer account's balance from the journal
//   4 MAJuuid           gives a UUID to every named customer outside the bin that has none
// Any other step number only stops and starts the services.
//
// Steps read their rows as they go or keep only the ids, and the step's connection keeps a
// bounded page cache, so memory does not grow with the database. A step's statements are
// stopped once it has run for dureeMaxEtape (a trigger of the database could otherwise hold it,
// the services stopped, for ever): the step then fails and is rolled back like any other.
//
// A signal (SIGINT, SIGTERM, SIGHUP) stops no more services, abandons the copy under way (its
// file removed), stops the step's statement under way at the same points as the time limit and
// commits nothing: the step is rolled back, the services that the run stopped are started again,
// and the run ends with its last line. A step already committed stays.
class threadSpecial : public InstanceWorker {
public:
    threadSpecial(std::int64_t numApp, std::int64_t numAction);

    std::int64_t numApp;
    std::int64_t numAction;

    bool sauvegarde = true;                                   // copy the database before the step (tolvanctl --no-backup: false)
    std::chrono::milliseconds dureeMaxEtape = kDureeMaxEtape; // tolvanctl --step-timeout
    bool etapeNonExecutee = false;                            // the database could not be opened or copied: the step did not run
    int commandesEnEchec = 0;                                 // service commands that ended with a status other than 0
    QString sauvegardeFaite;                                  // the copy made before the step (native path)

    // The step's name (MAJ, MAJnumCompte, MAJsoldesClients, MAJuuid); empty for another number.
    [[nodiscard]] static QString nomEtape(std::int64_t numAction);

    void serviceAdmStop();
    void serviceWebStop();
    void serviceAdmStart();
    void serviceWebStart();

    void MAJ();
    void MAJnumCompte();
    void MAJsoldesClients();
    void MAJuuid();

    static constexpr int kServiceWaitMs = 1000;
    static constexpr std::chrono::milliseconds kDureeMaxEtape{std::chrono::seconds(1800)};
    // Page cache of a step's connection, in KiB: what a step over a million customers may hold.
    static constexpr int kStepCacheKiB = 16384;

protected:
    void Run() override;

private:
    void serviceCommand(const QString &verb, const QString &service, const QString &line, bool waitBefore);
    // Opens the database, runs work inside one immediate transaction, ends it and reports a
    // roll-back. Nothing when the run has already failed.
    void inTransaction(std::int64_t step, const QString &name, const std::function<void(SqliteConnection &)> &work);
    void fillNumCompte(SqliteConnection &db, bool addColumns);
    // Reads the first column of every row of a query as an id; false on a database error.
    [[nodiscard]] bool readIds(SqliteConnection &db, const QString &query, std::vector<std::int64_t> &ids);

    // The balance of one account from its totals; nothing, with the step failed, when it cannot
    // be had (a sum or the difference past the 64-bit limits, a failing sum query).
    [[nodiscard]] std::optional<std::int64_t> soldeCompte(std::int64_t idCompte, const upgrade::CustomerBalances::Totals &totals,
                                                          SqliteConnection &db);
    void depassement(std::int64_t idCompte, const QString &quoi);

    QString m_raisonEchec; // why the step failed, when the database's own message does not say it
    upgrade::YieldPoint m_yieldPoint{[] { yield(); }};
};

} // namespace tolvan
