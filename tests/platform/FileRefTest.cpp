/*
 * Exercises FileRef against a real temporary folder: listing, navigation, creation, removal,
 * copying and injected failures. The fixture's helpers put an entry on disk and hand back a
 * FileRef to it, so a test sets up its starting tree in a few lines and then acts through FileRef.
 * Operations answer with a bool and leave the system's error code in lastError(), which the tests
 * read right after the call because a later operation on the same object replaces it.
 */
#include "platform/FileRef.h"

#include "support/QtPrinters.h"
#include "support/ScopedOverride.h"
#include "support/TempServer.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>

namespace {
using tolvan::platform::FileRef;

class FileRefTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // Declared after tmp because its initializer reads tmp.path(): members are built in
    // declaration order, so the two must not be swapped.
    FileRef dir{tmp.path()};

    FileRef file(const QString &name, const QByteArray &bytes = "contenu")
    {
        return FileRef(tolvan::test::writeBytes(tmp.filePath(name), bytes));
    }
    FileRef folder(const QString &name)
    {
        // mkpath also makes missing parents, so "plein/sous" gives a folder that already has an
        // entry. EXPECT is used since ASSERT cannot return from a function that gives a value.
        EXPECT_TRUE(QDir(tmp.path()).mkpath(name));
        return FileRef(tmp.filePath(name));
    }
    FileRef link(const QString &name, const QString &target)
    {
        // The target comes first and need not exist, which the dangling link below depends on.
        EXPECT_TRUE(QFile::link(target, tmp.filePath(name)));
        return FileRef(tmp.filePath(name));
    }
};

TEST_F(FileRefTest, ListsEntriesByNameOneBased)
{
    // Created out of order, so that a sorted listing cannot come from the order of creation.
    for (const char *name : {"b", "a", "B", "\xC3\xA9t\xC3\xA9", "9", "10"})
        file(QString::fromUtf8(name));
    folder(QStringLiteral("dossier"));
    link(QStringLiteral("lien"), tmp.filePath(QStringLiteral("dossier")));

    ASSERT_EQ(dir.count(), 8);
    QStringList names;
    for (int i = 1; i <= 8; ++i)
        names.append(dir.item(i).name());
    // Names compare character by character, without regard to numbers or language: "10" comes
    // before "9", 'B' (0x42) before 'a' (0x61), and 'é' (U+00E9) after the ASCII letters.
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("10"), QStringLiteral("9"), QStringLiteral("B"), QStringLiteral("a"),
                           QStringLiteral("b"), QStringLiteral("dossier"), QStringLiteral("lien"), QStringLiteral("été")}));
    EXPECT_TRUE(dir.item(0).isNull());
    EXPECT_TRUE(dir.item(9).isNull());
    EXPECT_TRUE(dir.item(-1).isNull());
    EXPECT_EQ(FileRef(tmp.filePath(QStringLiteral("a"))).count(), 0);    // a file has no entries
    EXPECT_EQ(FileRef(tmp.filePath(QStringLiteral("lien"))).count(), 0); // a link is not followed
}

TEST_F(FileRefTest, ChildNameAndPath)
{
    // child() only forms a path: the reference has a name and a parent while nothing stands on
    // disk.
    const FileRef child = dir.child(QStringLiteral("archive-fiscale-2024-01-01.csv"));
    EXPECT_EQ(child.name(), QStringLiteral("archive-fiscale-2024-01-01.csv"));
    EXPECT_EQ(child.nativePath(), tmp.path() + QStringLiteral("/archive-fiscale-2024-01-01.csv"));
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

    FileRef orphan = dir.child(QStringLiteral("absent")).child(QStringLiteral("sous"));
    // One level is made at a time: the missing parent "absent" is an error, not something to
    // create on the way.
    EXPECT_FALSE(orphan.createFolder());
    EXPECT_EQ(orphan.lastError(), ENOENT);

    FileRef overFile = file(QStringLiteral("fichier"));
    EXPECT_FALSE(overFile.createFolder());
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
    // Fills "plein" before the table refers to it, so that its removal meets an entry.
    folder(QStringLiteral("plein/sous"));
    Row rows[] = {
        {"file", file(QStringLiteral("f")), true, 0},
        {"empty folder", folder(QStringLiteral("vide")), true, 0},
        {"folder with entries", FileRef(tmp.filePath(QStringLiteral("plein"))), false, ENOTEMPTY},
        {"missing entry", dir.child(QStringLiteral("absent")), false, ENOENT},
    };
    for (Row &row : rows) {
        EXPECT_EQ(row.ref.remove(), row.removed) << row.name;
        EXPECT_EQ(row.ref.lastError(), row.error) << row.name;
        // Only the folder with entries is still there afterwards: it was not removed and its code
        // is not ENOENT. The missing entry fails too, but was never there.
        EXPECT_EQ(row.ref.exists(), !row.removed && row.error != ENOENT) << row.name;
    }
}

TEST_F(FileRefTest, LinkToFolderIsAnEntryOfItsOwn)
{
    const FileRef target = folder(QStringLiteral("cible"));
    file(QStringLiteral("cible/garde.txt"));
    FileRef l = link(QStringLiteral("lien"), target.nativePath());
    EXPECT_TRUE(l.exists());
    EXPECT_TRUE(l.isLink());
    EXPECT_FALSE(l.isFolder());

    EXPECT_TRUE(l.remove());
    EXPECT_EQ(l.lastError(), 0);
    EXPECT_FALSE(l.exists());
    EXPECT_TRUE(QFile::exists(tmp.filePath(QStringLiteral("cible/garde.txt"))));

    FileRef dangling = link(QStringLiteral("perdu"), tmp.filePath(QStringLiteral("nulle-part")));
    // exists() asks about the link itself, so a link to nowhere still counts as an entry and can
    // be removed.
    EXPECT_TRUE(dangling.exists());
    EXPECT_TRUE(dangling.remove());
}

TEST_F(FileRefTest, CopyFileTo)
{
    const FileRef dest = folder(QStringLiteral("dest"));
    FileRef src = file(QStringLiteral("admServer.exe"), "binaire");
    EXPECT_TRUE(src.copyFileTo(dest));
    EXPECT_EQ(src.lastError(), 0);
    EXPECT_EQ(tolvan::test::readFile(dest.child(QStringLiteral("admServer.exe")).nativePath()), QByteArray("binaire"));

    // A link is copied as a link, pointing where the original points.
    FileRef l = link(QStringLiteral("raccourci"), src.nativePath());
    EXPECT_TRUE(l.copyFileTo(dest));
    const FileRef copied = dest.child(QStringLiteral("raccourci"));
    EXPECT_TRUE(copied.isLink());
    EXPECT_EQ(QFile::symLinkTarget(copied.nativePath()), src.nativePath());

    FileRef toNowhere = file(QStringLiteral("x"));
    // The destination folder must already exist; copying does not make it.
    EXPECT_FALSE(toNowhere.copyFileTo(dir.child(QStringLiteral("absent"))));
    EXPECT_NE(toNowhere.lastError(), 0);
}

TEST_F(FileRefTest, CopyReplacesALinkInTheDestinationInsteadOfWritingThroughIt)
{
    const FileRef dest = folder(QStringLiteral("dest"));
    const FileRef outside = file(QStringLiteral("dehors.txt"), "intact");
    // The link has the source's name, so a copy that simply opened the destination for writing
    // would overwrite dehors.txt.
    link(QStringLiteral("dest/app.js"), outside.nativePath());
    FileRef src = file(QStringLiteral("app.js"), "nouveau");

    EXPECT_TRUE(src.copyFileTo(dest));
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
        // The hook sees each operation with its path; a code other than 0 makes the operation fail
        // with it, 0 lets it go on. It holds locked by reference and goes at the end of this
        // block, which is why the second removal below succeeds.
        const tolvan::test::ScopedOverride hook(&FileRef::setFaultHook, [&](const QString &operation, const QString &path) {
            return operation == QStringLiteral("remove") && path == locked.nativePath() ? EBUSY : 0;
        });
        EXPECT_FALSE(locked.remove());
        EXPECT_EQ(locked.lastError(), EBUSY);
        EXPECT_TRUE(locked.exists());
        EXPECT_TRUE(other.remove());
        EXPECT_EQ(other.lastError(), 0);
    }
    EXPECT_TRUE(locked.remove());
    EXPECT_EQ(locked.lastError(), 0);
}

} // namespace
