#include "platform/InputFileFixture.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
using tolvan::platform::InputFile;
using tolvan::test::writeFile;
using Accept = InputFile::Accept;

// Reads at an offset stay within the length the file had when opened and leave read() where it
// was, while another writer appends (on Windows too: the file is shared for writing).
TEST(InputFile, ReadAtAnOffset)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    ASSERT_TRUE(writeFile(path, "0123456789"));
    InputFile file = InputFile::open(path, Accept::RegularOnly);
    QFile grown(path); // grows after the opening: the reads keep to what it was
    ASSERT_TRUE(grown.open(QIODevice::Append) && grown.write("ABC") == 3);
    grown.close();

    char buffer[16] = {};
    EXPECT_EQ(file.read(buffer, 2), 2);
    EXPECT_EQ(file.readAt(7, buffer, 16), 3);
    EXPECT_EQ(QByteArray(buffer, 3), QByteArray("789"));
    EXPECT_EQ(file.readAt(10, buffer, 16), 0);
    EXPECT_EQ(file.read(buffer, 16), 8);
    EXPECT_EQ(QByteArray(buffer, 8), QByteArray("23456789"));
    EXPECT_EQ(file.read(buffer, 16), 0);
}

} // namespace
