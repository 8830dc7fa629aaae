/*
 * Runs the archive audit against signed archives written to a temporary server and compares its
 * output, line by line, with the exact text expected. Most cases write the archives of one or more
 * instances, damage a file or leave an instance out, then call the fixture's audit, which hands
 * back the lines and resultat: 1 when the run ended without a fault, 2 when a fault ended it.
 * Damage has to come after writeArchives, which puts the files in place. The remaining cases drive
 * the worker's own steps or its thread, and read the text it left in App() through takeResultat.
 */
#include "TestPaths.h"
#include "audit/AuditFixture.h"
#include "support/SymbolicLink.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <thread>

namespace tolvan {
namespace {
using test::archiveFileName;
using test::archivesFolderPath;
using test::AuditTest;
using test::kBom;
using test::kFirst;
using test::kLast;
using test::Outcome;
using test::signedDays;
using test::TempServer;
using test::testKey;
using test::writeArchives;

// 2024 has 366 days, 29 February included. Comparing by position rather than by content alone
// catches a skipped day, a repeated one and two days swapped.
TEST_F(AuditTest, FullLeapYearGivesOneValidLinePerDayInDateOrder)
{
    writeArchives(server, 5, signedDays(kFirst, kLast));
    const Outcome run = audit(5, 5, QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31"));
    ASSERT_EQ(run.lines.size(), 366);
    int i = 0;
    for (QDate d = kFirst; d <= kLast; d = d.addDays(1), ++i)
        ASSERT_EQ(run.lines.at(i), validLine(5, d.toString(Qt::ISODate)));
    EXPECT_EQ(run.resultat, 1);
}

// The first fault ends the output, whatever comes after it.
struct FaultCase {
    const char *name;
    const char *day;       // the day that is damaged
    const char *removed;   // "csv", "sig" or nullptr
    bool otherKey;         // signed with another key
    // Counted from kFirst, so it is also the index of the fault line: 2024-03-10 follows 31 + 29 +
    // 9 = 69 valid days, and its fault is lines[69].
    int validBefore;       // valid lines before the fault line
    const char *faultLine; // %1 = archive path of the day
};
// Names the case in test output (ctest names stay the same from one build to the next).
void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class AuditFault : public AuditTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(AuditFault, StopsAtTheFirstFault)
{
    const FaultCase &c = GetParam();
    writeArchives(server, 5, signedDays(kFirst, kLast));
    const QString day = QString::fromLatin1(c.day);
    // A null extension leaves both files in place, so that the run gets as far as checking the
    // signature.
    if (c.removed) {
        ASSERT_TRUE(QFile::remove(archivePath(5, day, c.removed)));
    }
    // The signature file stays present and well formed, and covers the same content; the key alone
    // differs. This leads to the "n'est pas valide" line and not to the absent or error ones.
    if (c.otherKey) {
        const QByteArray csv = test::archiveContent(day);
        server.writeFile(archivesFolderPath(5) + QLatin1Char('\\') + archiveFileName(day, "sig"),
                         test::signatureFileText(csv, test::otherTestKey()));
    }
    const Outcome run = audit(5, 5, QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31"));
    // ASSERT rather than EXPECT, because the loop below indexes the lines and must not run past a
    // list that came out too short. The exact size also proves that no day after the fault was
    // reported.
    ASSERT_EQ(run.lines.size(), c.validBefore + 1);
    for (int i = 0; i < c.validBefore; ++i)
        EXPECT_EQ(run.lines.at(i), validLine(5, kFirst.addDays(i).toString(Qt::ISODate)));
    // The two "absente" texts hold no %1. replace() leaves such a text as it is, where arg() would
    // warn about a missing place marker.
    QString faultLine = QString::fromUtf8(c.faultLine);
    faultLine.replace(QStringLiteral("%1"), archivePath(5, day));
    EXPECT_EQ(run.lines.last(), faultLine);
    EXPECT_EQ(run.resultat, 2);
}

// The cases put the fault on the first day (0 valid lines before it), on the last (365), on 29
// February (31 + 28 = 59) and on an ordinary day, so an error of one at either end of the period
// shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuditFault,
    ::testing::Values(
        FaultCase{"ArchiveMissing", "2024-03-10", "csv", false, 69, "App5: L'archive du 10/03/24 est absente."},
        FaultCase{"SignatureMissing", "2024-02-29", "sig", false, 59, "App5: La signature de l'archive du 29/02/24 est absente."},
        FaultCase{"InvalidFirstDay", "2024-01-01", nullptr, true, 0, "App5: La signature de %1 n'est pas valide."},
        FaultCase{"InvalidLastDay", "2024-12-31", nullptr, true, 365, "App5: La signature de %1 n'est pas valide."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AuditTest, MissingArchiveFolderGivesOnlyTheFolderNilLine)
{
    // The parent folder exists but nothing is written for instance 5, so the single line concerns
    // the instance's own folder.
    server.makeFolder(QStringLiteral("D:\\appsFilesPrivate"));
    const Outcome run = audit(5, 5, QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31"));
    EXPECT_EQ(run.lines, QStringList{QStringLiteral("c0005 nil.")});
    EXPECT_EQ(run.resultat, 2);
}

TEST_F(AuditTest, ArchiveFolderGoneWhenTheDaysComeUp)
{
    // The folder was there for definitDossiers and has gone since: the day loop says so on
    // starting, then the first day says it again and stops.
    threadVerifArchiveExercice worker(5, 5, QStringLiteral("2024-01-01"), QStringLiteral("2024-01-05"));
    // Set by hand because the day loop is called directly here, without the run that goes through
    // the instances.
    worker.appEnCours = 5;
    const platform::FileRef gone(server.path(archivesFolderPath(5)));
    worker.verifierArchivesFiscales(QStringLiteral("2024-01-01"), QStringLiteral("2024-01-05"), gone, QString());
    const QString line = QStringLiteral("App5: Dossier d'archives ") + gone.nativePath() + QStringLiteral(" absent.");
    // Two lines for a period of five days: one from the loop's start and one from 1 January. A
    // loop that went on after the first failure would repeat the line for the four other days.
    EXPECT_EQ(App().takeResultat(), line + kLineEnd + line + kLineEnd);
    EXPECT_EQ(worker.resultat, 2);
}

TEST_F(AuditTest, ByteOrderMarksAreDroppedFromArchiveAndSignature)
{
    // Signed over the bytes after the mark; the mark is then put in front of both files.
    const auto &days = signedDays(kFirst, kFirst.addDays(1));
    const QString folder = archivesFolderPath(5) + QLatin1Char('\\');
    // Day 0 carries the mark on its archive and day 1 on its signature, so dropping it from one
    // kind of file but not the other would lose one of the two valid lines.
    server.writeFile(folder + archiveFileName(days[0].day, "csv"), kBom + days[0].csv);
    server.writeFile(folder + archiveFileName(days[0].day, "sig"), days[0].sig);
    server.writeFile(folder + archiveFileName(days[1].day, "csv"), days[1].csv);
    server.writeFile(folder + archiveFileName(days[1].day, "sig"), kBom + days[1].sig);
    const Outcome run = audit(5, 5, days[0].day, days[1].day);
    EXPECT_EQ(run.lines, (QStringList{validLine(5, days[0].day), validLine(5, days[1].day)}));

    // An archive signed with its mark included no longer verifies once the mark is dropped.
    const QByteArray withMark = kBom + days[0].csv;
    // The archive on disk still starts with the mark, but the check runs on the bytes after it,
    // which are three fewer than those signed here.
    server.writeFile(folder + archiveFileName(days[0].day, "sig"), test::signatureFileText(withMark));
    const Outcome marked = audit(5, 5, days[0].day, days[0].day);
    EXPECT_EQ(marked.resultat, 2);
}

TEST_F(AuditTest, PeriodBoundsAreInclusiveAndReversedExaminesNothing)
{
    // Archives exist for one day more than the periods below ask for: 27 February must not appear
    // when the period starts on the 28th.
    writeArchives(server, 5, signedDays(QDate(2024, 2, 27), QDate(2024, 3, 1)));
    EXPECT_EQ(audit(5, 5, QStringLiteral("2024-02-28"), QStringLiteral("2024-02-28")).lines,
              QStringList{validLine(5, QStringLiteral("2024-02-28"))});
    EXPECT_EQ(audit(5, 5, QStringLiteral("2024-02-28"), QStringLiteral("2024-03-01")).lines,
              (QStringList{validLine(5, QStringLiteral("2024-02-28")), validLine(5, QStringLiteral("2024-02-29")),
                           validLine(5, QStringLiteral("2024-03-01"))}));
    // The loop has no day to visit, and an empty run counts as a success: no line, and resultat 1.
    const Outcome reversed = audit(5, 5, QStringLiteral("2024-03-01"), QStringLiteral("2024-02-27"));
    EXPECT_TRUE(reversed.lines.isEmpty());
    EXPECT_EQ(reversed.resultat, 1);
}

TEST_F(AuditTest, UsesTheBuiltInKeyByDefault)
{
    // The bundled samples are signed with the built-in key (the third one carries byte-order marks).
    const QString folder = server.path(archivesFolderPath(5));
    QDir().mkpath(folder);
    const QDir samples(QStringLiteral(TOLVAN_SOURCE_DIR "/samples"));
    // Names are kept because the audit finds a day's files by name. QFile::copy refuses to
    // overwrite, so the assertion also catches a file already there.
    for (const QString &name : samples.entryList({QStringLiteral("*.csv"), QStringLiteral("*.sig")}))
        ASSERT_TRUE(QFile::copy(samples.filePath(name), folder + QLatin1Char('/') + name));
    const Outcome builtIn = audit(5, 5, QStringLiteral("2024-01-01"), QStringLiteral("2024-01-03"), {}, true);
    EXPECT_EQ(builtIn.lines, (QStringList{validLine(5, QStringLiteral("2024-01-01")), validLine(5, QStringLiteral("2024-01-02")),
                                          validLine(5, QStringLiteral("2024-01-03"))}));
    EXPECT_EQ(builtIn.resultat, 1);
    // And the key does matter: another one rejects the same first day.
    const Outcome other = audit(5, 5, QStringLiteral("2024-01-01"), QStringLiteral("2024-01-03"), testKey().publicPem);
    EXPECT_EQ(
        other.lines,
        QStringList{
            QStringLiteral("App5: La signature de %1 n'est pas valide.").arg(archivePath(5, QStringLiteral("2024-01-01")))});
}

// Which texts are no date, and how each is shown, is DayCheck's table; here, what a run does with one.
TEST_F(AuditTest, DayThatIsNoSqlDateGivesOneLineAndExaminesNothing)
{
    // The good day has a valid archive, so a run that examined anything before rejecting the other
    // bound would add a valid line.
    writeArchives(server, 5, signedDays(kFirst, kFirst));
    const QString good = QStringLiteral("2024-01-01");
    for (const QString &text : {QStringLiteral("2024-02-30"), QStringLiteral("01/01/2024")}) {
        for (const bool asFirst : {true, false}) {
            SCOPED_TRACE((asFirst ? "first day: " : "last day: ") + text.toStdString());
            const Outcome run = asFirst ? audit(5, 5, text, good) : audit(5, 5, good, text);
            EXPECT_EQ(run.lines, QStringList{QStringLiteral("App5: Date invalide : ") + text});
            EXPECT_EQ(run.resultat, 2);
        }
    }
    // The instance's folder is checked first: a missing one is the only line.
    const Outcome noFolder = audit(6, 6, QStringLiteral("bad"), good);
    EXPECT_EQ(noFolder.lines, QStringList{QStringLiteral("c0006 nil.")});
}

TEST_F(AuditTest, UnreadableArchiveOrSignatureIsAnErrorThatEndsTheAudit)
{
    const auto &days = signedDays(kFirst, kFirst.addDays(3));
    for (const char *ext : {"csv", "sig"}) {
        SCOPED_TRACE(ext);
        // Written again on each pass: the previous one replaced a signature or an archive with a
        // folder.
        writeArchives(server, 5, days);
        // Day 2 exists but cannot be read: a folder in place of the file.
        const QString broken = archivePath(5, days[1].day, ext);
        ASSERT_TRUE(QFile::remove(broken));
        // A folder passes a test for existence but cannot be opened as a file, which separates
        // "Erreur" from "absente".
        ASSERT_TRUE(QDir().mkdir(broken));
        const Outcome run = audit(5, 5, days.front().day, days.back().day);
        // Four days are asked for and two lines come back: day 1 valid, day 2 in error, days 3 and
        // 4 never reached.
        ASSERT_EQ(run.lines.size(), 2);
        EXPECT_EQ(run.lines[0], validLine(5, days[0].day));
        EXPECT_TRUE(run.lines[1].startsWith(QStringLiteral("App5: Erreur : "))) << run.lines[1].toStdString();
        EXPECT_TRUE(run.lines[1].contains(broken)) << run.lines[1].toStdString();
        EXPECT_EQ(run.resultat, 2);
        // The folder must go before the next pass, which writes a file at this same path.
        ASSERT_TRUE(QDir().rmdir(broken));
    }
}

// A dangling link exists as an entry but opens nothing.
TEST_F(AuditTest, DanglingLinkInPlaceOfAnArchiveIsAnError)
{
    const auto &days = signedDays(kFirst, kFirst.addDays(1));
    writeArchives(server, 5, days);
    const QString link = archivePath(5, days[0].day);
    ASSERT_TRUE(QFile::remove(link));
    // Creating a link can be refused, for instance on Windows without the needed privilege; the
    // case is then skipped rather than failed.
    if (!test::makeSymbolicLink(server.root() + QStringLiteral("/nowhere.csv"), link))
        GTEST_SKIP() << test::kNoSymbolicLink;
    const Outcome run = audit(5, 5, days.front().day, days.back().day);
    ASSERT_EQ(run.lines.size(), 1);
    EXPECT_TRUE(run.lines[0].startsWith(QStringLiteral("App5: Erreur : "))) << run.lines[0].toStdString();
}

TEST_F(AuditTest, RangeOfInstancesStopsAtTheFirstFailingInstance)
{
    const auto &days = signedDays(kFirst, kFirst.addDays(1));
    writeArchives(server, 4, days);
    // Instance 6 is complete, so its lines would show if the run went past the missing folder of
    // instance 5.
    writeArchives(server, 6, days);
    const Outcome run = audit(4, 6, days[0].day, days[1].day);
    EXPECT_EQ(run.lines, (QStringList{validLine(4, days[0].day), validLine(4, days[1].day), QStringLiteral("c0005 nil.")}));
}

TEST_F(AuditTest, InstanceFrom1000HasNoFolderAndNeverReusesThePreviousOne)
{
    const auto &days = signedDays(kFirst, kFirst);
    writeArchives(server, 999, days);
    const Outcome run = audit(999, 1001, days[0].day, days[0].day);
    EXPECT_EQ(run.lines, (QStringList{validLine(999, days[0].day),
                                      QStringLiteral("Instance 1000 hors limites : pas de dossier au-delà de 999.")}));
    EXPECT_EQ(run.resultat, 2);
    // Instance 999 succeeded just before and had a folder. Both fields must be empty again at
    // 1000, or later steps could examine the files of 999 under another instance's number.
    EXPECT_TRUE(run.folderArchivesStr.isEmpty());
    EXPECT_TRUE(run.folderArchivesNull);

    // With the largest 64-bit number as upper bound, the test ends only if the run stops at its
    // first failing instance.
    const Outcome huge = audit(1234, std::numeric_limits<std::int64_t>::max(), days[0].day, days[0].day);
    EXPECT_EQ(huge.lines, QStringList{QStringLiteral("Instance 1234 hors limites : pas de dossier au-delà de 999.")});
}

TEST_F(AuditTest, StepsDoNothingOnceTheRunHasFailed)
{
    const auto &days = signedDays(kFirst, kFirst);
    writeArchives(server, 5, days);
    threadVerifArchiveExercice worker(5, 5, days[0].day, days[0].day);
    // A value of 2 marks the run as failed, and each step called below must return on it before
    // touching its fields or the output.
    worker.resultat = 2;
    const platform::FileRef folder(server.path(archivesFolderPath(5)));
    const QString key = QString::fromLatin1(testKey().publicPem);
    worker.definitDossiers(7);
    // The arguments are chosen so that a step that did run would leave a trace: two texts that are
    // no date, a folder that does not exist, a day without archive, then a valid pair that would
    // give a valid line.
    worker.verifierArchivesFiscales(QStringLiteral("x"), QStringLiteral("y"), platform::FileRef(QStringLiteral("/nowhere")), key);
    worker.VerifierArchiveFiscale(QStringLiteral("2030-01-01"), folder, key);
    worker.VerifierSignatureFichier(folder.child(archiveFileName(days[0].day, "csv")),
                                    folder.child(archiveFileName(days[0].day, "sig")), key);
    EXPECT_TRUE(App().resultatStr().isEmpty());
    EXPECT_TRUE(worker.folderArchivesStr.isEmpty());
    EXPECT_TRUE(worker.dateSQLarchive.isEmpty());
}

TEST_F(AuditTest, RunsOnItsOwnThread)
{
    const auto &days = signedDays(kFirst, kFirst.addDays(2));
    writeArchives(server, 5, days);
    threadVerifArchiveExercice worker(5, 5, days.front().day, days.back().day);
    worker.setPublicKey(QString::fromLatin1(testKey().publicPem));
    worker.start();
    // The output is read after join, once the worker's thread has finished writing it.
    worker.join();
    // The count includes the CR LF, so each of the three valid lines must also be properly ended,
    // the last one too.
    EXPECT_EQ(App().takeResultat().count(QStringLiteral(" est valide.\r\n")), 3);
}

} // namespace
} // namespace tolvan
