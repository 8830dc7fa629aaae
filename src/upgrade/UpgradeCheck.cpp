#include "upgrade/UpgradeCheck.h"

#include "common/SqliteConnection.h"
#include "upgrade/CustomerBalances.h"
#include "upgrade/threadSpecial.h"

#include <QStringList>
#include <algorithm>
#include <optional>

namespace tolvan::upgrade {
namespace {

// Every reader below returns false when the database fails for another reason than a missing
// table or column (the connection's message then says why): the database is unreadable.

// The columns of a table, none when it does not exist.
bool columns(SqliteConnection &db, const QString &table, QStringList &names)
{
    names.clear();
    const auto info = db.prepare(QStringLiteral("SELECT name FROM pragma_table_info('") + table + QStringLiteral("')"));
    if (!info)
        return false;
    while (info->next())
        names << info->columnText(1);
    return !db.error();
}

bool count(SqliteConnection &db, const QString &table, std::int64_t &n)
{
    const auto query = db.prepare(QStringLiteral("SELECT count(*) FROM ") + table);
    if (!query)
        return false;
    n = query->next() ? query->columnInt64(1) : 0;
    return !db.error();
}

// Counts the ids of a query and keeps the first few.
bool collect(SqliteConnection &db, const QString &sql, StepCheck &check)
{
    const auto rows = db.prepare(sql);
    if (!rows)
        return false;
    while (rows->next())
        if (check.count++ < static_cast<std::int64_t>(kFirstIds))
            check.firstIds.push_back(rows->columnInt64(1));
    check.needed = check.count > 0;
    return !db.error();
}

// What the step works on is missing: the step cannot be checked, and fails when it runs.
bool notCheckable(StepCheck &check, const QString &reason, bool wouldFail = true)
{
    check.checkable = false;
    check.reason = reason;
    if (wouldFail)
        check.failure = reason;
    return true;
}

// A table the step needs is missing.
bool missingTable(StepCheck &check, const QString &table, bool wouldFail = true)
{
    check.missingTable = true;
    return notCheckable(check, QStringLiteral("table ") + table + QStringLiteral(" absente"), wouldFail);
}

// The triggers on the table the step writes, by name.
bool readTriggers(SqliteConnection &db, StepCheck &check)
{
    const auto triggers = db.prepare(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type='trigger' AND tbl_name=? COLLATE NOCASE ORDER BY name"));
    if (!triggers)
        return false;
    triggers->bind(1, writtenTable(check.step));
    while (triggers->next())
        check.triggers << triggers->columnText(1);
    return !db.error();
}

bool checkColumns(const QStringList &client, DatabaseCheck &result)
{
    StepCheck &step = result.steps[0];
    if (client.isEmpty())
        return missingTable(step, QStringLiteral("client"));
    QStringList missing;
    for (const QString &column : {QStringLiteral("echeance"), QStringLiteral("numCompte")})
        if (!client.contains(column, Qt::CaseInsensitive))
            missing << column;
    if (missing.isEmpty()) {
        step.failure = QStringLiteral("les colonnes echeance et numCompte existent déjà"); // its first ALTER TABLE
        return true;
    }
    step.needed = true;
    step.count = result.customers;
    step.reason = (missing.size() == 1 ? QStringLiteral("colonne absente : ") : QStringLiteral("colonnes absentes : "))
                  + missing.join(QStringLiteral(", "));
    // The step adds both columns: with one of them there already, it fails on it.
    if (missing.size() == 1)
        step.failure
            = QStringLiteral("la colonne ")
              + (missing.first() == QStringLiteral("echeance") ? QStringLiteral("numCompte") : QStringLiteral("echeance"))
              + QStringLiteral(" existe déjà");
    return true;
}

bool checkNumbers(SqliteConnection &db, const QStringList &client, const QStringList &compte, DatabaseCheck &result)
{
    StepCheck &step = result.steps[1];
    if (client.isEmpty())
        return missingTable(step, QStringLiteral("client"));
    if (!client.contains(QStringLiteral("numCompte"), Qt::CaseInsensitive))
        return notCheckable(step, QStringLiteral("colonne client.numCompte absente (étape 1 d'abord)"));
    if (compte.isEmpty())
        return missingTable(step, QStringLiteral("compte"));
    // The number the step would write: that of the customer's first customer account, empty
    // without one; compared byte for byte, since the step rewrites a number that differs in case.
    if (!collect(db,
                 QStringLiteral("SELECT c.idClient FROM client c WHERE c.numCompte COLLATE BINARY IS NOT coalesce("
                                "(SELECT numCompte FROM compte WHERE idClient=c.idClient AND idRacineCompte=5), '')"),
                 step))
        return false;
    if (step.needed)
        step.reason
            = QString::number(step.count) + QStringLiteral(" client(s) dont le numCompte diffère de leur premier compte client");
    return true;
}

bool checkBalances(SqliteConnection &db, const QStringList &compte, DatabaseCheck &result)
{
    StepCheck &step = result.steps[2];
    QStringList journal;
    if (!columns(db, QStringLiteral("ligneJournal"), journal))
        return false;
    // Without customer accounts (or the table that holds them) the step changes nothing and
    // reads no journal.
    if (compte.isEmpty())
        return missingTable(step, QStringLiteral("compte"), false);
    CustomerBalances balances;
    const auto nothing = [] {};
    if (!balances.readAccounts(db, nothing))
        return false;
    result.customerAccounts = static_cast<std::int64_t>(balances.size());
    if (journal.isEmpty())
        return missingTable(step, QStringLiteral("ligneJournal"), balances.size() > 0);
    if (!balances.sumJournal(db, nothing))
        return false;
    result.journalLines = balances.journalLines();

    const auto stored = db.prepare(QStringLiteral("SELECT idCompte, solde FROM compte WHERE idRacineCompte=5"));
    if (!stored)
        return false;
    std::int64_t overflows = 0;
    while (stored->next()) {
        const std::int64_t idCompte = stored->columnInt64(1);
        // The balance that the step would write, or nothing when it would fail on a sum past the limits.
        const AccountBalance solde = accountBalance(idCompte, balances.find(idCompte).value_or(CustomerBalances::Totals{}), db);
        if (solde.failure == BalanceFailure::Database)
            return false;
        const std::optional<std::int64_t> &expected = solde.value;
        if (!expected)
            ++overflows;
        else if (stored->columnIsInteger(2) && stored->columnInt64(2) == *expected)
            continue;
        if (step.count++ < static_cast<std::int64_t>(kFirstIds))
            step.firstIds.push_back(idCompte);
    }
    if (db.error())
        return false;
    step.needed = step.count > 0;
    if (step.needed)
        step.reason = QString::number(step.count) + QStringLiteral(" compte(s) client dont le solde diffère du journal");
    if (overflows > 0)
        step.failure = QString::number(overflows) + QStringLiteral(" compte(s) en dépassement de capacité");
    return true;
}

bool checkUuids(SqliteConnection &db, const QStringList &client, DatabaseCheck &result)
{
    StepCheck &step = result.steps[3];
    if (client.isEmpty())
        return missingTable(step, QStringLiteral("client"));
    for (const QString &column : {QStringLiteral("uuid"), QStringLiteral("anonyme"), QStringLiteral("corbeille")})
        if (!client.contains(column, Qt::CaseInsensitive))
            return notCheckable(step, QStringLiteral("colonne client.") + column + QStringLiteral(" absente"));
    if (!collect(db, QStringLiteral("SELECT idClient FROM client WHERE uuid='' AND anonyme=0 AND corbeille=0"), step))
        return false;
    if (step.needed)
        step.reason = QString::number(step.count) + QStringLiteral(" client(s) nommé(s) sans UUID");
    return true;
}

bool checkAll(SqliteConnection &db, DatabaseCheck &result)
{
    QStringList client;
    QStringList compte;
    if (!columns(db, QStringLiteral("client"), client) || !columns(db, QStringLiteral("compte"), compte))
        return false;
    if (!client.isEmpty() && !count(db, QStringLiteral("client"), result.customers))
        return false;
    if (!checkColumns(client, result) || !checkNumbers(db, client, compte, result) || !checkBalances(db, compte, result)
        || !checkUuids(db, client, result))
        return false;
    return std::all_of(result.steps.begin(), result.steps.end(), [&db](StepCheck &s) { return readTriggers(db, s); });
}

} // namespace

QString writtenTable(std::int64_t step) { return step == 3 ? QStringLiteral("compte") : QStringLiteral("client"); }

QString StepCheck::triggerWarning() const
{
    if (triggers.isEmpty())
        return {};
    return QStringLiteral("attention, déclencheur(s) sur la table ") + writtenTable(step) + QStringLiteral(" : ")
           + triggers.join(QStringLiteral(", "));
}

bool DatabaseCheck::anyNeeded() const
{
    return std::any_of(steps.begin(), steps.end(), [](const StepCheck &s) { return s.needed; });
}

bool DatabaseCheck::anyMissingTable() const
{
    return std::any_of(steps.begin(), steps.end(), [](const StepCheck &s) { return s.missingTable; });
}

DatabaseCheck checkDatabase(const QString &path)
{
    DatabaseCheck result;
    for (std::size_t i = 0; i < result.steps.size(); ++i) {
        result.steps[i].step = static_cast<std::int64_t>(i + 1);
        result.steps[i].name = threadSpecial::nomEtape(result.steps[i].step);
    }
    SqliteConnection db;
    if (!db.open(path, SqliteConnection::Mode::ReadOnly)) {
        result.missing = db.fileMissing();
        result.error = db.errorMessage();
        return result;
    }
    db.execute(QStringLiteral("PRAGMA query_only=ON; PRAGMA cache_size=-") + QString::number(threadSpecial::kStepCacheKiB));
    // One read transaction: every figure comes from the same state of the database.
    result.readable = db.execute(QStringLiteral("BEGIN")) && checkAll(db, result);
    if (!result.readable)
        result.error = db.lastFailureMessage();
    db.execute(result.readable ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
    return result;
}

} // namespace tolvan::upgrade
