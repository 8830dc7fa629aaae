#include "support/QtPrinters.h"
#include "support/SignedArchives.h"
#include "support/TempServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace tolvan {
namespace {

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

class AuditCommand : public ::testing::Test {
protected:
    Result tolvanctl(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TOLVAN_DRIVE_ROOT"), server.root());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TOLVANCTL_PATH), QStringList{QStringLiteral("audit")} + args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    // The archives of the samples' days, signed with the built-in key, in instance 5.
    void copySamples()
    {
        const QString folder = server.path(test::archivesFolderPath(5));
        QDir().mkpath(folder);
        const QDir samples(QStringLiteral(TOLVAN_SOURCE_DIR "/samples"));
        for (const QString &name : samples.entryList({QStringLiteral("*.csv"), QStringLiteral("*.sig")}))
            ASSERT_TRUE(QFile::copy(samples.filePath(name), folder + QLatin1Char('/') + name));
    }

    QString validLine(const QString &day) const
    {
        return QStringLiteral("App5: La signature de %1/archive-fiscale-%2.csv est valide.")
            .arg(server.path(test::archivesFolderPath(5)), day);
    }

    test::TempServer server;
};

TEST_F(AuditCommand, PrintsEveryLineWithLfAndExitsOnTheOutcome)
{
    copySamples();
    const Result ok
        = tolvanctl({QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("2024-01-01"), QStringLiteral("2024-01-03")});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    EXPECT_EQ(ok.out, validLine(QStringLiteral("2024-01-01")) + QLatin1Char('\n') + validLine(QStringLiteral("2024-01-02"))
                          + QLatin1Char('\n') + validLine(QStringLiteral("2024-01-03")) + QLatin1Char('\n'));

    const Result missing
        = tolvanctl({QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("2024-01-02"), QStringLiteral("2024-01-05")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, validLine(QStringLiteral("2024-01-02")) + QLatin1Char('\n') + validLine(QStringLiteral("2024-01-03"))
                               + QStringLiteral("\nApp5: L'archive du 04/01/24 est absente.\n"));

    const Result range
        = tolvanctl({QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("2024-01-01"), QStringLiteral("2024-01-01")});
    EXPECT_EQ(range.exitCode, 1);
    EXPECT_EQ(range.out, validLine(QStringLiteral("2024-01-01")) + QStringLiteral("\nc0006 nil.\n"));

    const Result badDay
        = tolvanctl({QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("2024-02-30"), QStringLiteral("2024-03-01")});
    EXPECT_EQ(badDay.exitCode, 1);
    EXPECT_EQ(badDay.out, QStringLiteral("App5: Date invalide : 2024-02-30\n"));

    const Result reversed
        = tolvanctl({QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("2024-01-03"), QStringLiteral("2024-01-01")});
    EXPECT_EQ(reversed.exitCode, 0);
    EXPECT_TRUE(reversed.out.isEmpty());
}

TEST_F(AuditCommand, WrongUsageIsRefusedWithAReason)
{
    const QString day = QStringLiteral("2024-01-01");
    const QList<QStringList> cases{
        {},
        {QStringLiteral("5"), QStringLiteral("5"), day},
        {QStringLiteral("5"), QStringLiteral("5"), day, day, day},
        {QStringLiteral("12abc"), QStringLiteral("12"), day, day},
        {QStringLiteral("5"), QStringLiteral("7.9"), day, day},
        {QString(), QStringLiteral("5"), day, day},
        {QStringLiteral(" 5"), QStringLiteral("5"), day, day},
        {QStringLiteral("5"), QStringLiteral("99999999999999999999"), day, day},
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char('|')).toStdString());
        const Result r = tolvanctl(args);
        EXPECT_EQ(r.exitCode, 64);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains(QStringLiteral("usage : tolvanctl audit"))) << r.err.toStdString();
        if (args.size() == 4) {
            EXPECT_TRUE(r.err.contains(QStringLiteral("doit être un nombre entier"))) << r.err.toStdString();
        }
    }
}

} // namespace
} // namespace tolvan
