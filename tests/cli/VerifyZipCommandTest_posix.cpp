// The verify-zip command cut short the ways only POSIX systems offer: a file-size limit set with
// ulimit, POSIX signals sent with kill(), a named pipe whose writer never writes.
#include "TestPaths.h"
#include "support/QtPrinters.h"
#include "support/TestKeys.h"
#include "support/Tolvanctl.h"
#include "support/ZipBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using tolvan::test::Tolvanctl;
using CliRun = tolvan::test::TolvanctlRun;

QStringList extractionFolders(const QString &tmp)
{
    return QDir(tmp).entryList({QStringLiteral("verif_archive_*")}, QDir::AllEntries | QDir::Hidden);
}

// A full temporary directory reports the system's own reason. A file-size limit stands in for
// the full disk: the write fails the same way, with EFBIG instead of ENOSPC.
TEST(VerifyZipWrite, FailureGivesTheSystemsReason)
{
    QTemporaryDir dir;
    tolvan::test::writeZip(dir.filePath(QStringLiteral("big.zip")),
                           {{"archive-fiscale-2024-01-01.csv", QByteArray(qsizetype(1024) * 1024, 'x')},
                            {"archive-fiscale-2024-01-01.sig", "AAAA"}});
    const CliRun r = Tolvanctl()
                         .withEnv(QStringLiteral("TMPDIR"), dir.path())
                         .withEnv(QStringLiteral("LC_ALL"), QStringLiteral("C"))
                         .afterShellLine(QStringLiteral("trap '' XFSZ && ulimit -f 100"))
                         .run({QStringLiteral("verify-zip"), dir.filePath(QStringLiteral("big.zip"))});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Erreur : impossible d'écrire "))) << qPrintable(r.out);
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("(File too large)\n"))) << qPrintable(r.out);
    EXPECT_TRUE(extractionFolders(dir.path()).isEmpty());
}

// A ZIP whose archive inflates to 800 MB of zeros (about 1 MB on disk): its verification lasts
// long enough to be interrupted while it extracts and while it hashes. Every test runs in a
// process of its own, so it is made once per build tree.
QString largeZip()
{
    QString path = QStringLiteral(TOLVAN_TEST_KEY_DIR "/large-800.zip");
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QStringLiteral(TOLVAN_TEST_KEY_DIR));
        const QString partial = path + QStringLiteral(".%1").arg(QCoreApplication::applicationPid());
        tolvan::test::writeZip(partial, {{"archive-fiscale-2024-01-01.csv", QByteArray(qsizetype(1024) * 1024, '\0'), {}, 800},
                                         {"archive-fiscale-2024-01-01.sig", "AAAA"}});
        QFile::rename(partial, path); // whole or not at all, with tests running side by side
        QFile::remove(partial);
    }
    return path;
}

struct SignalCase {
    int signal;
    int delayMs; // after the extraction folder appears
};
void PrintTo(const SignalCase &c, std::ostream *os) { *os << "signal " << c.signal << " after " << c.delayMs << " ms"; }

class VerifyZipInterrupted : public ::testing::TestWithParam<SignalCase> {};

// Whenever the signal comes, the extraction folder goes and the exit status is 128 + its number.
TEST_P(VerifyZipInterrupted, RemovesTheFolderAndExitsWith128PlusTheSignal)
{
    const SignalCase &c = GetParam();
    const QString zip = largeZip();
    QTemporaryDir tmp;
    const std::unique_ptr<QProcess> p
        = Tolvanctl().withEnv(QStringLiteral("TMPDIR"), tmp.path()).start({QStringLiteral("verify-zip"), zip});
    ASSERT_TRUE(p);
    for (int i = 0; i < 6000 && extractionFolders(tmp.path()).isEmpty() && p->state() == QProcess::Running; ++i)
        QThread::msleep(5);
    ASSERT_FALSE(extractionFolders(tmp.path()).isEmpty()) << "the run never started its extraction";
    QThread::msleep(static_cast<unsigned long>(c.delayMs));
    ASSERT_EQ(p->state(), QProcess::Running) << "the run ended before the signal";
    ASSERT_EQ(::kill(static_cast<pid_t>(p->processId()), c.signal), 0);
    ASSERT_TRUE(p->waitForFinished(30000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 128 + c.signal);
    EXPECT_TRUE(p->readAllStandardOutput().isEmpty());
    EXPECT_TRUE(extractionFolders(tmp.path()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(SignalsAndMoments, VerifyZipInterrupted,
                         ::testing::Values(SignalCase{SIGINT, 0}, SignalCase{SIGINT, 300}, SignalCase{SIGINT, 900},
                                           SignalCase{SIGTERM, 0}, SignalCase{SIGTERM, 300}, SignalCase{SIGTERM, 900},
                                           SignalCase{SIGHUP, 0}, SignalCase{SIGHUP, 300}, SignalCase{SIGHUP, 900}),
                         [](const auto &info) {
                             return "signal" + std::to_string(info.param.signal) + "_after" + std::to_string(info.param.delayMs)
                                    + "ms";
                         });

// A command blocked where it cannot look for the signal (reading a pipe whose writer never
// writes) is ended once the grace period is over, with the same status.
TEST(Interruption, BlockedCommandEndsAfterTheGracePeriod)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("archive.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_CLOEXEC); // a writer that never writes
    ASSERT_GE(writer, 0);
    QFile sig(dir.filePath(QStringLiteral("archive.sig"))); // of the right length, so the archive must be read
    ASSERT_TRUE(sig.open(QIODevice::WriteOnly));
    sig.write(tolvan::test::signatureFileText("x"));
    sig.close();
    const std::unique_ptr<QProcess> p = Tolvanctl().start({QStringLiteral("verify"), fifo, sig.fileName()});
    ASSERT_TRUE(p);
    QThread::msleep(300);
    ASSERT_EQ(p->state(), QProcess::Running);
    ASSERT_EQ(::kill(static_cast<pid_t>(p->processId()), SIGTERM), 0);
    EXPECT_TRUE(p->waitForFinished(20000));
    EXPECT_EQ(p->exitCode(), 128 + SIGTERM);
    ::close(writer);
}

} // namespace
