#include "audit/ServerAudit.h"

#include "app/App.h"
#include "app/LineEnd.h"
#include "audit/threadVerifArchiveExercice.h"
#include "support/QtPrinters.h"
#include "support/SignedArchives.h"
#include "support/TempServer.h"
#include "support/TestKeys.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tolvan::audit {
namespace {
using test::archiveFileName;
using test::archivesFolderPath;

const QDate kFirst(2024, 1, 1);
const QDate kLast(2024, 3, 31); // 91 days: each instance is cut into several blocks
const QString kFirstDay = QStringLiteral("2024-01-01");
const QString kLastDay = QStringLiteral("2024-03-31");

struct Outcome {
    std::vector<Finding> findings;
    Summary summary;
};

// Everything a finding carries, on one line, so that two runs compare as lists.
QStringList described(const std::vector<Finding> &findings)
{
    QStringList out;
    for (const Finding &f : findings)
        out.append(QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                       .arg(f.instance)
                       .arg(f.folderCode, f.day, statusName(f.status), f.archivePath, f.signaturePath, f.line));
    return out;
}

QStringList faultLines(const std::vector<Finding> &findings)
{
    QStringList out;
    for (const Finding &f : findings)
        if (f.isFault())
            out.append(f.line);
    return out;
}

// Instances 1 to 5 over the first quarter of 2024, faults sprinkled over the blocks:
//   1 and 4 clean; 2 an archive missing (15/01), a signature missing (29/02), a signature by
//   another key (05/03) and a signature that cannot be read (20/03); 3 without archive folder;
//   5 the archive of the last day missing.
class ServerAuditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App().reset();
        const auto &days = test::signedDays(kFirst, kLast);
        for (const std::int64_t n : {1, 2, 4, 5})
            test::writeArchives(server, n, days);
        ASSERT_TRUE(QFile::remove(path(2, QStringLiteral("2024-01-15"), "csv")));
        ASSERT_TRUE(QFile::remove(path(2, QStringLiteral("2024-02-29"), "sig")));
        server.writeFile(archivesFolderPath(2) + QLatin1Char('\\') + archiveFileName(QStringLiteral("2024-03-05"), "sig"),
                         test::signatureFileText(test::archiveContent(QStringLiteral("2024-03-05")), test::otherTestKey()));
        ASSERT_TRUE(QFile::remove(path(2, QStringLiteral("2024-03-20"), "sig")));
        ASSERT_TRUE(QDir().mkdir(path(2, QStringLiteral("2024-03-20"), "sig")));
        ASSERT_TRUE(QFile::remove(path(5, QStringLiteral("2024-03-31"), "csv")));
    }

    QString path(std::int64_t n, const QString &day, const char *ext = "csv") const
    {
        return server.path(archivesFolderPath(n) + QLatin1Char('\\') + archiveFileName(day, ext));
    }

    static Outcome audit(std::int64_t first, std::int64_t last, bool all, int jobs, const QString &firstDay = kFirstDay,
                         const QString &lastDay = kLastDay)
    {
        Outcome run;
        const AuditOptions options{first, last, firstDay, lastDay, all, jobs, QString::fromLatin1(test::testKey().publicPem)};
        run.summary = ServerAudit(options).run([&run](const Finding &f) { run.findings.push_back(f); });
        return run;
    }

    // The lines of the audit window's worker over the same range, as the window would show them.
    static QStringList workerLines(std::int64_t first, std::int64_t last, const QString &firstDay = kFirstDay,
                                   const QString &lastDay = kLastDay)
    {
        threadVerifArchiveExercice worker(first, last, firstDay, lastDay);
        worker.setPublicKey(QString::fromLatin1(test::testKey().publicPem));
        worker.runHere();
        QString text = App().takeResultat();
        text.chop(kLineEnd.size());
        return text.isEmpty() ? QStringList{} : text.split(kLineEnd);
    }

    test::TempServer server;
};

TEST_F(ServerAuditTest, AllFindsEveryFaultInOrderWithItsCounts)
{
    const Outcome run = audit(1, 5, true, 1);
    const QString invalid
        = QStringLiteral("App2: La signature de %1 n'est pas valide.").arg(path(2, QStringLiteral("2024-03-05")));
    const QStringList faults = faultLines(run.findings);
    ASSERT_EQ(faults.size(), 6) << faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(faults[0], QStringLiteral("App2: L'archive du 15/01/24 est absente."));
    EXPECT_EQ(faults[1], QStringLiteral("App2: La signature de l'archive du 29/02/24 est absente."));
    EXPECT_EQ(faults[2], invalid);
    EXPECT_TRUE(faults[3].startsWith(QStringLiteral("App2: Erreur : "))) << faults[3].toStdString();
    EXPECT_TRUE(faults[3].contains(path(2, QStringLiteral("2024-03-20"), "sig"))) << faults[3].toStdString();
    EXPECT_EQ(faults[4], QStringLiteral("c0003 : dossier des archives absent"));
    EXPECT_EQ(faults[5], QStringLiteral("App5: L'archive du 31/03/24 est absente."));

    std::vector<Status> statuses;
    for (const Finding &f : run.findings)
        if (f.isFault())
            statuses.push_back(f.status);
    EXPECT_EQ(statuses, (std::vector<Status>{Status::ArchiveMissing, Status::SignatureMissing, Status::Invalid,
                                             Status::Unreadable, Status::FolderMissing, Status::ArchiveMissing}));
    // The missing folder is the instance's own finding: no day, no files.
    const auto nil = std::find_if(run.findings.begin(), run.findings.end(), [](const Finding &f) { return f.instance == 3; });
    ASSERT_NE(nil, run.findings.end());
    EXPECT_TRUE(nil->day.isEmpty() && nil->archivePath.isEmpty() && nil->folderCode == QStringLiteral("c0003"));
    const auto missing = std::find_if(run.findings.begin(), run.findings.end(), [](const Finding &f) { return f.isFault(); });
    EXPECT_EQ(missing->day, QStringLiteral("2024-01-15"));
    EXPECT_EQ(missing->archivePath, path(2, QStringLiteral("2024-01-15"), "csv"));
    EXPECT_EQ(missing->signaturePath, path(2, QStringLiteral("2024-01-15"), "sig"));

    // Valid days come too, every day of every instance with a folder, in date order.
    ASSERT_EQ(run.findings.size(), 4 * 91 + 1);
    EXPECT_EQ(run.findings.front().day, kFirstDay);
    EXPECT_EQ(run.findings.back().line, faults[5]);

    const Summary &s = run.summary;
    EXPECT_EQ(s.instances, 5);
    EXPECT_EQ(s.instancesWithFault, 3);
    EXPECT_EQ(s.days, 4 * 91);
    EXPECT_EQ(s.count(Status::Valid), 4 * 91 - 5);
    EXPECT_EQ(s.count(Status::ArchiveMissing), 2);
    EXPECT_EQ(s.count(Status::SignatureMissing), 1);
    EXPECT_EQ(s.count(Status::Invalid), 1);
    EXPECT_EQ(s.count(Status::Unreadable), 1);
    EXPECT_EQ(s.count(Status::FolderMissing), 1);
    EXPECT_EQ(s.count(Status::InvalidDate), 0);
    EXPECT_FALSE(s.stoppedAtFault);
}

TEST_F(ServerAuditTest, ThreadsChangeNothingInTheFindings)
{
    for (const bool all : {true, false}) {
        SCOPED_TRACE(all ? "--all" : "without --all");
        const Outcome one = audit(1, 5, all, 1);
        for (const int jobs : {2, 4, 7, 256}) { // past 32 threads the blocks get shorter
            const Outcome many = audit(1, 5, all, jobs);
            EXPECT_EQ(described(many.findings), described(one.findings)) << jobs << " threads";
            EXPECT_EQ(many.summary.days, one.summary.days);
            EXPECT_EQ(many.summary.byStatus, one.summary.byStatus);
        }
    }
}

// Without `all`, whatever the threads, the run is the audit window's: the same lines, ending at
// the first fault; only a missing folder is said in a sentence where the window says "c0003 nil.".
TEST_F(ServerAuditTest, WithoutAllTheRunIsTheWindowWorkersRun)
{
    const struct {
        std::int64_t first, last;
        const char *firstDay;
        bool stopped;
    } cases[] = {
        {1, 5, "2024-01-01", true},  // ends on 15/01 of instance 2
        {3, 5, "2024-01-01", true},  // ends on the missing folder
        {4, 4, "2024-01-01", false}, // a clean instance: every valid line
        {2, 2, "2024-03-21", false}, // after the faults of instance 2
        {1, 2, "2024-02-30", true},  // a day that is no date
    };
    for (const auto &c : cases) {
        const QString firstDay = QString::fromLatin1(c.firstDay);
        SCOPED_TRACE(QStringLiteral("%1-%2 from %3").arg(c.first).arg(c.last).arg(firstDay).toStdString());
        QStringList expected = workerLines(c.first, c.last, firstDay);
        expected.replaceInStrings(QRegularExpression(QStringLiteral("^(c[0-9]{4}) nil\\.$")),
                                  QStringLiteral("\\1 : dossier des archives absent"));
        ASSERT_FALSE(expected.isEmpty());
        for (const int jobs : {1, 4}) {
            const Outcome run = audit(c.first, c.last, false, jobs, firstDay);
            QStringList lines;
            for (const Finding &f : run.findings)
                lines.append(f.line);
            EXPECT_EQ(lines, expected) << jobs << " threads";
            EXPECT_EQ(run.summary.stoppedAtFault, c.stopped);
        }
    }
}

TEST_F(ServerAuditTest, DayThatIsNoDateIsAFindingOfEachInstance)
{
    const Outcome run = audit(1, 4, true, 2, QStringLiteral("2024-02-30"));
    EXPECT_EQ(
        faultLines(run.findings),
        (QStringList{QStringLiteral("App1: Date invalide : 2024-02-30"), QStringLiteral("App2: Date invalide : 2024-02-30"),
                     QStringLiteral("c0003 : dossier des archives absent"), QStringLiteral("App4: Date invalide : 2024-02-30")}));
    EXPECT_EQ(run.findings.front().status, Status::InvalidDate);
    EXPECT_TRUE(run.findings.front().day.isEmpty());
    EXPECT_EQ(run.summary.days, 0);
    EXPECT_EQ(run.summary.count(Status::InvalidDate), 3);
    EXPECT_EQ(run.summary.instancesWithFault, 4);

    // The last day is checked too; a period that runs backwards is no fault and examines nothing.
    EXPECT_EQ(faultLines(audit(4, 4, true, 1, kFirstDay, QStringLiteral("31/03/2024")).findings),
              QStringList{QStringLiteral("App4: Date invalide : 31/03/2024")});
    const Outcome backwards = audit(1, 4, true, 2, kLastDay, kFirstDay);
    EXPECT_EQ(faultLines(backwards.findings), QStringList{QStringLiteral("c0003 : dossier des archives absent")});
    EXPECT_EQ(backwards.summary.instances, 4);
    EXPECT_EQ(backwards.summary.days, 0);
}

} // namespace
} // namespace tolvan::audit
