/*
 * Checks FileRef, a reference to one file system entry, against real files in a temporary folder
 * made afresh for each test. The fixture builds paths and entries on disk, the tests act on them
 * through FileRef, and the result is read from the return value, from lastError() on the same
 * object and from the disk itself. Tests on links skip where the system makes none. The last test
 * installs a fault hook that holds for FileRef as a whole, so a scope bounds it.
 */
#include "platform/FileRef.h"

#include "support/QtPrinters.h"
#include "support/ScopedOverride.h"
#include "support/SymbolicLink.h"
#include "support/TempServer.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>

namespace {
using tolvan::platform::FileRef;

// Paths in the system's form, as the program makes them.
class FileRefTest : public ::testing::Test {
protected:
    // Must stay declared before dir: members are initialised in declaration order, and dir's
    // initialiser calls path(), which reads tmp.
    QTemporaryDir tmp;
    FileRef dir{path(QString())};

    [[nodiscard]] QString path(const QString &name) const
    {
        // An empty name gives the temporary folder itself. Native separators let the result be
        // compared directly with nativePath().
        return QDir::toNativeSeparators(name.isEmpty() ? tmp.path() : tmp.filePath(name));
    }
    FileRef file(const QString &name, const QByteArray &bytes = "contenu")
    {
        return FileRef(tolvan::test::writeBytes(path(name), bytes));
    }
    FileRef folder(const QString &name)
    {
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function
        // returning a FileRef can't do. mkpath also makes missing parents, so "plein/sous" works
        // in one call.
        EXPECT_TRUE(QDir(tmp.path()).mkpath(name));
        return FileRef(path(name));
    }
    // False (the test then skips) where the system makes no symbolic link.
    bool link(const QString &name, const QString &target) { return tolvan::test::makeSymbolicLink(target, path(name)); }
};

TEST_F(FileRefTest, ListsEntriesByNameOneBased)
{
    // By bytes, not by case: "B" before "a" (no two names differ only by case, which Windows
    // takes for one name).
    for (const char *name : {"a", "B", "\xC3\xA9t\xC3\xA9", "9", "10"})
        file(QString::fromUtf8(name));
    folder(QStringLiteral("dossier"));

    // Fatal, because the loop below takes items 1 to 6 for granted.
    ASSERT_EQ(dir.count(), 6);
    QStringList names;
    for (int i = 1; i <= 6; ++i)
        names.append(dir.item(i).name());
    // The order follows the first bytes: '1' (0x31), '9' (0x39), 'B' (0x42), 'a' (0x61), 'd'
    // (0x64), then 0xC3 for "é". "10" precedes "9" because names aren't compared as numbers, and
    // the folder is sorted among the files.
    EXPECT_EQ(names, (QStringList{QStringLiteral("10"), QStringLiteral("9"), QStringLiteral("B"), QStringLiteral("a"),
                                  QStringLiteral("dossier"), QStringLiteral("été")}));
    // Positions outside 1..count() give a null reference rather than an error; 0 is outside, since
    // counting starts at 1.
    EXPECT_TRUE(dir.item(0).isNull());
    EXPECT_TRUE(dir.item(7).isNull());
    EXPECT_TRUE(dir.item(-1).isNull());
    EXPECT_EQ(FileRef(path(QStringLiteral("a"))).count(), 0); // a file has no entries
}

TEST_F(FileRefTest, ChildNameAndPath)
{
    // child() only composes a path: the entry need not exist, as exists() shows below. From a null
    // reference it gives a null one.
    const FileRef child = dir.child(QStringLiteral("archive-fiscale-2024-01-01.csv"));
    EXPECT_EQ(child.name(), QStringLiteral("archive-fiscale-2024-01-01.csv"));
    EXPECT_EQ(child.nativePath(), path(QStringLiteral("archive-fiscale-2024-01-01.csv")));
    EXPECT_EQ(child.parent(), dir);
    EXPECT_FALSE(child.exists());
    EXPECT_TRUE(FileRef().child(QStringLiteral("x")).isNull());
    EXPECT_FALSE(FileRef().exists());
}

TEST_F(FileRefTest, CreateFolder)
{
    FileRef made = dir.child(QStringLiteral("nouveau"));
    EXPECT_TRUE(made.createFolder());
    EXPECT_EQ(made.lastError(), 0);
    EXPECT_TRUE(made.isFolder());

    // Only the last level is created: with "absent" missing, "sous" fails with ENOENT instead of
    // bringing its parent along.
    FileRef orphan = dir.child(QStringLiteral("absent")).child(QStringLiteral("sous"));
    EXPECT_FALSE(orphan.createFolder());
    EXPECT_EQ(orphan.lastError(), ENOENT);

    FileRef overFile = file(QStringLiteral("fichier"));
    EXPECT_FALSE(overFile.createFolder());
    // Only a non-zero code is required here, not a particular one.
    EXPECT_NE(overFile.lastError(), 0);
    EXPECT_FALSE(overFile.isFolder());
}

TEST_F(FileRefTest, RemoveOneEntry)
{
    struct Row {
        const char *name;
        FileRef ref;
        bool removed;
        int error;
    };
    // Gives "plein" one entry, so that its removal below must fail: remove() doesn't empty a
    // folder first.
    folder(QStringLiteral("plein/sous"));
    Row rows[] = {
        {"file", file(QStringLiteral("f")), true, 0},
        {"empty folder", folder(QStringLiteral("vide")), true, 0},
        {"folder with entries", FileRef(path(QStringLiteral("plein"))), false, ENOTEMPTY},
        {"missing entry", dir.child(QStringLiteral("absent")), false, ENOENT},
    };
    for (Row &row : rows) {
        EXPECT_EQ(row.ref.remove(), row.removed) << row.name;
        EXPECT_EQ(row.ref.lastError(), row.error) << row.name;
        // The entry must remain only when removal failed on something that was there. For "plein",
        // not removed and ENOTEMPTY give true; for "absent", ENOENT gives false; for the two
        // removed entries, false.
        EXPECT_EQ(row.ref.exists(), !row.removed && row.error != ENOENT) << row.name;
    }
}

// Listed, never followed, removed as itself.
TEST_F(FileRefTest, LinkToFolderIsAnEntryOfItsOwn)
{
    const FileRef target = folder(QStringLiteral("cible"));
    file(QStringLiteral("cible/garde.txt"));
    if (!link(QStringLiteral("lien"), target.nativePath()))
        GTEST_SKIP() << tolvan::test::kNoSymbolicLink;
    FileRef l(path(QStringLiteral("lien")));
    ASSERT_EQ(dir.count(), 2);
    EXPECT_EQ(dir.item(2).name(), QStringLiteral("lien"));
    // The target holds garde.txt, so a count that followed the link would be 1.
    EXPECT_EQ(l.count(), 0);
    EXPECT_TRUE(l.exists());
    EXPECT_TRUE(l.isLink());
    EXPECT_FALSE(l.isFolder());

    EXPECT_TRUE(l.remove());
    EXPECT_EQ(l.lastError(), 0);
    EXPECT_FALSE(l.exists());
    // Removing the link must leave the target's content in place.
    EXPECT_TRUE(QFile::exists(tmp.filePath(QStringLiteral("cible/garde.txt"))));

    // No skip here: the first link was made, so a failure now is a real one.
    ASSERT_TRUE(link(QStringLiteral("perdu"), path(QStringLiteral("nulle-part"))));
    FileRef dangling(path(QStringLiteral("perdu")));
    // exists() speaks of the link itself; following it to its missing target would give false and
    // leave the link impossible to clean up by that test.
    EXPECT_TRUE(dangling.exists());
    EXPECT_TRUE(dangling.remove());
}

TEST_F(FileRefTest, CopyFileTo)
{
    const FileRef dest = folder(QStringLiteral("dest"));
    FileRef src = file(QStringLiteral("admServer.exe"), "binaire");
    // The argument is the destination folder; the copy keeps the source's own name inside it.
    EXPECT_TRUE(src.copyFileTo(dest));
    EXPECT_EQ(src.lastError(), 0);
    EXPECT_EQ(tolvan::test::readFile(dest.child(QStringLiteral("admServer.exe")).nativePath()), QByteArray("binaire"));

    FileRef toNowhere = file(QStringLiteral("x"));
    EXPECT_FALSE(toNowhere.copyFileTo(dir.child(QStringLiteral("absent"))));
    EXPECT_NE(toNowhere.lastError(), 0);
}

// A link is copied as a link, pointing where the original points.
TEST_F(FileRefTest, CopyFileToCopiesALinkAsALink)
{
    const FileRef dest = folder(QStringLiteral("dest"));
    const FileRef src = file(QStringLiteral("admServer.exe"), "binaire");
    if (!link(QStringLiteral("raccourci"), src.nativePath()))
        GTEST_SKIP() << tolvan::test::kNoSymbolicLink;
    FileRef l(path(QStringLiteral("raccourci")));
    EXPECT_TRUE(l.copyFileTo(dest));
    const FileRef copied = dest.child(QStringLiteral("raccourci"));
    EXPECT_TRUE(copied.isLink());
    // symLinkTarget() returns forward slashes, hence the conversion before comparing with a native
    // path.
    EXPECT_EQ(QDir::toNativeSeparators(QFile::symLinkTarget(copied.nativePath())), src.nativePath());
}

TEST_F(FileRefTest, CopyReplacesALinkInTheDestinationInsteadOfWritingThroughIt)
{
    const FileRef dest = folder(QStringLiteral("dest"));
    const FileRef outside = file(QStringLiteral("dehors.txt"), "intact");
    // The link bears the name the copy will take, so the copy runs into it.
    if (!link(QStringLiteral("dest/app.js"), outside.nativePath()))
        GTEST_SKIP() << tolvan::test::kNoSymbolicLink;
    FileRef src = file(QStringLiteral("app.js"), "nouveau");

    EXPECT_TRUE(src.copyFileTo(dest));
    // All three checks are needed: a copy written through the link would still read "nouveau" at
    // the destination, but would leave the link standing and change dehors.txt.
    EXPECT_FALSE(dest.child(QStringLiteral("app.js")).isLink());
    EXPECT_EQ(tolvan::test::readFile(dest.child(QStringLiteral("app.js")).nativePath()), QByteArray("nouveau"));
    EXPECT_EQ(tolvan::test::readFile(outside.nativePath()), QByteArray("intact"));
}

TEST_F(FileRefTest, CreationTime)
{
    const auto t = file(QStringLiteral("f")).creationTime();
    ASSERT_TRUE(t.has_value());
    EXPECT_GT(*t, 0);
    EXPECT_FALSE(dir.child(QStringLiteral("absent")).creationTime().has_value());
}

TEST_F(FileRefTest, FaultHookFailsTheOperationWithItsCode)
{
    FileRef locked = file(QStringLiteral("verrou.db"));
    FileRef other = file(QStringLiteral("autre.db"));
    {
        // The hook receives the operation and the native path; 0 lets the operation go ahead,
        // another value becomes its error. It captures locked by reference, so it must not outlive
        // it.
        const tolvan::test::ScopedOverride hook(&FileRef::setFaultHook, [&](const QString &operation, const QString &path) {
            return operation == QStringLiteral("remove") && path == locked.nativePath() ? EBUSY : 0;
        });
        EXPECT_FALSE(locked.remove());
        EXPECT_EQ(locked.lastError(), EBUSY);
        // The injected failure comes in place of the removal, so the file is still on disk.
        EXPECT_TRUE(locked.exists());
        EXPECT_TRUE(other.remove());
        EXPECT_EQ(other.lastError(), 0);
    }
    // The scope has ended and the hook with it: the same object now succeeds, and its lastError()
    // goes from EBUSY back to 0.
    EXPECT_TRUE(locked.remove());
    EXPECT_EQ(locked.lastError(), 0);
}

} // namespace
