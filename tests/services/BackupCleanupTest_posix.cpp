// The backup cleanup over what only POSIX systems make in a folder: symbolic links (QFile::link
// makes a shortcut file on Windows), and names that hold a line end, a terminal escape or a byte
// that is not UTF-8.
#include "platform/SafeFolder.h"
#include "services/BackupCleanupFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

using namespace tolvan;
using namespace tolvan::test;

namespace {

TEST_F(BackupCleanup, OldEntriesGoOneByOneAndLinksAreNotFollowed)
{
    server.writeFile(QStringLiteral("D:\\ailleurs\\cible.txt"), "kept");
    server.writeFile(kApp1 + QStringLiteral("\\backup\\a.zip"), "a");
    server.makeFolder(kApp1 + QStringLiteral("\\backup\\b-vide"));
    ASSERT_TRUE(QFile::link(hostPath(QStringLiteral("D:\\ailleurs\\cible.txt")), backup(QStringLiteral("c-lien"))));
    makeEverythingOld();

    EXPECT_EQ(run(1, 1, QStringLiteral("supprSauv")), 1);

    EXPECT_EQ(lines(), QStringList({QStringLiteral("Suppression sauvegarde app: c0001 : ") + backup(QStringLiteral("a.zip")),
                                    QStringLiteral("Suppression sauvegarde app: c0001 : ") + backup(QStringLiteral("b-vide")),
                                    QStringLiteral("Suppression sauvegarde app: c0001 : ") + backup(QStringLiteral("c-lien"))}));
    EXPECT_TRUE(QDir(backup()).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(hostPath(QStringLiteral("D:\\ailleurs\\cible.txt"))));
}

// Whatever an entry's name holds, its line is one line: a line end, a terminal escape or a byte
// that is not UTF-8 is shown escaped, and the entry is deleted like any other.
TEST_F(BackupCleanup, EveryNameIsOneLine)
{
    const QByteArray folder = QFile::encodeName(backup()) + '/';
    ASSERT_TRUE(QDir().mkpath(backup()));
    for (const char *name : {"a\nSuppression sauvegarde app: c0002 : faux", "b\x1b[2K", "c\xff.zip", "d\\x41"}) {
        const int fd = ::open((folder + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    makeEverythingOld();

    EXPECT_EQ(run(1, 1, QStringLiteral("supprSauv")), 1);

    const QString prefix = QStringLiteral("Suppression sauvegarde app: c0001 : ") + backup() + QLatin1Char('/');
    EXPECT_EQ(lines(), QStringList({prefix + QStringLiteral("a\\nSuppression sauvegarde app: c0002 : faux"),
                                    prefix + QStringLiteral("b\\x1b[2K"), prefix + QStringLiteral("c\\xff.zip"),
                                    prefix + QStringLiteral("d\\\\x41")}));
    EXPECT_EQ(platform::SafeFolder::open(backup()).entries(), QStringList()); // Qt's listing would pass over c\xff.zip
}

} // namespace
