/*
 * Checks how an instance number becomes a folder code, service names and paths, and how
 * definitDossiers fills a worker with them or refuses the instance. The layout functions are
 * called directly, while the worker tests read the log lines, resultat and the filled members. A
 * TempServer maps the drive paths to a temporary root and must exist while paths are resolved. A
 * resultat of 1 lets the work go on, and 2 marks the instance as unusable.
 */
#include "instance/InstanceLayout.h"
#include "instance/InstanceWorker.h"

#include "app/App.h"
#include "app/LineEnd.h"
#include "support/QtPrinters.h"
#include "support/TempServer.h"

#include <QDir>
#include <gtest/gtest.h>

namespace tolvan {
namespace {

struct Naming {
    std::int64_t n;
    const char *code; // empty: no folder code
    const char *adm;
    const char *web;
};

TEST(InstanceLayout, NamingRule)
{
    // The folder code has four digits and stops at 999, while the service names have at least
    // three and simply grow: 42 gives c0042 and tolvanAdm042, but 1000 gives tolvanAdm1000 and no
    // code. The rows stand on both sides of each change of width.
    const Naming table[] = {
        {1, "c0001", "tolvanAdm001", "tolvanWeb001"},   {9, "c0009", "tolvanAdm009", "tolvanWeb009"},
        {10, "c0010", "tolvanAdm010", "tolvanWeb010"},  {42, "c0042", "tolvanAdm042", "tolvanWeb042"},
        {99, "c0099", "tolvanAdm099", "tolvanWeb099"},  {100, "c0100", "tolvanAdm100", "tolvanWeb100"},
        {800, "c0800", "tolvanAdm800", "tolvanWeb800"}, {999, "c0999", "tolvanAdm999", "tolvanWeb999"},
        {1000, "", "tolvanAdm1000", "tolvanWeb1000"},   {1234, "", "tolvanAdm1234", "tolvanWeb1234"},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.n);
        EXPECT_EQ(layout::folderCode(row.n), QString::fromLatin1(row.code));
        // hasFolderCode has to agree with folderCode on every row, so the expected answer is
        // derived from the same column.
        EXPECT_EQ(layout::hasFolderCode(row.n), *row.code != '\0');
        EXPECT_EQ(layout::admServiceName(row.n), QString::fromLatin1(row.adm));
        EXPECT_EQ(layout::webServiceName(row.n), QString::fromLatin1(row.web));
    }
}

TEST(InstanceLayout, PathsFollowTheDriveMapping)
{
    const test::TempServer server;
    const QString code = QStringLiteral("c0351");
    // In the system's own separator throughout.
    const auto under
        = [&server](const char *rest) { return QDir::toNativeSeparators(server.root() + QString::fromLatin1(rest)); };
    EXPECT_EQ(layout::instanceFolder(code).nativePath(), under("/D/apps/c0351"));
    EXPECT_EQ(layout::databaseFile(code).nativePath(), under("/D/appsDb/c0351/tolvan.rsd"));
    EXPECT_EQ(layout::archivesFolder(code).nativePath(), under("/D/appsFilesPrivate/c0351"));
}

// The common checks, as the service and upgrade workers use them unchanged.
class PlainInstanceWorker : public InstanceWorker {
protected:
    // Nothing has to run: the tests call definitDossiers directly and look at the state it leaves.
    void Run() override {}
};

class DefinitDossiers : public ::testing::Test {
protected:
    void SetUp() override { App().reset(); }
    QStringList lines()
    {
        QString text = App().takeResultat();
        // The last line end is cut off so that split gives no empty entry after it. An empty text
        // stays empty, and it is tested apart because splitting it would give one empty line
        // instead of none.
        text.chop(kLineEnd.size());
        return text.isEmpty() ? QStringList{} : text.split(kLineEnd);
    }
    test::TempServer server;
    PlainInstanceWorker worker;
};

TEST_F(DefinitDossiers, PresentInstanceFillsNamesAndPaths)
{
    server.makeInstance(351);
    worker.definitDossiers(351);
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_EQ(worker.resultat, 1);
    EXPECT_EQ(worker.folderAppStr, QStringLiteral("c0351"));
    EXPECT_EQ(worker.appStr, QStringLiteral("tolvanAdm351"));
    EXPECT_EQ(worker.webStr, QStringLiteral("tolvanWeb351"));
    EXPECT_EQ(worker.folderApp.nativePath(), server.path(QStringLiteral("D:\\apps\\c0351")));
    EXPECT_EQ(worker.fichierDatabase.nativePath(), server.databasePath(351));
}

TEST_F(DefinitDossiers, MissingInstanceGivesBothNilLines)
{
    worker.definitDossiers(351);
    // The folder and the database are checked independently, the folder first, so a missing
    // instance gives two lines and a missing database alone gives one.
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("c0351 nil."), server.databasePath(351) + QStringLiteral(" nil.")}));
    EXPECT_EQ(worker.resultat, 2);
}

TEST_F(DefinitDossiers, MissingDatabaseGivesOnlyTheDatabaseLine)
{
    server.makeInstance(351);
    // A removal that failed would leave a complete instance and make the checks below meaningless,
    // so the test stops here in that case.
    ASSERT_TRUE(QFile::remove(server.databasePath(351)));
    worker.definitDossiers(351);
    EXPECT_EQ(lines(), QStringList{server.databasePath(351) + QStringLiteral(" nil.")});
    EXPECT_EQ(worker.resultat, 2);
}

// A file where a folder of the layout belongs: above the instance's folder or at its database's
// folder, the instance is missing; at the instance's folder itself, it is refused.
struct FileInTheWay {
    const char *name;
    const char *folder; // the folder that a file replaces
    const char *line;   // "%ROOT%" standing for the drive root, "%DB%" for the database's path
};

void PrintTo(const FileInTheWay &c, std::ostream *os) { *os << c.name; }

class FileInPlaceOfAFolder : public DefinitDossiers, public ::testing::WithParamInterface<FileInTheWay> {};

TEST_P(FileInPlaceOfAFolder, IsTheInstanceMissingOrRefused)
{
    const FileInTheWay &c = GetParam();
    server.makeInstance(351);
    ASSERT_TRUE(QDir(server.path(QString::fromLatin1(c.folder))).removeRecursively());
    server.writeFile(QString::fromLatin1(c.folder), "un fichier");
    worker.definitDossiers(351);
    // The table writes paths with '/'; the lines show them in the system's own form.
    const QString line = QDir::toNativeSeparators(QString::fromUtf8(c.line).replace(QStringLiteral("%ROOT%"), server.root()))
                             .replace(QStringLiteral("%DB%"), server.databasePath(351));
    // Exactly one line is expected: folders and databases stand in separate trees, so a file
    // blocking one leaves the other check to pass.
    EXPECT_EQ(lines(), QStringList{line});
    EXPECT_EQ(worker.resultat, 2);
}

INSTANTIATE_TEST_SUITE_P(DefinitDossiers, FileInPlaceOfAFolder,
                         ::testing::Values(FileInTheWay{"appsFolder", "D:\\apps", "c0351 nil."},
                                           FileInTheWay{
                                               "instanceFolder", "D:\\apps\\c0351",
                                               "%ROOT%/D/apps/c0351 : n'est pas un dossier ; instance laissée telle quelle."},
                                           FileInTheWay{"databasesFolder", "D:\\appsDb", "%DB% nil."},
                                           FileInTheWay{"databaseFolder", "D:\\appsDb\\c0351", "%DB% nil."}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DefinitDossiers, From1000TheNumberIsRefusedAndThePreviousInstanceForgotten)
{
    server.makeInstance(999);
    worker.definitDossiers(999);
    // The second call has to clear the folder and database of 999. If they stayed, code that used
    // them after this refusal would work on the wrong instance. The service name is still filled,
    // since it has no upper limit.
    worker.definitDossiers(1000);
    EXPECT_EQ(lines(), QStringList{QStringLiteral("Instance 1000 hors limites : pas de dossier au-delà de 999.")});
    EXPECT_EQ(worker.resultat, 2);
    EXPECT_TRUE(worker.folderAppStr.isEmpty());
    EXPECT_TRUE(worker.folderApp.isNull());
    EXPECT_TRUE(worker.fichierDatabase.isNull());
    EXPECT_EQ(worker.appStr, QStringLiteral("tolvanAdm1000"));
}

TEST_F(DefinitDossiers, DoesNothingOnceTheRunHasFailed)
{
    // Instance 351 was not created, so a call that went ahead would write two nil lines. An
    // earlier failure makes definitDossiers return before it sets even the names.
    worker.resultat = 2;
    worker.definitDossiers(351);
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_TRUE(worker.folderAppStr.isEmpty());
    EXPECT_TRUE(worker.appStr.isEmpty());
}

} // namespace
} // namespace tolvan
