#pragma once
#include "app/App.h"
#include "app/LineEnd.h"
#include "common/SqliteConnection.h"
#include "platform/WorkerThread.h"
#include "support/CustomerDatabase.h"
#include "support/LogCapture.h"
#include "support/MockClock.h"
#include "support/RecordingRunner.h"
#include "support/ScopedOverride.h"
#include "support/TempServer.h"
#include "upgrade/threadSpecial.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <optional>

namespace tolvan::test {

inline const QString kAdm = QStringLiteral("tolvanAdm012");
inline const QString kWeb = QStringLiteral("tolvanWeb012");
inline const QString kTermine = QStringLiteral("---- SPECIAL TERMINE ----- 12");
inline const QStringList kStops{QStringLiteral("sc stop tolvanAdm012"), QStringLiteral("sc stop tolvanWeb012")};
inline const QStringList kStarts{QStringLiteral("sc start tolvanAdm012 --------"), QStringLiteral("sc start tolvanWeb012")};
inline const QString kRolledBack = QStringLiteral(" ; transaction annulée, la base n'a pas été modifiée.");

inline const QString kClients = QStringLiteral("SELECT * FROM client ORDER BY idClient");
inline const QString kNumbers = QStringLiteral("SELECT idClient, echeance, numCompte FROM client ORDER BY idClient");
inline const QString kBalances = QStringLiteral("SELECT idCompte, solde FROM compte ORDER BY idCompte");

// Four customers: Alice (one customer account with journal lines), Bob (two customer accounts
// and one of another root), O'Brien (an account number with an apostrophe), one without any
// account; and a bank account outside the customers.
inline void fillBaseData(const QString &db, const CustomerSchema &schema)
{
    QString sql = QStringLiteral(
        "INSERT INTO client (idClient, nom) VALUES (1, 'Alice'), (2, 'Bob'), (3, 'O''Brien'), (4, 'Sans compte');"
        "INSERT INTO compte (idCompte, idClient, numCompte, idRacineCompte, solde) VALUES "
        "(10, 1, '411ALICE', 5, 123), (11, 2, '411BOB1', 5, 123), (12, 2, '411BOB2', 5, 123), (13, 2, '401BOB', 4, 456), "
        "(14, 3, '411O''B', 5, 123), (20, NULL, '512BANQUE', 3, 777);");
    if (schema.withJournal)
        sql += QStringLiteral("INSERT INTO ligneJournal (idCompte, debitEnt, creditEnt) VALUES "
                              "(10, 1500, 0), (10, 0, 2000), (10, 700, 0), (12, 0, 50), (13, 10, 0), (20, 999, 0);");
    execSql(db, sql);
}

class UpgradeWorker : public ::testing::Test {
protected:
    void SetUp() override
    {
        App().reset();
        m_log.emplace();
        m_server.makeInstance(12);
        m_services.createService(kAdm, true);
        m_services.createService(kWeb, true);
        m_db = m_server.databasePath(12);
    }
    void TearDown() override
    {
        platform::WorkerRegistry::instance().joinAll();
        m_log.reset();
        App().reset();
    }

    std::int64_t run(std::int64_t step, bool backup = true)
    {
        threadSpecial worker(12, step);
        worker.sauvegarde = backup;
        worker.runHere();
        m_backup = worker.sauvegardeFaite;
        m_stepNotRun = worker.etapeNonExecutee;
        return worker.resultat;
    }
    [[nodiscard]] QString logText()
    {
        platform::WorkerRegistry::instance().joinAll(); // the step log writes from its own thread
        return m_log->lines().join(QLatin1Char('\n'));
    }
    static QString lines(const QStringList &l) { return l.join(kLineEnd) + kLineEnd; }

    TempServer m_server;
    RecordingRunner m_services; // where the worker's service commands go
    ScopedOverride<platform::CommandRunner *> m_shell{&platform::setCommandRunner, &m_services};
    MockClock m_clock;
    QString m_db;
    std::optional<LogCapture> m_log;
    QString m_backup; // the copy made by the last run
    bool m_stepNotRun = false;
};

// The line of the copy made before a step, and where it must stand.
inline QString backupLine(const QString &step, const QString &path)
{
    return QStringLiteral("Sauvegarde de la base avant l'étape ") + step + QStringLiteral(" : ") + path;
}
} // namespace tolvan::test
