// cData's connection given a named pipe, which only POSIX systems make.
#include "common/cData.h"
#include "common/cDataFixture.h"

#include <QFile>
#include <sys/stat.h>

namespace tolvan {
namespace {

using test::CDataTest;

// SQLite opens a named pipe as readily as a file and then waits for ever on its first read: it
// is refused at the connection, with the reason.
TEST_F(CDataTest, SomethingOtherThanAFileIsRefusedAtConnection)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_path).constData(), 0600), 0);
    SqliteConnection db;
    EXPECT_FALSE(cData::dbConnect(db, platform::FileRef(m_path)));
    EXPECT_TRUE(db.errorMessage().contains(QStringLiteral("n'est pas un fichier ordinaire"))) << db.errorMessage().toStdString();
    EXPECT_EQ(log(), QStringList{QStringLiteral("App connect: false")});
    EXPECT_FALSE(db.isOpen());
}

} // namespace
} // namespace tolvan
