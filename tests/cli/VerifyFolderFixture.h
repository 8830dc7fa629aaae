#pragma once
#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "support/TestKeys.h"
#include "support/Tolvanctl.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The fixture of the verify-folder command's tests: a folder of archives and signatures made at
// test time, and the test key's public half beside it.
namespace tolvan::test {

class VerifyFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("exports")));
        key = writeBytes(dir.filePath(QStringLiteral("test.pem")), testKey().publicPem);
    }
    QString file(const QString &name) const { return dir.filePath(QStringLiteral("exports/") + name); }
    void day(const char *date, const QByteArray &csv, const QByteArray &signedBytes) const
    {
        const QString base = QStringLiteral("archive-fiscale-") + QLatin1String(date);
        writeBytes(file(base + QStringLiteral(".csv")), csv);
        writeBytes(file(base + QStringLiteral(".sig")), signatureFileText(signedBytes));
    }
    TolvanctlRun run(const QStringList &extra = {}) const
    {
        return tolvanctl(
            QStringList{QStringLiteral("verify-folder"), dir.filePath(QStringLiteral("exports")), QStringLiteral("--key"), key}
            + extra);
    }

    QTemporaryDir dir;
    QString key;
};

} // namespace tolvan::test
