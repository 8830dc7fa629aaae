#pragma once
#include "common/SqliteConnection.h"
#include "deploy/InstanceWorker.h"
#include "platform/ShellRunner.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace tolvan {

// Applies one upgrade step to one instance's database, with the instance's two services
// stopped around it. Each step is one immediate transaction: all of it or nothing.
//   1 MAJ               adds client.echeance and client.numCompte, then fills numCompte
//   2 MAJnumCompte      fills client.numCompte from the customer's account
//   3 MAJsoldesClients  recomputes every customer account's balance from the journal
//   4 MAJuuid           gives a UUID to every named customer outside the bin that has none
// Any other step number only stops and starts the services.
class threadSpecial : public InstanceWorker {
public:
    threadSpecial(std::int64_t numApp, std::int64_t numAction);

    std::int64_t numApp;
    std::int64_t numAction;
    std::unique_ptr<platform::ShellRunner> sh; // the runner of the last service command

    void serviceAdmStop();
    void serviceWebStop();
    void serviceAdmStart();
    void serviceWebStart();

    void MAJ();
    void MAJnumCompte();
    void MAJsoldesClients();
    void MAJuuid();

    static constexpr int kCommandTimeoutMs = 30000;
    static constexpr int kServiceWaitMs = 1000;

protected:
    void Run() override;

private:
    void serviceCommand(const QString &verb, const QString &service, const QString &line, bool waitBefore);
    // Opens the database, runs work inside one immediate transaction, ends it and reports a
    // roll-back. Nothing when the run has already failed.
    void inTransaction(std::int64_t step, const QString &name, const std::function<void(SqliteConnection &)> &work);
    void fillNumCompte(SqliteConnection &db, bool addColumns);
};

} // namespace tolvan
