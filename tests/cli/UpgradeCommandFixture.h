#pragma once
#include "app/App.h"
#include "support/CustomerDatabase.h"
#include "support/QtPrinters.h"
#include "support/TempServer.h"
#include "support/Tolvanctl.h"

#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <ostream>

// The fixture of the upgrade command's tests: instances of a temporary server that the steps can
// work on, the lines a run of one instance prints, and the table of runs with their exit codes.
namespace tolvan::test {

inline QStringList args(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *t : texts)
        list << QString::fromUtf8(t);
    return list;
}

inline QString code(std::int64_t n) { return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')); }

// Instance n with its two services running and a customer account whose balance step 3 sets
// to 95 from its two journal lines.
inline void makeUpgradableInstance(const TempServer &server, std::int64_t n)
{
    server.makeInstance(n);
    server.createService(QStringLiteral("tolvanAdm") + code(n), true);
    server.createService(QStringLiteral("tolvanWeb") + code(n), true);
    const QString db = server.databasePath(n);
    createCustomerSchema(db, {true, true, true});
    execSql(db, QStringLiteral("INSERT INTO client (idClient, nom, numCompte) VALUES (1, 'Alice', '411A');"
                               "INSERT INTO compte (idCompte, idClient, numCompte, idRacineCompte) VALUES (10, 1, '411A', 5);"
                               "INSERT INTO ligneJournal (idCompte, debitEnt, creditEnt) VALUES (10, 5, 0), (10, 0, 100);"));
}

inline QString balance(const TempServer &server, std::int64_t n)
{
    return queryText(server.databasePath(n), QStringLiteral("SELECT solde FROM compte WHERE idCompte=10"));
}

// The lines of one instance's run: the stops, what the step said, the starts when it left the
// services running, the last line.
inline QString runOf(std::int64_t n, const QString &middle, bool started)
{
    QString text = QStringLiteral("sc stop tolvanAdm%1\nsc stop tolvanWeb%1\n").arg(code(n)) + middle;
    if (started)
        text += QStringLiteral("sc start tolvanAdm%1 --------\nsc start tolvanWeb%1\n").arg(code(n));
    return text + QStringLiteral("---- SPECIAL TERMINE ----- ") + QString::number(n) + QLatin1Char('\n');
}

class UpgradeCommand : public ::testing::Test {
protected:
    void SetUp() override { App().reset(); }
    TempServer m_server;
};

// One run of instances 1 to 3 (each made by makeUpgradableInstance) and what it must give.
struct ExitCase {
    const char *name;
    QStringList args;
    // Prepares the server; what it returns is kept alive during the run (a lock held, say).
    std::function<std::shared_ptr<void>(const TempServer &)> setup;
    int exitCode;
    std::function<QString(const TempServer &)> out; // standard output, copy times as "…"
    QString lastError;                              // the last line of standard error ("" for none)
    std::function<void(const TempServer &)> check = nullptr;
};

inline void PrintTo(const ExitCase &c, std::ostream *os) { *os << c.name; }

class UpgradeExit : public UpgradeCommand, public ::testing::WithParamInterface<ExitCase> {};

} // namespace tolvan::test
