// Step 3 computes every customer balance from one pass over the journal; these tests hold it to
// the per-account rule (credit sum minus debit sum over the account's lines, NULL left out, 0
// without lines), worked out here on the lines the test wrote, and to SQLite's sum() at the
// 64-bit limits.
#include "common/cData.h"
#include "support/QtPrinters.h"
#include "upgrade/UpgradeCheck.h"
#include "upgrade/UpgradeFixture.h"

#include <limits>
#include <map>
#include <random>
#include <sqlite3.h>
#include <stdexcept>
#include <vector>

namespace tolvan {
namespace {
using namespace test;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

struct Line {
    std::int64_t compte;
    std::optional<std::int64_t> debit;
    std::optional<std::int64_t> credit;
};

// Writes journal lines with bound values, so that the 64-bit limits go in exactly.
void insertLines(const QString &path, const std::vector<Line> &lines)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO ligneJournal (idCompte, debitEnt, creditEnt) VALUES (?, ?, ?)", -1, &stmt, nullptr);
    for (const Line &l : lines) {
        sqlite3_bind_int64(stmt, 1, l.compte);
        l.debit ? sqlite3_bind_int64(stmt, 2, *l.debit) : sqlite3_bind_null(stmt, 2);
        l.credit ? sqlite3_bind_int64(stmt, 3, *l.credit) : sqlite3_bind_null(stmt, 3);
        if (sqlite3_step(stmt) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Accounts 1..customers are customer accounts, the next `others` belong to other roots; every
// account starts with the balance -id, so that an account left alone shows it.
void insertAccounts(const QString &db, int customers, int others)
{
    QString sql = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                 "INSERT INTO compte (idCompte, numCompte, idRacineCompte, solde) "
                                 "SELECT i, '411' || i, CASE WHEN i <= %2 THEN 5 ELSE 1 + i % 4 END, -i FROM n")
                      .arg(customers + others)
                      .arg(customers);
    execSql(db, sql);
}

struct JournalCase {
    const char *name;
    int customers;
    int others;
    std::vector<Line> lines;
    bool index = true;
    QString setup = {}; // SQL run after the schema, before the rows
};

void PrintTo(const JournalCase &c, std::ostream *os) { *os << c.name; }

// Lines spread over every account and some that match none, amounts of both signs, NULL
// amounts one time in ten when asked; a fixed seed.
std::vector<Line> randomLines(int accounts, int count, bool withNull)
{
    std::mt19937_64 random(20240601);
    std::uniform_int_distribution<std::int64_t> account(1, accounts + 5);
    std::uniform_int_distribution<std::int64_t> amount(-50000, 99999);
    std::uniform_int_distribution<int> tenth(0, 9);
    std::vector<Line> lines;
    for (int i = 0; i < count; ++i) {
        Line l{account(random), amount(random), amount(random)};
        if (withNull && tenth(random) == 0)
            l.debit.reset();
        if (withNull && tenth(random) == 0)
            l.credit.reset();
        lines.push_back(l);
    }
    return lines;
}

const QString kNullableJournal = QStringLiteral("DROP TABLE ligneJournal; CREATE TABLE ligneJournal (idLigneJournal INTEGER "
                                                "PRIMARY KEY, idCompte INTEGER, debitEnt INTEGER, creditEnt INTEGER);");

class Balances : public UpgradeWorker, public ::testing::WithParamInterface<JournalCase> {};

TEST_P(Balances, AreThoseOfThePerAccountRule)
{
    const JournalCase &c = GetParam();
    createCustomerSchema(m_db, {true, true, c.index});
    if (!c.setup.isEmpty())
        execSql(m_db, c.setup);
    insertAccounts(m_db, c.customers, c.others);
    insertLines(m_db, c.lines);

    std::map<std::int64_t, std::int64_t> expected;
    for (int id = 1; id <= c.customers + c.others; ++id)
        expected[id] = id <= c.customers ? 0 : -id;
    for (const Line &l : c.lines)
        if (l.compte <= c.customers)
            expected[l.compte] += l.credit.value_or(0) - l.debit.value_or(0);
    QString want;
    for (const auto &[id, solde] : expected)
        want += QString::number(id) + QLatin1Char('|') + QString::number(solde) + QLatin1Char('\n');

    EXPECT_EQ(run(3, false), 1);
    EXPECT_EQ(App().resultatStr(), lines(kStops + kStarts + QStringList{kTermine}));
    EXPECT_EQ(dumpRows(m_db, kBalances), want);
}

INSTANTIATE_TEST_SUITE_P(
    threadSpecial, Balances,
    ::testing::Values(JournalCase{"no_lines_at_all", 5, 2, {}},
                      JournalCase{"null_amounts",
                                  3,
                                  1,
                                  {{1, std::nullopt, 40}, {1, 15, std::nullopt}, {2, std::nullopt, std::nullopt}, {4, 9, 9}},
                                  true,
                                  kNullableJournal},
                      JournalCase{"negative_amounts", 2, 1, {{1, -1500, 0}, {1, 0, -2000}, {2, -7, -7}, {2, 10, -3}, {3, -1, 1}}},
                      JournalCase{"many_accounts_with_index", 300, 20, randomLines(320, 30000, false)},
                      JournalCase{"many_accounts_without_index", 300, 20, randomLines(320, 30000, false), false},
                      JournalCase{"many_accounts_null_amounts_without_index", 300, 20, randomLines(320, 30000, true), false,
                                  kNullableJournal},
                      // An index that hands the customer accounts over in descending order.
                      JournalCase{"accounts_out_of_key_order", 50, 5, randomLines(55, 2000, false), true,
                                  QStringLiteral("CREATE INDEX compte_racine_solde ON compte(idRacineCompte, solde);")},
                      // Whole amounts stored as reals: summed by SQLite's sum() itself.
                      JournalCase{"amounts_stored_as_reals",
                                  2,
                                  1,
                                  {{1, 1500, 0}, {1, 0, 2000}, {2, 3, 4}},
                                  true,
                                  QStringLiteral("DROP TABLE ligneJournal; CREATE TABLE ligneJournal (idLigneJournal INTEGER "
                                                 "PRIMARY KEY, idCompte INTEGER, debitEnt REAL, creditEnt REAL);")},
                      // Accounts stored as text or reals: "WHERE idCompte=1" still finds their lines.
                      JournalCase{"accounts_stored_as_text",
                                  2,
                                  1,
                                  {{1, 1500, 0}, {1, 0, 2000}, {2, 3, 4}, {3, 9, 9}},
                                  true,
                                  QStringLiteral("DROP TABLE ligneJournal; CREATE TABLE ligneJournal (idLigneJournal INTEGER "
                                                 "PRIMARY KEY, idCompte TEXT, debitEnt INTEGER, creditEnt INTEGER);")},
                      JournalCase{"accounts_stored_as_reals",
                                  2,
                                  1,
                                  {{1, 1500, 0}, {2, 3, 4}},
                                  true,
                                  QStringLiteral("DROP TABLE ligneJournal; CREATE TABLE ligneJournal (idLigneJournal INTEGER "
                                                 "PRIMARY KEY, idCompte REAL, debitEnt INTEGER, creditEnt INTEGER);")}),
    [](const auto &info) { return std::string(info.param.name); });

// The case accounts_out_of_key_order does hand the accounts over out of key order.
TEST_F(UpgradeWorker, DescendingIndexGivesTheAccountsOutOfKeyOrder)
{
    createCustomerSchema(m_db, {true, true, true});
    execSql(m_db, QStringLiteral("CREATE INDEX compte_racine_solde ON compte(idRacineCompte, solde);"));
    insertAccounts(m_db, 50, 5);
    EXPECT_EQ(queryText(m_db, QStringLiteral("SELECT idCompte FROM compte WHERE idRacineCompte=5")), QStringLiteral("50"));
}

struct OverflowCase {
    const char *name;
    std::vector<Line> lines; // of account 11, the second customer account
    const char *failure;     // what the failure line says of account 11; nullptr: the step succeeds
    std::int64_t solde = 0;  // account 11's balance when it succeeds
    const char *setup = nullptr;
};

void PrintTo(const OverflowCase &c, std::ostream *os) { *os << c.name; }

class Overflow : public UpgradeWorker, public ::testing::WithParamInterface<OverflowCase> {};

// Account 10 comes first and gets its balance (5) before account 11 is reached: a failure at 11
// must undo it.
TEST_P(Overflow, FailsTheStepOrGivesTheExactBalance)
{
    const OverflowCase &c = GetParam();
    createCustomerSchema(m_db, {true, true, true});
    execSql(m_db, QStringLiteral("INSERT INTO compte (idCompte, numCompte, idRacineCompte, solde) VALUES "
                                 "(10, '411A', 5, 123), (11, '411B', 5, 123), (12, '411C', 5, 123);"));
    if (c.setup)
        execSql(m_db, QString::fromUtf8(c.setup));
    std::vector<Line> journal{{10, 0, 5}};
    for (const Line &l : c.lines)
        journal.push_back({11, l.debit, l.credit});
    insertLines(m_db, journal);

    const std::int64_t resultat = run(3, false);

    if (c.failure) {
        EXPECT_EQ(resultat, 2);
        EXPECT_EQ(App().resultatStr(), lines(kStops
                                             + QStringList{QStringLiteral("Échec de l'étape 3 (MAJsoldesClients) : ")
                                                               + QString::fromUtf8(c.failure) + kRolledBack,
                                                           kTermine}));
        EXPECT_EQ(dumpRows(m_db, kBalances), QStringLiteral("10|123\n11|123\n12|123\n"));
    } else {
        EXPECT_EQ(resultat, 1);
        EXPECT_EQ(dumpRows(m_db, kBalances), QStringLiteral("10|5\n11|") + QString::number(c.solde) + QStringLiteral("\n12|0\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    threadSpecial, Overflow,
    ::testing::Values(OverflowCase{"debit_sum_above_the_maximum",
                                   {{0, kMax, 0}, {0, 1, 0}},
                                   "compte 11 : dépassement de capacité de la somme des débits"},
                      OverflowCase{"debit_sum_below_the_minimum",
                                   {{0, kMin, 0}, {0, -1, 0}},
                                   "compte 11 : dépassement de capacité de la somme des débits"},
                      OverflowCase{"credit_sum_above_the_maximum",
                                   {{0, 0, kMax}, {0, 0, 1}},
                                   "compte 11 : dépassement de capacité de la somme des crédits"},
                      OverflowCase{"credit_sum_below_the_minimum",
                                   {{0, 0, kMin}, {0, 0, -1}},
                                   "compte 11 : dépassement de capacité de la somme des crédits"},
                      // sum() fails once past the limit, even when later lines would bring it back.
                      OverflowCase{"debit_sum_past_the_limit_and_back",
                                   {{0, kMax, 0}, {0, 1, 0}, {0, -1, 0}},
                                   "compte 11 : dépassement de capacité de la somme des débits"},
                      OverflowCase{"difference_above_the_maximum",
                                   {{0, -1, kMax}},
                                   "compte 11 : dépassement de capacité du solde (crédits moins débits)"},
                      OverflowCase{"difference_below_the_minimum",
                                   {{0, 1, kMin}},
                                   "compte 11 : dépassement de capacité du solde (crédits moins débits)"},
                      OverflowCase{"five_quintillion_each_way",
                                   {{0, -5000000000000000000, 5000000000000000000}},
                                   "compte 11 : dépassement de capacité du solde (crédits moins débits)"},
                      // An amount stored as text is no exact integer: the debits cannot be summed.
                      OverflowCase{
                          "text_amount_among_the_debits",
                          {{0, kMax, 0}, {0, 1, 0}},
                          "compte 11 : dépassement de capacité de la somme des débits",
                          0,
                          "CREATE TRIGGER texte AFTER INSERT ON ligneJournal WHEN NEW.idCompte=11 AND NEW.debitEnt=1 BEGIN "
                          "INSERT INTO ligneJournal (idCompte, debitEnt, creditEnt) VALUES (11, 'x', 0); END"},
                      // The first account that fails in account order is the one reported.
                      OverflowCase{"earlier_failing_account_is_the_one_reported",
                                   {{0, kMax, 0}, {0, 1, 0}},
                                   "compte bloqué",
                                   0,
                                   "CREATE TRIGGER refus BEFORE UPDATE OF solde ON compte WHEN NEW.idCompte=10 "
                                   "BEGIN SELECT RAISE(ABORT, 'compte bloqué'); END"},
                      OverflowCase{"credit_at_the_maximum", {{0, 0, kMax}}, nullptr, kMax},
                      OverflowCase{"credit_at_the_minimum", {{0, 0, kMin}}, nullptr, kMin},
                      OverflowCase{"sums_at_the_maximum", {{0, kMax - 1, kMax - 1}, {0, 1, 1}}, nullptr, 0},
                      OverflowCase{"sums_at_the_minimum", {{0, kMin + 1, kMin + 1}, {0, -1, -1}}, nullptr, 0},
                      OverflowCase{"difference_at_the_minimum", {{0, kMax, -1}}, nullptr, kMin},
                      OverflowCase{"difference_at_the_maximum", {{0, -1, kMax - 1}}, nullptr, kMax}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tolvan

namespace tolvan {
namespace {
using namespace test;

struct AmountCase {
    const char *name;
    const char *type;   // the declared type of the amount columns ("" for none: each value keeps its own kind)
    const char *amount; // an SQL literal, as a debit (or a credit) of account 11
    bool credit = false;
};

void PrintTo(const AmountCase &c, std::ostream *os) { *os << c.name; }

class InexactAmount : public UpgradeWorker, public ::testing::WithParamInterface<AmountCase> {};

// An amount that is not exactly a 64-bit integer gives no balance: step 3 fails on its account
// with the overflow line, everything rolled back (account 10, done before, too), services left
// stopped; the check says the step would fail and why.
TEST_P(InexactAmount, FailsTheStepAndTheCheckSaysSo)
{
    const AmountCase &c = GetParam();
    createCustomerSchema(m_db, {true, true, true});
    execSql(m_db, QStringLiteral("DROP TABLE ligneJournal; CREATE TABLE ligneJournal (idLigneJournal INTEGER PRIMARY KEY, "
                                 "idCompte INTEGER, debitEnt %1, creditEnt %1);"
                                 "INSERT INTO compte (idCompte, numCompte, idRacineCompte, solde) VALUES "
                                 "(10, '411A', 5, 123), (11, '411B', 5, 123), (12, '411C', 5, 123);"
                                 "INSERT INTO ligneJournal (idCompte, debitEnt, creditEnt) VALUES (10, 0, 5), (11, 3, 4);"
                                 "INSERT INTO ligneJournal (idCompte, debitEnt, creditEnt) VALUES (11, %2, %3);")
                      .arg(QString::fromUtf8(c.type), c.credit ? QStringLiteral("0") : QString::fromUtf8(c.amount),
                           c.credit ? QString::fromUtf8(c.amount) : QStringLiteral("0")));
    // The amount is stored as it is given: a real or a text, never an integer.
    EXPECT_NE(queryText(m_db, QStringLiteral("SELECT typeof(%1) FROM ligneJournal WHERE idLigneJournal=3")
                                  .arg(c.credit ? QStringLiteral("creditEnt") : QStringLiteral("debitEnt"))),
              QStringLiteral("integer"));

    const upgrade::DatabaseCheck check = upgrade::checkDatabase(m_db);
    ASSERT_TRUE(check.readable) << check.error.toStdString();
    EXPECT_EQ(check.steps[2].failure, QStringLiteral("1 compte(s) en dépassement de capacité"));

    EXPECT_EQ(run(3, false), 2);
    EXPECT_EQ(App().resultatStr(),
              lines(kStops
                    + QStringList{
                        QStringLiteral("Échec de l'étape 3 (MAJsoldesClients) : compte 11 : dépassement de capacité de la somme ")
                            + (c.credit ? QStringLiteral("des crédits") : QStringLiteral("des débits")) + kRolledBack,
                        kTermine}));
    EXPECT_EQ(dumpRows(m_db, kBalances), QStringLiteral("10|123\n11|123\n12|123\n"));
    EXPECT_FALSE(m_services.serviceRunning(kWeb));
}

INSTANTIATE_TEST_SUITE_P(threadSpecial, InexactAmount,
                         ::testing::Values(AmountCase{"debit_1e19_in_an_integer_column", "INTEGER", "1e19"},
                                           AmountCase{"debit_minus_1e19_in_an_integer_column", "INTEGER", "-1e19"},
                                           AmountCase{"debit_2_to_the_63_written_as_a_real", "INTEGER", "9223372036854775807.0"},
                                           AmountCase{"debit_infinite", "INTEGER", "1e999"},
                                           AmountCase{"debit_minus_infinite", "INTEGER", "-1e999"},
                                           AmountCase{"debit_text", "", "'12'"}, AmountCase{"debit_fraction", "REAL", "12.5"},
                                           AmountCase{"debit_blob", "", "x'0c'"},
                                           AmountCase{"credit_1e19_in_an_integer_column", "INTEGER", "1e19", true},
                                           AmountCase{"credit_text", "", "'12'", true},
                                           AmountCase{"credit_1e19_in_a_column_without_type", "", "1e19", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Reals that are whole numbers within the limits are those numbers exactly.
TEST_F(UpgradeWorker, WholeRealAmountsAreExact)
{
    createCustomerSchema(m_db, {true, true, true});
    execSql(m_db, QStringLiteral("DROP TABLE ligneJournal; CREATE TABLE ligneJournal (idLigneJournal INTEGER PRIMARY KEY, "
                                 "idCompte INTEGER, debitEnt REAL, creditEnt REAL);"
                                 "INSERT INTO compte (idCompte, numCompte, idRacineCompte, solde) VALUES "
                                 "(10, '411A', 5, 123), (11, '411B', 5, 123);"
                                 "INSERT INTO ligneJournal (idCompte, debitEnt, creditEnt) VALUES "
                                 "(10, 1500.0, 1e18), (11, 0, -9223372036854775808.0);"));
    EXPECT_EQ(run(3, false), 1);
    EXPECT_EQ(dumpRows(m_db, kBalances), QStringLiteral("10|999999999999998500\n11|-9223372036854775808\n"));
}

// An account stored as text in the journal sends every account to its own query
// ("WHERE idCompte="), which holds its amounts to the same rule.
TEST_F(UpgradeWorker, InexactAmountFoundByTheAccountQueryFailsTheStep)
{
    createCustomerSchema(m_db, {true, true, true});
    execSql(m_db, QStringLiteral("DROP TABLE ligneJournal; CREATE TABLE ligneJournal (idLigneJournal INTEGER PRIMARY KEY, "
                                 "idCompte TEXT, debitEnt INTEGER, creditEnt INTEGER);"
                                 "INSERT INTO compte (idCompte, numCompte, idRacineCompte, solde) VALUES "
                                 "(10, '411A', 5, 123), (11, '411B', 5, 123);"
                                 "INSERT INTO ligneJournal (idCompte, debitEnt, creditEnt) VALUES "
                                 "('10', 1, 2), ('11', 0, 1e19);"));
    EXPECT_EQ(run(3, false), 2);
    EXPECT_TRUE(App().resultatStr().contains(
        QStringLiteral("compte 11 : dépassement de capacité de la somme des crédits ; transaction annulée")))
        << App().resultatStr().toStdString();
    EXPECT_EQ(dumpRows(m_db, kBalances), QStringLiteral("10|123\n11|123\n"));
}

// The readers of rows convert reals only when the value is exact, and never out of range.
TEST(ExactInt64, TakesOnlyWholeNumbersWithinTheLimits)
{
    EXPECT_EQ(exactInt64(1500.0), 1500);
    EXPECT_EQ(exactInt64(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(exactInt64(1e18), 1000000000000000000);
    EXPECT_EQ(exactInt64(9223372036854775807.0), std::nullopt); // 2^63
    EXPECT_EQ(exactInt64(1e19), std::nullopt);
    EXPECT_EQ(exactInt64(-1e19), std::nullopt);
    EXPECT_EQ(exactInt64(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(exactInt64(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(exactInt64(12.5), std::nullopt);
}

TEST_F(UpgradeWorker, RecordSetsReadRealsWithoutAnUndefinedConversion)
{
    createCustomerSchema(m_db, {true, true, true});
    SqliteConnection db;
    ASSERT_TRUE(db.open(m_db));
    const auto rows = db.select(QStringLiteral("SELECT 1e19, -1e19, 1e999, 12.5, 1500.0, '12', NULL, 7"));
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->columnInt64(1), kMax);
    EXPECT_EQ(rows->columnInt64(2), kMin);
    EXPECT_EQ(rows->columnInt64(3), kMax);
    EXPECT_EQ(rows->columnInt64(4), 12);
    EXPECT_EQ(rows->columnExactInt64(1), std::nullopt);
    EXPECT_EQ(rows->columnExactInt64(3), std::nullopt);
    EXPECT_EQ(rows->columnExactInt64(4), std::nullopt);
    EXPECT_EQ(rows->columnExactInt64(5), 1500);
    EXPECT_EQ(rows->columnExactInt64(6), std::nullopt);
    EXPECT_EQ(rows->columnExactInt64(7), std::nullopt);
    EXPECT_EQ(rows->columnExactInt64(8), 7);
    // sum() over reals past the limits, as recupIntegerDeux2 reads it: held at the limit.
    std::int64_t debit = 0;
    std::int64_t credit = 0;
    std::int64_t code = 1;
    cData::recupIntegerDeux2(QStringLiteral("SELECT sum(x), sum(-x) FROM (SELECT 1e19 AS x)"), debit, credit, db, code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(debit, kMax);
    EXPECT_EQ(credit, kMin);
}

} // namespace
} // namespace tolvan
