/*
 * Runs cData against real SQLite files and checks three things: which statements reach the
 * database, what happens to the caller's error code, and which paths a connection accepts. The
 * code is a variable the caller passes through a whole sequence: 1 lets the next call work, 2
 * makes it do nothing, and finTrans finally turns it into a commit or a rollback. Two
 * parameterised tests, one for the error code and one for connecting, take their cases from
 * tables, and a few plain tests cover the rest. The statement trace is shared by the whole
 * process, so a test empties it with takeTrace just before the part it measures.
 */
#include "common/cData.h"
#include "common/cDataFixture.h"
#include "support/CustomerDatabase.h"
#include "support/TempServer.h"

#include <QDir>
#include <QFile>
#include <functional>

namespace tolvan {
namespace {

using test::CDataTest;
using test::takeTrace;

// What one sequence of operations leaves behind.
struct Outcome {
    std::int64_t code = 1;
    // The -1 values and the text "avant" differ from what the reads in the table give, so an
    // output left alone can be told from one that was written, even when a NULL is read as 0.
    std::int64_t first = -1;
    std::int64_t second = -1;
    QString text = QStringLiteral("avant");
};

// One row of the table: run receives an open connection and an Outcome whose code is startCode,
// and the fields after it are what must be found once it returns. The defaults of first, second
// and text repeat those of Outcome and must stay equal to them: a row that leaves them out thereby
// requires the outputs to be untouched.
struct ContractCase {
    const char *name;
    std::int64_t startCode;
    std::function<void(SqliteConnection &, Outcome &)> run;
    std::int64_t code;      // the code afterwards
    QStringList statements; // what reached the database, in order
    QString rows;           // table t afterwards
    std::int64_t first = -1, second = -1;
    QString text = QStringLiteral("avant");
};

// googletest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the object.
void PrintTo(const ContractCase &c, std::ostream *os) { *os << c.name; }

using ContractTest = CDataTest;
class ErrorCodeContract : public CDataTest, public ::testing::WithParamInterface<ContractCase> {};

const QString kInsert1 = QStringLiteral("INSERT INTO t VALUES (1, NULL)");
const QString kInsert3 = QStringLiteral("INSERT INTO t VALUES (3, NULL)");
const QString kBad = QStringLiteral("INSERT INTO absente VALUES (2)");
const QString kBegin = QStringLiteral("BEGIN TRANSACTION");
const QString kEnd = QStringLiteral("END TRANSACTION");
const QString kRollback = QStringLiteral("ROLLBACK");
const QString kRow = QStringLiteral("SELECT a, b FROM t WHERE a=7");
// Matches nothing, unlike kRow, which finds key 7 with a NULL in b. The helpers differ here: the
// two integer reads set the code to 2, while recupString leaves both the code and the text as they
// were.
const QString kNoRow = QStringLiteral("SELECT a, b FROM t WHERE a=99");
// The bar separates the columns and a NULL shows as nothing, so the row (7, NULL) reads "7|".
const QString kStart = QStringLiteral("7|\n"); // table t as the fixture makes it

TEST_P(ErrorCodeContract, Holds)
{
    const ContractCase &c = GetParam();
    // Key 7 is there for the reads, while keys 1 and 3 are left free for the inserts. The tables
    // are made before connecting because dbConnect refuses a path where no file exists.
    test::execSql(m_path, QStringLiteral("CREATE TABLE t (a INTEGER PRIMARY KEY, b INTEGER);"
                                         "INSERT INTO t VALUES (7, NULL);"
                                         "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                                         "CREATE TABLE child (id INTEGER PRIMARY KEY, "
                                         "idParent INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"));
    SqliteConnection db;
    ASSERT_TRUE(cData::dbConnect(db, platform::FileRef(m_path)));
    takeTrace();

    Outcome out;
    out.code = c.startCode;
    c.run(db, out);
    // Taken before the checks below, since any connection that dumpRows opens in this process
    // would add its own SELECT to the trace.
    const QStringList statements = takeTrace();

    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(statements, c.statements);
    EXPECT_FALSE(db.inTransaction());
    // dumpRows is given the path and not db, so it sees what was committed, not what db may still
    // hold in an open transaction.
    EXPECT_EQ(test::dumpRows(m_path, QStringLiteral("SELECT a, b FROM t ORDER BY a")), c.rows);
    // Only the failing_end row inserts into child, and its rollback must take that row out again.
    EXPECT_EQ(test::dumpRows(m_path, QStringLiteral("SELECT count(*) FROM child")), QStringLiteral("0\n"));
    EXPECT_EQ(out.first, c.first);
    EXPECT_EQ(out.second, c.second);
    EXPECT_EQ(out.text, c.text);
}

// Rows that start with code 2 expect an empty statement list, because a sequence that has already
// failed must not touch the database. finTrans is the exception: it still has to send ROLLBACK to
// close the transaction. Each name becomes the end of a test name, so it must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    cData, ErrorCodeContract,
    ::testing::Values(
        ContractCase{"code2_debutTrans_runs_nothing", 2, [](auto &db, auto &o) { cData::debutTrans(db, o.code); }, 2, {}, kStart},
        ContractCase{"code2_debutTransImmediat_runs_nothing", 2,
                     [](auto &db, auto &o) { cData::debutTransImmediat(db, o.code); }, 2, {}, kStart},
        ContractCase{"code2_execute_runs_nothing", 2, [](auto &db, auto &o) { cData::execute(kInsert1, db, o.code); }, 2, {},
                     kStart},
        ContractCase{"code2_execute_with_values_runs_nothing", 2,
                     [](auto &db, auto &o) { cData::execute(QStringLiteral("INSERT INTO t VALUES (?, 1)"), {1}, db, o.code); },
                     2, {}, kStart},
        ContractCase{"code2_recupInteger2_runs_nothing", 2,
                     [](auto &db, auto &o) { cData::recupInteger2(kRow, o.first, db, o.code); }, 2, {}, kStart},
        ContractCase{"code2_recupIntegerDeux2_runs_nothing", 2,
                     [](auto &db, auto &o) { cData::recupIntegerDeux2(kRow, o.first, o.second, db, o.code); }, 2, {}, kStart},
        ContractCase{"code2_recupString_runs_nothing", 2,
                     [](auto &db, auto &o) { cData::recupString(kRow, o.text, db, o.code); }, 2, {}, kStart},
        ContractCase{"code2_finTrans_rolls_back",
                     1,
                     [](auto &db, auto &o) {
                         cData::debutTrans(db, o.code);
                         cData::execute(kInsert1, db, o.code);
                         // Stands for a failure the caller finds itself between two calls: no
                         // statement failed, yet finTrans must undo the insert of key 1, leaving
                         // only key 7.
                         o.code = 2;
                         cData::finTrans(db, o.code);
                     },
                     2,
                     {kBegin, kInsert1, kRollback},
                     kStart},
        ContractCase{"committed_sequence",
                     1,
                     [](auto &db, auto &o) {
                         // IMMEDIATE takes SQLite's write lock at once, where a plain BEGIN waits
                         // for the first statement that needs one.
                         cData::debutTransImmediat(db, o.code);
                         cData::execute(kInsert1, db, o.code);
                         cData::execute(kInsert3, db, o.code);
                         cData::finTrans(db, o.code);
                     },
                     1,
                     {QStringLiteral("BEGIN IMMEDIATE TRANSACTION"), kInsert1, kInsert3, kEnd},
                     QStringLiteral("1|\n3|\n7|\n")},
        ContractCase{"failing_second_statement_skips_third_and_rolls_back",
                     1,
                     [](auto &db, auto &o) {
                         cData::debutTrans(db, o.code);
                         cData::execute(kInsert1, db, o.code);
                         // The code is 1 up to here and this call sets it to 2. The insert of key
                         // 3 is then skipped, and finTrans sends ROLLBACK instead of END, which
                         // also takes back key 1.
                         cData::execute(kBad, db, o.code);
                         cData::execute(kInsert3, db, o.code);
                         cData::finTrans(db, o.code);
                     },
                     2,
                     {kBegin, kInsert1, kRollback}, // the bad one fails to compile, so it never starts
                     kStart},
        ContractCase{"failing_end_rolls_back",
                     1,
                     [](auto &db, auto &o) {
                         cData::debutTrans(db, o.code);
                         cData::execute(kInsert1, db, o.code);
                         // A deferred foreign key is checked at the commit, which then fails.
                         cData::execute(QStringLiteral("INSERT INTO child VALUES (1, 42)"), db, o.code);
                         // Both inserts succeeded, so the code is still 1 and finTrans tries END.
                         // SQLite refuses it, as parent has no id 42, and leaves the transaction
                         // open, so a ROLLBACK must follow and the code becomes 2.
                         cData::finTrans(db, o.code);
                     },
                     2,
                     {kBegin, kInsert1, QStringLiteral("INSERT INTO child VALUES (1, 42)"), kEnd, kRollback},
                     kStart},
        ContractCase{"recupInteger2_no_row_fails", 1,
                     [](auto &db, auto &o) { cData::recupInteger2(kNoRow, o.first, db, o.code); }, 2, {kNoRow}, kStart},
        ContractCase{"recupIntegerDeux2_no_row_fails", 1,
                     [](auto &db, auto &o) { cData::recupIntegerDeux2(kNoRow, o.first, o.second, db, o.code); }, 2,
                     {kNoRow}, kStart},
        ContractCase{"recupString_no_row_keeps_code_and_value", 1,
                     [](auto &db, auto &o) { cData::recupString(kNoRow, o.text, db, o.code); }, 1, {kNoRow}, kStart},
        ContractCase{"recupIntegerDeux2_null_second_column_reads_0", 1,
                     [](auto &db, auto &o) { cData::recupIntegerDeux2(kRow, o.first, o.second, db, o.code); }, 1, {kRow},
                     kStart, 7, 0},
        ContractCase{"recupInteger2_failing_query", 1,
                     [](auto &db, auto &o) { cData::recupInteger2(QStringLiteral("SELECT x FROM absente"), o.first, db, o.code); },
                     2, {}, kStart},
        ContractCase{"recupString_with_value_reads_text", 1,
                     [](auto &db, auto &o) {
                         cData::recupString(QStringLiteral("SELECT 'n°' || a || ?2 FROM t WHERE a=?1"),
                                            {7, QStringLiteral("'x")}, o.text, db, o.code);
                     },
                     1, {QStringLiteral("SELECT 'n°' || a || ?2 FROM t WHERE a=?1")}, kStart, -1, -1,
                     QStringLiteral("n°7'x")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ContractTest, ConnectionSettingsAreApplied)
{
    // Creates the file, without which dbConnect would refuse the path.
    test::execSql(m_path, QStringLiteral("CREATE TABLE t (a);"));
    takeTrace();
    SqliteConnection db;
    ASSERT_TRUE(cData::dbConnect(db, platform::FileRef(m_path)));
    const QStringList trace = takeTrace();
    // Stops the test on a shorter trace, for which the start position given to mid below would be
    // negative.
    ASSERT_GE(trace.size(), 3);
    // Only the last three statements are compared, so whatever dbConnect sends before its settings
    // does not matter here.
    EXPECT_EQ(trace.mid(trace.size() - 3),
              (QStringList{QStringLiteral("PRAGMA foreign_keys=ON;"), QStringLiteral("PRAGMA cache_size=100000;"),
                           QStringLiteral("PRAGMA case_sensitive_like=OFF;")}));
    std::int64_t code = 1;
    std::int64_t value = 0;
    // SQLite keeps this setting per connection and not in the file, so it has to be read back
    // through db itself.
    cData::recupInteger2(QStringLiteral("PRAGMA foreign_keys"), value, db, code);
    EXPECT_EQ(value, 1);
    cData::recupInteger2(QStringLiteral("PRAGMA cache_size"), value, db, code);
    EXPECT_EQ(value, 100000);
    // Gives 1 only while LIKE ignores the case of ASCII letters, which is the effect of
    // case_sensitive_like=OFF.
    cData::recupInteger2(QStringLiteral("SELECT 'abc' LIKE 'ABC'"), value, db, code);
    EXPECT_EQ(value, 1);
    // One check covers the three reads: a failing one would set the code to 2, and the later ones
    // would then do nothing.
    EXPECT_EQ(code, 1);
}

// One row for dbConnect: makeFile puts something at the path, or nothing when it is null, and the
// other fields say how to connect and what to expect.
struct ConnectCase {
    const char *name;
    std::function<void(const QString &path)> makeFile; // nullptr: no file at all
    bool useNullReference;
    bool connected;
    // Written without the "App " prefix, which the test adds before comparing.
    QString logLine; // the one line logged, empty for none
};

void PrintTo(const ConnectCase &c, std::ostream *os) { *os << c.name; }

class DbConnect : public CDataTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(DbConnect, ConnectsOnlyToAnExistingDatabase)
{
    const ConnectCase &c = GetParam();
    if (c.makeFile)
        c.makeFile(m_path);
    // Read before connecting and compared afterwards, to show that dbConnect changes no content,
    // whether it accepts the path or refuses it.
    const QByteArray before = test::readFile(m_path);
    SqliteConnection db;
    const bool connected = cData::dbConnect(db, c.useNullReference ? platform::FileRef() : platform::FileRef(m_path));

    EXPECT_EQ(connected, c.connected);
    EXPECT_EQ(db.isOpen(), c.connected);
    // The path must exist afterwards exactly when makeFile put something there, so the two rows
    // without makeFile also prove that a refused connection leaves no new file.
    EXPECT_EQ(QFile::exists(m_path), static_cast<bool>(c.makeFile)) << "a missing database is never created";
    EXPECT_EQ(test::readFile(m_path), before);
    const QStringList lines = log();
    // A successful connection must log nothing at all, whereas a refused one logs a single line.
    if (c.logLine.isEmpty()) {
        EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
    } else {
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines.first(), QStringLiteral("App ") + c.logLine);
    }
}

// Returns void because ASSERT_TRUE needs it, and a failed open therefore leaves only this
// function, not the calling test. The file is closed on return, so the bytes are on hand before
// dbConnect looks at them.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file in place of the database's folder leaves no room for a database: it is missing, as one
// that is not there, and nothing is made.
TEST_F(CDataTest, DatabaseUnderAFileIsMissing)
{
    writeBytes(m_path, "un fichier");
    SqliteConnection db;
    EXPECT_FALSE(cData::dbConnect(db, platform::FileRef(m_path + QStringLiteral("/tolvan.rsd"))));
    EXPECT_EQ(log(), QStringList{QStringLiteral("App fichier db nil")});
    EXPECT_EQ(test::readFile(m_path), QByteArray("un fichier"));
}

// An empty file is accepted because SQLite treats zero bytes as a database without tables, and the
// test's content check means it must still be empty after the connection.
INSTANTIATE_TEST_SUITE_P(
    cData, DbConnect,
    ::testing::Values(
        ConnectCase{"missing_file", nullptr, false, false, QStringLiteral("fichier db nil")},
        ConnectCase{"no_file_reference", nullptr, true, false, QStringLiteral("fichier db nil")},
        // SQLite would accept it and fail at the first statement; it is refused here instead.
        ConnectCase{"not_a_database",
                    [](const QString &p) { writeBytes(p, QByteArray("ceci n'est pas une base de données\n").repeated(200)); },
                    false, false, QStringLiteral("connect: false")},
        // SQLite would open it and fail later with a less clear message.
        ConnectCase{"folder", [](const QString &p) { ASSERT_TRUE(QDir().mkdir(p)); }, false, false,
                    QStringLiteral("connect: false")},
        ConnectCase{"empty_file_is_an_empty_database", [](const QString &p) { writeBytes(p, {}); }, false, true, {}},
        ConnectCase{
            "database", [](const QString &p) { test::execSql(p, QStringLiteral("CREATE TABLE t (a)")); }, false, true, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// The first call is given a null pointer and must leave it null. The second is given a one-row
// result built in memory, with no database behind it, and must reset the caller's pointer, so that
// calling fermeRS again falls back to the first case.
TEST(cDataFermeRS, ClosesWhatItHoldsAndIgnoresAnEmptyReference)
{
    std::unique_ptr<RecordSet> rs;
    cData::fermeRS(rs);
    EXPECT_EQ(rs, nullptr);
    rs = std::make_unique<RecordSet>(std::vector<std::vector<QVariant>>{{QVariant(1)}});
    cData::fermeRS(rs);
    EXPECT_EQ(rs, nullptr);
}

} // namespace
} // namespace tolvan
