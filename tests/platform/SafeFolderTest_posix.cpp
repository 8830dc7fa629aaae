/*
 * Runs SafeFolder against a real POSIX file system and checks the outcome by other means, such as
 * lstat, readdir or the tree helpers. A case builds its entries in a temporary folder, opens
 * SafeFolder handles on existing folders and then names entries relative to those handles.
 * Copying, removing and replacing return 0 or an errno value, so the cases expect the exact error
 * as well as the state left on disk. Some cases also change process-wide state (the open-file
 * limit, the fault hook, the drive root variable), which scoped objects put back; handles and
 * trees are made before the limit is lowered, and deep trees are read back after it is lifted.
 */
#include "platform/SafeFolder.h"

#include "platform/FileRef.h"
#include "support/DeepTree.h"
#include "support/ScopedOverride.h"
#include "support/TempServer.h"
#include "support/TreeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Test code builds its paths by plain concatenation for readability.

namespace tolvan::platform {
namespace {

// GoogleTest builds a new fixture object for each test, so each one gets its own m_dir, which is
// deleted with its contents when the fixture goes. No case sees files left by another.
class SafeFolderTest : public ::testing::Test {
protected:
    [[nodiscard]] QString path(const QString &rel) const { return m_dir.path() + QLatin1Char('/') + rel; }
    static mode_t modeOf(const QString &p)
    {
        struct stat st {};
        // lstat reports on a link itself, not its target. The function returns a value, so a fatal
        // ASSERT cannot be used here; after a failed lstat the zeroed st makes the result 0.
        EXPECT_EQ(lstat(QFile::encodeName(p).constData(), &st), 0) << p.toStdString();
        return st.st_mode;
    }
    static mode_t currentUmask()
    {
        // POSIX umask can only be read by setting it, so 022 stands for a moment until the second
        // call puts the old mask back. The mask belongs to the whole process: a file made by
        // another thread in between would get 022.
        const mode_t mask = umask(022);
        umask(mask);
        return mask;
    }
    QTemporaryDir m_dir;
};

// The copy is what cp -r run as root makes: no set-id or sticky bit, the umask applied.
TEST_F(SafeFolderTest, CopyDropsSetIdBitsAndAppliesTheUmask)
{
    test::writeTree(path(QStringLiteral("src")), {{QStringLiteral("tree/suid"), "x"}, {QStringLiteral("tree/open"), "y"}});
    // chmod is not subject to the umask, so the source really carries these modes: set-user-id and
    // set-group-id here, write permission for everyone below, and the sticky bit on the folder.
    ASSERT_EQ(chmod(QFile::encodeName(path(QStringLiteral("src/tree/suid"))).constData(), 06755), 0);
    ASSERT_EQ(chmod(QFile::encodeName(path(QStringLiteral("src/tree/open"))).constData(), 0666), 0);
    ASSERT_EQ(chmod(QFile::encodeName(path(QStringLiteral("src/tree"))).constData(), 01777), 0);
    QDir().mkpath(path(QStringLiteral("dst")));

    const auto from = SafeFolder::open(path(QStringLiteral("src")));
    const auto to = SafeFolder::open(path(QStringLiteral("dst")));
    ASSERT_EQ(from.copyTo(QStringLiteral("tree"), to, QStringLiteral("tree")), 0);

    const mode_t mask = currentUmask();
    // Masking with 07777 drops the file type but keeps the set-id and sticky bits, so one that
    // survived the copy would fail the comparison. With a umask of 022, 06755 must become 0755,
    // 0666 must become 0644 and 01777 must become 0755.
    EXPECT_EQ(modeOf(path(QStringLiteral("dst/tree/suid"))) & 07777, 0755 & ~mask);
    EXPECT_EQ(modeOf(path(QStringLiteral("dst/tree/open"))) & 07777, 0666 & ~mask);
    EXPECT_EQ(modeOf(path(QStringLiteral("dst/tree"))) & 07777, 0777 & ~mask);
    EXPECT_EQ(test::readTree(path(QStringLiteral("dst/tree"))), test::readTree(path(QStringLiteral("src/tree"))));
}

// Asked before each entry and between the blocks of a large file: once it says so, the copy
// stops there with ECANCELED (what came before is whole, the file under way only begun).
TEST_F(SafeFolderTest, CopyStopsAtItsNextSafePointWhenAsked)
{
    constexpr qsizetype kLarge = qsizetype{20} << 20;
    test::writeTree(path(QStringLiteral("src")), {{QStringLiteral("tree/a.txt"), "a"},
                                                  {QStringLiteral("tree/b/c.txt"), "c"},
                                                  {QStringLiteral("tree/d.bin"), QByteArray(kLarge, 'd')}});
    QDir().mkpath(path(QStringLiteral("dst")));
    const auto from = SafeFolder::open(path(QStringLiteral("src")));
    const auto to = SafeFolder::open(path(QStringLiteral("dst")));
    const QString large = path(QStringLiteral("dst/tree/d.bin"));
    // A new QFileInfo is made at each call, so no cached size is seen. A missing file has size 0,
    // so the answer stays false until the first bytes of d.bin arrive, and the copy gets past the
    // small files before it is told to stop.
    const auto largeBegun = [&large] { return QFileInfo(large).size() > 0; };

    EXPECT_EQ(from.copyTo(QStringLiteral("tree"), to, QStringLiteral("tree"), largeBegun), ECANCELED);
    // This and the next check need a.txt and b to be copied before d.bin; a copy that took entries
    // in another order could stop before reaching them.
    EXPECT_EQ(test::readFile(path(QStringLiteral("dst/tree/a.txt"))), QByteArray("a"));
    EXPECT_EQ(test::readFile(path(QStringLiteral("dst/tree/b/c.txt"))), QByteArray("c"));
    EXPECT_GT(QFileInfo(large).size(), 0);
    // A size between 0 and 20 MiB shows that the question was asked again inside the file, and
    // that the begun file is left in place, not removed.
    EXPECT_LT(QFileInfo(large).size(), kLarge);

    // Here the answer is yes from the start, so not even the top folder of the copy may be made.
    EXPECT_EQ(from.copyTo(QStringLiteral("tree"), to, QStringLiteral("other"), [] { return true; }), ECANCELED);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dst/other"))));
}

// A hole reads as zeros but takes no disk space, so comparing contents would not show whether it
// was kept. The case compares allocated blocks as well as the size.
TEST_F(SafeFolderTest, SparseFilesKeepTheirHoles)
{
    QDir().mkpath(path(QStringLiteral("src")));
    QDir().mkpath(path(QStringLiteral("dst")));
    const QByteArray file = QFile::encodeName(path(QStringLiteral("src/sparse.bin")));
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Four bytes at offset 8 MiB leave a hole before them, and extending the file to 64 MiB leaves
    // a second one after them. The last hole has no data behind it, so a copy that only wrote data
    // would come out too short; the st_size check catches that.
    ASSERT_EQ(pwrite(fd, "data", 4, 8 << 20), 4);
    ASSERT_EQ(ftruncate(fd, 64 << 20), 0);
    close(fd);

    ASSERT_EQ(
        SafeFolder::open(path(QStringLiteral("src")))
            .copyTo(QStringLiteral("sparse.bin"), SafeFolder::open(path(QStringLiteral("dst"))), QStringLiteral("sparse.bin")),
        0);

    struct stat src {};
    struct stat dst {};
    ASSERT_EQ(stat(file.constData(), &src), 0);
    ASSERT_EQ(stat(QFile::encodeName(path(QStringLiteral("dst/sparse.bin"))).constData(), &dst), 0);
    EXPECT_EQ(dst.st_size, src.st_size);
    // On Linux st_blocks counts units of 512 bytes, so the allowance of 64 is 32 KiB for
    // differences in allocation. A copy with its holes filled in would take about 131072 blocks.
    EXPECT_LE(dst.st_blocks, src.st_blocks + 64) << "64 MB of holes stay holes";
    QFile copy(path(QStringLiteral("dst/sparse.bin")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    ASSERT_TRUE(copy.seek(8 << 20));
    EXPECT_EQ(copy.read(4), QByteArray("data"));
}

// Entries that are neither files nor folders: a link is made again with the same target, and a
// pipe gives ENOTSUP with nothing left under its name.
TEST_F(SafeFolderTest, LinksAreCopiedAsLinksAndPipesAreRefused)
{
    QDir().mkpath(path(QStringLiteral("src")));
    QDir().mkpath(path(QStringLiteral("dst")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/passwd"), path(QStringLiteral("src/link"))));
    // Nobody writes to this pipe, so a plain blocking open for reading would wait forever; the
    // refusal has to come without one.
    ASSERT_EQ(mkfifo(QFile::encodeName(path(QStringLiteral("src/pipe"))).constData(), 0644), 0);
    const auto from = SafeFolder::open(path(QStringLiteral("src")));
    const auto to = SafeFolder::open(path(QStringLiteral("dst")));

    EXPECT_EQ(from.copyTo(QStringLiteral("link"), to, QStringLiteral("link")), 0);
    EXPECT_EQ(QFile::symLinkTarget(path(QStringLiteral("dst/link"))), QStringLiteral("/etc/passwd"));
    EXPECT_EQ(from.copyTo(QStringLiteral("pipe"), to, QStringLiteral("pipe")), ENOTSUP);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dst/pipe"))));
}

// Covers a link met as the folder to open, as a child of an open folder and as an entry inside a
// tree being removed. Opening gives ELOOP in the first two, and failedAt gives the path of the
// link.
TEST_F(SafeFolderTest, ALinkOnTheWayIsRefusedAndNamed)
{
    test::writeTree(path(QStringLiteral("real")), {{QStringLiteral("inner/file"), "x"}});
    ASSERT_TRUE(QFile::link(path(QStringLiteral("real")), path(QStringLiteral("link"))));
    // Outside the drive root, the last component is the one that must not be a link.
    const auto viaLink = SafeFolder::open(path(QStringLiteral("link")));
    EXPECT_FALSE(viaLink.isOpen());
    EXPECT_EQ(viaLink.error(), ELOOP);
    EXPECT_EQ(viaLink.failedAt(), path(QStringLiteral("link")));
    const auto real = SafeFolder::open(path(QStringLiteral("real")));
    EXPECT_EQ(real.child(QStringLiteral("inner")).isOpen(), true);
    // The link leads back to the folder that holds it, so a walk that followed it would go round
    // in a circle.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("real")), path(QStringLiteral("real/again"))));
    EXPECT_EQ(real.child(QStringLiteral("again")).error(), ELOOP);
    EXPECT_EQ(real.kind(QStringLiteral("again")), SafeFolder::Kind::Link);
    // Removing a tree removes a link inside it, never what it points to.
    EXPECT_EQ(SafeFolder::open(m_dir.path()).removeTree(QStringLiteral("real")), 0);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("real"))));
}

// The same path is tried without and with its drive root, then another one with a link in the
// middle.
TEST_F(SafeFolderTest, OpenCreatingMakesOnlyWhatIsMissingBelowTheDriveRoot)
{
    const test::TempServer server; // puts the drive root back when it goes
    // Set after the server object exists, since that object's end is what restores the variable.
    qputenv("TOLVAN_DRIVE_ROOT", QFile::encodeName(path(QStringLiteral("drive"))));
    // The drive root is the operator's: never made.
    EXPECT_EQ(SafeFolder::openCreating(path(QStringLiteral("drive/C/a/b"))).error(), ENOENT);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("drive"))));
    QDir().mkpath(path(QStringLiteral("drive")));
    // The drive root now exists, so the same kind of call makes all three missing levels: C, a and
    // b.
    const auto made = SafeFolder::openCreating(path(QStringLiteral("drive/C/a/b")));
    ASSERT_TRUE(made.isOpen()) << made.error();
    EXPECT_EQ(made.path(), path(QStringLiteral("drive/C/a/b")));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("drive/C/a/b"))).isDir());
    // A link on the way stops it there, and nothing is made through the link.
    QDir().mkpath(path(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("elsewhere")), path(QStringLiteral("drive/C/x"))));
    const auto refused = SafeFolder::openCreating(path(QStringLiteral("drive/C/x/y/z")));
    EXPECT_EQ(refused.error(), ELOOP);
    // The failure names x, the link itself, and not the full path asked for. Below the drive root
    // a link is refused even as a middle component.
    EXPECT_EQ(refused.failedAt(), path(QStringLiteral("drive/C/x")));
    EXPECT_TRUE(QDir(path(QStringLiteral("elsewhere"))).isEmpty());
}

// Anyone who can write into a folder can name a file with bytes that are not UTF-8; one such
// file must not stop the folder from being listed, copied or removed.
TEST_F(SafeFolderTest, NamesThatAreNotUtf8AreListedCopiedAndRemoved)
{
    const std::vector<std::string> names{
        "\xff", "caf\xe9", "\xc3", "\xe0\x80\x80" /* overlong */, "\xed\xa0\x80" /* a surrogate */, "\xc3\xa9t\xc3\xa9"};
    const std::string top = QFile::encodeName(m_dir.path()).toStdString();
    // Reads names as raw bytes through readdir, with no QString in between, so a name altered by
    // the conversion would show up in the comparison. The dot entries are left out, and a folder
    // that cannot be opened gives an empty set.
    const auto raw = [&](const std::string &folder) {
        std::set<std::string> found;
        DIR *dir = opendir((top + "/" + folder).c_str());
        // NOLINTNEXTLINE(concurrency-mt-unsafe)
        while (const dirent *e = dir != nullptr ? readdir(dir) : nullptr)
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                found.insert(e->d_name);
        if (dir != nullptr)
            closedir(dir);
        return found;
    };
    QDir().mkpath(path(QStringLiteral("src/tree")));
    QDir().mkpath(path(QStringLiteral("dst")));
    const std::string tree = top + "/src/tree";
    for (const std::string &name : names) {
        std::string file = tree;
        file += '/';
        file += name;
        // The files are made with the system call so that the exact bytes reach the file system.
        // O_EXCL makes the test fail if two of the names turn out to be the same entry.
        const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(out, 0) << name;
        ASSERT_EQ(write(out, name.data(), name.size()), static_cast<ssize_t>(name.size()));
        close(out);
    }
    // A subfolder, and in it a link whose name and target are both such bytes, so that the walks
    // must also handle them below the top level.
    ASSERT_EQ(mkdir((tree + "/\xfe").c_str(), 0755), 0);
    ASSERT_EQ(symlink("\xff", (tree + "/\xfe/\xfd").c_str()), 0);

    const auto folder = SafeFolder::open(path(QStringLiteral("src/tree")));
    const QStringList listed = folder.entries();
    // Six files and the subfolder make seven entries.
    ASSERT_EQ(listed.size(), static_cast<qsizetype>(names.size() + 1));
    for (const QString &name : listed) {
        // Each listed name must lead back to the bytes on disk; one that lost information in the
        // conversion would be looked up under another name and reported as Missing.
        EXPECT_NE(folder.kind(name), SafeFolder::Kind::Missing) << name.toStdString();
        EXPECT_TRUE(folder.creationTime(name).has_value()) << name.toStdString();
    }

    const auto src = SafeFolder::open(path(QStringLiteral("src")));
    const auto dst = SafeFolder::open(path(QStringLiteral("dst")));
    ASSERT_EQ(src.copyTo(QStringLiteral("tree"), dst, QStringLiteral("tree")), 0);
    EXPECT_EQ(raw("dst/tree"), raw("src/tree"));
    EXPECT_EQ(raw("dst/tree/\xfe"), std::set<std::string>{"\xfd"});

    EXPECT_EQ(folder.remove(listed.first()), 0);
    // One of the seven entries is gone, so the count equals that of names again.
    EXPECT_EQ(raw("src/tree").size(), names.size());
    EXPECT_EQ(src.removeTree(QStringLiteral("tree")), 0);
    EXPECT_EQ(dst.removeTree(QStringLiteral("tree")), 0);
    EXPECT_TRUE(raw("src").empty());
    EXPECT_TRUE(raw("dst").empty());
}

// A tree far deeper than the open-file limit, with links inside to a folder outside it and to
// the top of the tree: removed, copied and measured whole, no link ever followed.
TEST_F(SafeFolderTest, TreesDeeperThanTheOpenFileLimitAreRemovedCopiedAndMeasured)
{
    constexpr int kDepth = 1500;
    test::writeTree(path(QStringLiteral("elsewhere")), {{QStringLiteral("victim"), "keep"}});
    // A value starting with "-> " stands for a link to the rest of the text. The link at depth
    // 1200 climbs 1200 levels and so ends at the top of the tree: following it would never finish.
    const test::Tree tree{{test::deepPath(kDepth) + QStringLiteral("/bottom.txt"), "bottom"},
                          {test::deepPath(700) + QStringLiteral("/middle.txt"), "mid"},
                          {test::deepPath(1000) + QStringLiteral("/outside"), "-> " + path(QStringLiteral("elsewhere")).toUtf8()},
                          {test::deepPath(1200) + QStringLiteral("/top"), "-> " + QByteArray("../").repeated(1200)}};
    test::writeTree(path(QStringLiteral("src/tree")), tree);
    QDir().mkpath(path(QStringLiteral("dst")));
    const auto src = SafeFolder::open(path(QStringLiteral("src")));
    const auto dst = SafeFolder::open(path(QStringLiteral("dst")));
    {
        // The limit covers only the walks. With 64 descriptors for 1500 levels, a walk that kept
        // every folder on its way open would fail.
        const test::OpenFileLimit limit(64);
        const SafeFolder::Size size = src.measure(QStringLiteral("tree"));
        // 1500 nested folders and the top one make 1501. The two text files and the two links
        // count as 4 files, and the bytes are 6 for "bottom" plus 3 for "mid", with nothing for
        // the links.
        EXPECT_EQ(size.folders, kDepth + 1);
        EXPECT_EQ(size.files, 4);
        EXPECT_EQ(size.bytes, 9);
        EXPECT_EQ(size.error, 0);
        ASSERT_EQ(src.copyTo(QStringLiteral("tree"), dst, QStringLiteral("copy")), 0);
    }
    EXPECT_EQ(test::readTree(path(QStringLiteral("dst/copy"))), tree); // QDirIterator holds a folder per level

    {
        const test::OpenFileLimit limit(64);
        EXPECT_EQ(src.removeTree(QStringLiteral("tree")), 0);
        EXPECT_EQ(dst.removeTree(QStringLiteral("copy")), 0);
    }
    EXPECT_TRUE(QDir(path(QStringLiteral("src"))).isEmpty());
    EXPECT_TRUE(QDir(path(QStringLiteral("dst"))).isEmpty());
    EXPECT_EQ(test::readTree(path(QStringLiteral("elsewhere"))), test::Tree({{QStringLiteral("victim"), "keep"}}));
}

// A folder that cannot be listed is left out of measure's figures, which say why; a removal is
// stopped by that very reason, and with continueOnError takes everything else.
TEST_F(SafeFolderTest, AFolderThatCannotBeListedIsToldAsItself)
{
    test::writeTree(
        path(QStringLiteral("t")),
        {{QStringLiteral("a.txt"), "aa"}, {QStringLiteral("locked/b.txt"), "bbb"}, {QStringLiteral("open/c.txt"), "c"}});
    const QString locked = path(QStringLiteral("t/locked"));
    // The hook returns the errno to fail with, or 0 to let the operation run. Unlike permission
    // bits, which do not stop root, this failure happens whoever runs the tests.
    const test::ScopedOverride hook(&FileRef::setFaultHook, [&](const QString &operation, const QString &p) {
        return operation == QStringLiteral("list") && p == locked ? EACCES : 0;
    });
    const auto top = SafeFolder::open(m_dir.path());

    const SafeFolder::Size size = top.measure(QStringLiteral("t"));
    EXPECT_EQ(size.error, EACCES);
    // a.txt and open/c.txt give 2 files and 2 + 1 = 3 bytes. The locked folder itself is still
    // counted, so with t and open there are 3 folders; only its contents are missing from the
    // figures.
    EXPECT_EQ(size.files, 2);
    EXPECT_EQ(size.folders, 3);
    EXPECT_EQ(size.bytes, 3);

    EXPECT_EQ(top.removeTree(QStringLiteral("t")), EACCES);
    // Continuing does not hide the failure: the result is still EACCES although everything outside
    // the locked folder has been removed.
    EXPECT_EQ(top.removeTree(QStringLiteral("t"), true), EACCES);
    EXPECT_EQ(test::readTree(path(QStringLiteral("t"))), test::Tree({{QStringLiteral("locked/b.txt"), "bbb"}}));
}

// With no descriptor to spare, each walk says so: EMFILE, never "Directory not empty".
TEST_F(SafeFolderTest, RunningOutOfOpenFilesIsReportedAsSuch)
{
    test::writeTree(path(QStringLiteral("src/tree")), {{test::deepPath(40) + QStringLiteral("/f"), "x"}});
    QDir().mkpath(path(QStringLiteral("dst")));
    const auto src = SafeFolder::open(path(QStringLiteral("src")));
    const auto dst = SafeFolder::open(path(QStringLiteral("dst")));
    const test::OpenFileLimit limit(64);
    std::vector<int> taken; // every descriptor left under the limit, but two
    // Opens /dev/null until the limit is reached. The failed open is the last call before errno is
    // checked; a call put in between could overwrite it.
    for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0; fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC))
        taken.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    // Two descriptors are given back, so the walks have something to start with but far fewer than
    // the 40 levels below them.
    for (int spare = 0; spare < 2; ++spare) {
        close(taken.back());
        taken.pop_back();
    }

    EXPECT_EQ(src.copyTo(QStringLiteral("tree"), dst, QStringLiteral("tree")), EMFILE);
    EXPECT_EQ(src.removeTree(QStringLiteral("tree")), EMFILE);
    for (const int fd : taken)
        close(fd);
}

// A folder whose descriptor the walk had closed is opened again through "..": when someone has
// moved the walk's subtree elsewhere meanwhile, that leads to another folder, and the walk stops
// there instead of going on to remove what that folder holds.
TEST_F(SafeFolderTest, AFolderMovedDuringARemovalStopsItThere)
{
    constexpr int kDepth = 40; // deeper than the folders a walk keeps open
    // The folder at depth 3 and elsewhere both hold an entry named e. A walk that came back up
    // into the wrong folder and went on by name would therefore delete elsewhere/e/victim.
    test::writeTree(path(QStringLiteral("t")),
                    {{test::deepPath(kDepth) + QStringLiteral("/f"), "x"}, {test::deepPath(3) + QStringLiteral("/e/kept"), "x"}});
    test::writeTree(path(QStringLiteral("elsewhere")), {{QStringLiteral("e/victim"), "keep"}});
    const QString bottom = path(QStringLiteral("t/") + test::deepPath(kDepth) + QStringLiteral("/f"));
    const QString moved = path(QStringLiteral("t/") + test::deepPath(4));
    const QString to = path(QStringLiteral("elsewhere/moved"));
    // Just before the file at the bottom is removed, the folder at depth 4 is renamed to
    // elsewhere/moved. From then on its ".." is elsewhere and no longer the folder at depth 3.
    // Returning 0 lets the removal itself go on.
    const test::ScopedOverride hook(&FileRef::setFaultHook, [&](const QString &operation, const QString &p) {
        if (operation == QStringLiteral("remove") && p == bottom) {
            EXPECT_EQ(std::rename(QFile::encodeName(moved).constData(), QFile::encodeName(to).constData()), 0);
        }
        return 0;
    });

    EXPECT_EQ(SafeFolder::open(m_dir.path()).removeTree(QStringLiteral("t")), ESTALE);
    EXPECT_EQ(test::readFile(path(QStringLiteral("elsewhere/e/victim"))), QByteArray("keep"));
    // The folder at depth 3 is not touched either. This needs the walk to go down the deep branch
    // before it takes e.
    EXPECT_EQ(test::readFile(path(QStringLiteral("t/") + test::deepPath(3) + QStringLiteral("/e/kept"))), QByteArray("x"));
}

// Opening page.html for writing in the ordinary way would follow the link and overwrite victim.
// The link itself must give way to a regular file, and the full listing of pages also shows that
// no helper file stays behind.
TEST_F(SafeFolderTest, ReplacingAFileNeverWritesThroughALink)
{
    test::writeTree(path(QStringLiteral("target")), {{QStringLiteral("victim"), "keep"}});
    QDir().mkpath(path(QStringLiteral("pages")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("target/victim")), path(QStringLiteral("pages/page.html"))));
    const auto pages = SafeFolder::open(path(QStringLiteral("pages")));
    ASSERT_EQ(pages.replaceFile(QStringLiteral("page.html"), "new page"), 0);
    EXPECT_EQ(test::readTree(path(QStringLiteral("target"))), test::Tree({{QStringLiteral("victim"), "keep"}}));
    EXPECT_EQ(test::readTree(path(QStringLiteral("pages"))), test::Tree({{QStringLiteral("page.html"), "new page"}}));
}

TEST_F(SafeFolderTest, LockIsExclusiveAndGoesWithItsHolder)
{
    const auto folder = SafeFolder::open(m_dir.path());
    int error = 0;
    QString holder;
    {
        const SafeFolder::Lock first = folder.lock(QStringLiteral("x.lock"), error, holder);
        ASSERT_TRUE(first.held());
        // Asked for by the same process, so the lock must exclude a second holder even there;
        // POSIX record locks taken with fcntl would not. The refused attempt fills in holder with
        // the process id of the one that has it.
        const SafeFolder::Lock second = folder.lock(QStringLiteral("x.lock"), error, holder);
        EXPECT_FALSE(second.held());
        EXPECT_EQ(error, EWOULDBLOCK);
        EXPECT_EQ(holder, QString::number(getpid()));
        EXPECT_TRUE(folder.isLocked(QStringLiteral("x.lock"), holder));
    }
    // The end of the block destroyed first, which released the lock, so the same name can be
    // locked again below.
    EXPECT_FALSE(folder.isLocked(QStringLiteral("x.lock"), holder));
    EXPECT_TRUE(folder.lock(QStringLiteral("x.lock"), error, holder).held());
    // A link in place of the lock file is refused, not followed.
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/passwd"), path(QStringLiteral("y.lock"))));
    EXPECT_FALSE(folder.lock(QStringLiteral("y.lock"), error, holder).held());
    EXPECT_EQ(error, ELOOP);
    // So is a hard link to a file elsewhere: taking the lock would write the process id into it.
    test::writeTree(path(QStringLiteral("elsewhere")), {{QStringLiteral("victim"), "keep"}});
    ASSERT_EQ(::link(QFile::encodeName(path(QStringLiteral("elsewhere/victim"))).constData(),
                     QFile::encodeName(path(QStringLiteral("z.lock"))).constData()),
              0);
    EXPECT_FALSE(folder.lock(QStringLiteral("z.lock"), error, holder).held());
    // A hard link cannot be told from the file's first name, but the link count of 2 gives it
    // away. The listing below shows that victim was not written to before the refusal.
    EXPECT_EQ(error, EMLINK);
    EXPECT_EQ(test::readTree(path(QStringLiteral("elsewhere"))), test::Tree({{QStringLiteral("victim"), "keep"}}));
}

} // namespace
} // namespace tolvan::platform
