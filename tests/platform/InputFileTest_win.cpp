#include "platform/InputFile.h"
#include "platform/IoError.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
using tolvan::platform::InputFile;
using tolvan::platform::IoError;
using Accept = InputFile::Accept;

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// What opening and reading everything (up to 1 MB) gives: the bytes, or "!" and the message.
QString outcome(const QString &path, Accept accept)
{
    try {
        InputFile file = InputFile::open(path, accept);
        return QString::fromUtf8(file.readAll(qsizetype(1024) * 1024, QStringLiteral("trop pour un test")));
    } catch (const IoError &e) {
        return QLatin1Char('!') + e.message();
    }
}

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

// Reads at an offset stay within the length the file had when opened and leave read() where it
// was, while another writer appends (Windows lets it: the file is shared for writing).
TEST(InputFileWin, ReadAtAnOffset)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    ASSERT_TRUE(writeFile(path, "0123456789"));
    InputFile file = InputFile::open(path, Accept::RegularOnly);
    QFile grown(path);
    ASSERT_TRUE(grown.open(QIODevice::Append) && grown.write("ABC") == 3);
    grown.close();

    char buffer[16] = {};
    EXPECT_EQ(file.read(buffer, 2), 2);
    EXPECT_EQ(file.readAt(7, buffer, 16), 3);
    EXPECT_EQ(QByteArray(buffer, 3), QByteArray("789"));
    EXPECT_EQ(file.readAt(10, buffer, 16), 0);
    EXPECT_EQ(file.read(buffer, 16), 8);
    EXPECT_EQ(QByteArray(buffer, 8), QByteArray("23456789"));
}

} // namespace
