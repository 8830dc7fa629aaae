#pragma once
#include "app/App.h"
#include "support/TempVariable.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolvan::test {

// A temporary directory of its own (TMPDIR, TMP on Windows) holding a folder named like a run's, which no run
// may touch, and an input folder for the ZIPs.
class ZipVerification : public ::testing::Test {
protected:
    void SetUp() override
    {
        App().reset();
        m_oldTmp = qgetenv(test::tempVariable());
        ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("tmp/verif_archive_keep")));
        ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("in")));
        QFile keep(tmp() + QStringLiteral("/verif_archive_keep/keep.txt"));
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        qputenv(test::tempVariable(), tmp().toUtf8());
    }
    void TearDown() override
    {
        if (m_oldTmp.isEmpty())
            qunsetenv(test::tempVariable());
        else
            qputenv(test::tempVariable(), m_oldTmp);
    }

    [[nodiscard]] QString tmp() const { return m_root.path() + QStringLiteral("/tmp"); }
    [[nodiscard]] QString input(const char *name) const { return m_root.path() + QStringLiteral("/in/") + QLatin1String(name); }

    // Every file and folder under the root, relative to it.
    [[nodiscard]] QStringList tree() const
    {
        QStringList found;
        QDirIterator it(m_root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(m_root.path()).relativeFilePath(it.next());
        found.sort();
        return found;
    }

    QTemporaryDir m_root;
    QByteArray m_oldTmp;
};

} // namespace tolvan::test
