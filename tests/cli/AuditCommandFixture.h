#pragma once
#include "TestPaths.h"
#include "support/QtPrinters.h"
#include "support/SignedArchives.h"
#include "support/TempServer.h"
#include "support/Tolvanctl.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

// The fixture of the audit command's tests: tolvanctl run on a temporary server whose instances
// hold the samples' signed days.
namespace tolvan::test {

class AuditCommand : public ::testing::Test {
protected:
    // tolvanctl on the temporary server's drive.
    [[nodiscard]] Tolvanctl ctl() const
    {
        Tolvanctl program;
        program.withEnv(QStringLiteral("TOLVAN_DRIVE_ROOT"), server.root());
        return program;
    }

    // `inChild` runs in the child before tolvanctl starts (limits, another user).
    TolvanctlRun tolvanctl(const QStringList &args, const std::function<void()> &inChild = {}) const
    {
        return ctl().inChild(inChild).run(QStringList{QStringLiteral("audit")} + args);
    }

    // The archives of the samples' days, signed with the built-in key, in instance n.
    void copySamples(std::int64_t n = 5) const
    {
        const QString folder = server.path(archivesFolderPath(n));
        QDir().mkpath(folder);
        const QDir samples(QStringLiteral(TOLVAN_SOURCE_DIR "/samples"));
        for (const QString &name : samples.entryList({QStringLiteral("*.csv"), QStringLiteral("*.sig")}))
            ASSERT_TRUE(QFile::copy(samples.filePath(name), folder + QLatin1Char('/') + name));
    }

    QString archive(std::int64_t n, const char *day, const char *ext = "csv") const
    {
        return server.path(archivesFolderPath(n) + QLatin1Char('\\') + archiveFileName(QString::fromLatin1(day), ext));
    }

    QString validLine(const QString &day, std::int64_t n = 5) const
    {
        return QStringLiteral("App%1: La signature de %2 est valide.").arg(n).arg(archive(n, day.toLatin1().constData()));
    }

    // Instances 1 to 4 over the samples' three days, with a fault of each kind:
    //   1 clean; 2 the archive of 02/01 missing and a signature of 03/01 that does not verify;
    //   3 without archive folder; 4 the signature of 01/01 missing and the archive of 02/01 unreadable.
    void makeServer() const
    {
        for (const std::int64_t n : {1, 2, 4})
            copySamples(n);
        ASSERT_TRUE(QFile::remove(archive(2, "2024-01-02")));
        QFile sig(archive(2, "2024-01-03", "sig"));
        ASSERT_TRUE(sig.open(QIODevice::WriteOnly | QIODevice::Truncate));
        sig.write("AAAA");
        sig.close();
        ASSERT_TRUE(QFile::remove(archive(4, "2024-01-01", "sig")));
        ASSERT_TRUE(QFile::remove(archive(4, "2024-01-02")));
        ASSERT_TRUE(QDir().mkdir(archive(4, "2024-01-02")));
    }

    TempServer server;
};

inline const QStringList kYearStart{QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("2024-01-01"),
                                    QStringLiteral("2024-01-03")};

} // namespace tolvan::test
