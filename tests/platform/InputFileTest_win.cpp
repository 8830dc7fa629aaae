#include "platform/InputFileFixture.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
using tolvan::platform::InputFile;
using tolvan::platform::IoError;
using Accept = InputFile::Accept;

using tolvan::test::outcome;
using tolvan::test::writeFile;

// The kinds of entry an archive folder can hold on Windows (files and folders: pipes live under
// \\.\pipe\), read as a stream and as a regular file only; a refusal names the file and why.
TEST(InputFileWin, EveryKindOfEntry)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto in = [&dir](const char *name) { return QDir::toNativeSeparators(dir.filePath(QString::fromUtf8(name))); };
    ASSERT_TRUE(writeFile(in("a.csv"), "contenu\r\n"));
    ASSERT_TRUE(writeFile(in("vide"), ""));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("dossier")));
    struct Row {
        const char *name;
        QString expected; // the same for both ways of reading
    };
    const Row table[] = {
        {"a.csv", QStringLiteral("contenu\r\n")}, // bytes as they are: no text mode
        {"vide", QString()},
        {"dossier", QStringLiteral("!impossible de lire ") + in("dossier") + QStringLiteral(" : c'est un dossier")},
    };
    for (const Row &row : table) {
        EXPECT_EQ(outcome(in(row.name), Accept::RegularOnly), row.expected) << row.name;
        EXPECT_EQ(outcome(in(row.name), Accept::AnyStream), row.expected) << row.name;
    }
    // Absent: the system's own reason follows the name.
    const QString absent = outcome(in("absent"), Accept::RegularOnly);
    EXPECT_TRUE(absent.startsWith(QStringLiteral("!impossible d'ouvrir ") + in("absent") + QStringLiteral(" (")))
        << absent.toStdString();
}

// What is absent gives no file, in a folder that is there or not; a folder in its place is an error.
TEST(InputFileWin, OpenIfPresent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(InputFile::openIfPresent(dir.filePath(QStringLiteral("absent")), Accept::RegularOnly).has_value());
    EXPECT_FALSE(InputFile::openIfPresent(dir.filePath(QStringLiteral("absent/x")), Accept::RegularOnly).has_value());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("dossier")));
    EXPECT_THROW(static_cast<void>(InputFile::openIfPresent(dir.filePath(QStringLiteral("dossier")), Accept::RegularOnly)),
                 IoError);
}

} // namespace
