#include "common/div.h"
#include "platform/FileRef.h"
#include "support/QtPrinters.h"
#include "support/ScopedOverride.h"
#include "support/TreeFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

using tolvan::platform::FileRef;
using tolvan::test::readTree;
using tolvan::test::Tree;
using tolvan::test::writeTree;

namespace tolvan {
namespace {

class FolderTreeTest : public ::testing::Test {
protected:
    [[nodiscard]] QString at(const QString &rel) const { return m_dir.path() + QLatin1Char('/') + rel; }
    [[nodiscard]] FileRef ref(const QString &rel) const { return FileRef(at(rel)); }
    [[nodiscard]] bool exists(const QString &rel) const { return QFileInfo::exists(at(rel)) || QFileInfo(at(rel)).isSymLink(); }

    // Records every removal (relative to the temporary folder) and fails the one named failOn.
    void watchRemovals(const QString &failOn = {})
    {
        m_faultHook.set([this, failOn](const QString &operation, const QString &path) {
            if (operation != QStringLiteral("remove"))
                return 0;
            const QString rel = QDir(m_dir.path()).relativeFilePath(path);
            m_removals.append(rel);
            return rel == failOn ? EBUSY : 0;
        });
    }

    QTemporaryDir m_dir;
    QStringList m_removals;
    test::ScopedOverride<FileRef::FaultHook> m_faultHook{&FileRef::setFaultHook};
};

TEST_F(FolderTreeTest, DeleteMissingOrEmptyFolder)
{
    EXPECT_EQ(div::DeleteEntireFolder(FileRef(), false), 0);
    EXPECT_EQ(div::DeleteEntireFolder(ref(QStringLiteral("absent")), false), 0);
    EXPECT_FALSE(exists(QStringLiteral("absent")));

    QDir().mkpath(at(QStringLiteral("vide")));
    EXPECT_EQ(div::DeleteEntireFolder(ref(QStringLiteral("vide")), false), 0);
    EXPECT_FALSE(exists(QStringLiteral("vide")));
}

TEST_F(FolderTreeTest, DeletesFilesThenSubfoldersDepthFirstThenTheFolder)
{
    writeTree(at(QStringLiteral("t")), {{QStringLiteral("b.txt"), "b"},
                                        {QStringLiteral("a.txt"), "a"},
                                        {QStringLiteral("sub2/x"), "x"},
                                        {QStringLiteral("sub1/z"), "z"},
                                        {QStringLiteral("sub1/deep/y"), "y"},
                                        {QStringLiteral("sub1/vide/"), {}}});
    watchRemovals();
    EXPECT_EQ(div::DeleteEntireFolder(ref(QStringLiteral("t")), false), 0);
    EXPECT_EQ(m_removals,
              (QStringList{QStringLiteral("t/a.txt"), QStringLiteral("t/b.txt"), QStringLiteral("t/sub1/z"),
                           QStringLiteral("t/sub1/deep/y"), QStringLiteral("t/sub1/deep"), QStringLiteral("t/sub1/vide"),
                           QStringLiteral("t/sub1"), QStringLiteral("t/sub2/x"), QStringLiteral("t/sub2"), QStringLiteral("t")}));
    EXPECT_FALSE(exists(QStringLiteral("t")));
}

struct LockedCase {
    bool continueOnError;
    QStringList gone;
    QStringList kept;
};

class LockedFileTest : public FolderTreeTest, public ::testing::WithParamInterface<LockedCase> {};

TEST_P(LockedFileTest, LockedFileStopsOrIsSkipped)
{
    const LockedCase &c = GetParam();
    writeTree(
        at(QStringLiteral("t")),
        {{QStringLiteral("a"), "a"}, {QStringLiteral("b"), "b"}, {QStringLiteral("c"), "c"}, {QStringLiteral("sub/d"), "d"}});
    watchRemovals(QStringLiteral("t/b"));
    EXPECT_EQ(div::DeleteEntireFolder(ref(QStringLiteral("t")), c.continueOnError), EBUSY);
    for (const QString &rel : c.gone)
        EXPECT_FALSE(exists(rel)) << rel.toStdString();
    for (const QString &rel : c.kept)
        EXPECT_TRUE(exists(rel)) << rel.toStdString();
}

INSTANTIATE_TEST_SUITE_P(FolderTree, LockedFileTest,
                         ::testing::Values(
                             // Stops at once: what was listed before it is gone, it and all after it remain.
                             LockedCase{
                                 false,
                                 {QStringLiteral("t/a")},
                                 {QStringLiteral("t/b"), QStringLiteral("t/c"), QStringLiteral("t/sub/d"), QStringLiteral("t")}},
                             // Goes on: everything else is removed, the folder itself stays.
                             LockedCase{true,
                                        {QStringLiteral("t/a"), QStringLiteral("t/c"), QStringLiteral("t/sub")},
                                        {QStringLiteral("t/b"), QStringLiteral("t")}}));

TEST_F(FolderTreeTest, LinksAreRemovedNeverFollowed)
{
    writeTree(at(QStringLiteral("dehors")), {{QStringLiteral("garde.txt"), "garde"}, {QStringLiteral("sous/f"), "f"}});
    writeTree(at(QStringLiteral("t")), {{QStringLiteral("lienDossier"), "-> " + at(QStringLiteral("dehors")).toUtf8()},
                                        {QStringLiteral("lienFichier"), "-> " + at(QStringLiteral("dehors/garde.txt")).toUtf8()},
                                        {QStringLiteral("lienMort"), "-> nulle-part"},
                                        {QStringLiteral("f.txt"), "f"}});
    const Tree outside = readTree(at(QStringLiteral("dehors")));

    EXPECT_EQ(div::DeleteEntireFolder(ref(QStringLiteral("t")), false), 0);
    EXPECT_FALSE(exists(QStringLiteral("t")));
    EXPECT_EQ(readTree(at(QStringLiteral("dehors"))), outside);

    // A link given as the folder itself goes, its target stays.
    QFile::link(at(QStringLiteral("dehors")), at(QStringLiteral("lien")));
    EXPECT_EQ(div::DeleteEntireFolder(ref(QStringLiteral("lien")), false), 0);
    EXPECT_FALSE(exists(QStringLiteral("lien")));
    EXPECT_EQ(readTree(at(QStringLiteral("dehors"))), outside);
}

TEST_F(FolderTreeTest, CopiesATreeWithLinksAsLinks)
{
    const Tree source{{QStringLiteral("admServer.exe"), QByteArray(100000, 'x')},
                      {QStringLiteral("lib/a.dll"), "a"},
                      {QStringLiteral("lib/deep/b.dll"), "b"},
                      {QStringLiteral("vide/"), {}},
                      {QStringLiteral("relatif"), "-> lib/a.dll"},
                      {QStringLiteral("absolu"), "-> " + at(QStringLiteral("dehors")).toUtf8()}};
    writeTree(at(QStringLiteral("source/admServer")), source);
    writeTree(at(QStringLiteral("dehors")), {{QStringLiteral("secret"), "s"}});
    QDir().mkpath(at(QStringLiteral("c0001")));

    EXPECT_TRUE(div::copyFileOrFolder(ref(QStringLiteral("source/admServer")), ref(QStringLiteral("c0001"))));
    EXPECT_EQ(readTree(at(QStringLiteral("c0001/admServer"))), source);

    QDir().mkpath(at(QStringLiteral("source/vide")));
    EXPECT_TRUE(div::copyFileOrFolder(ref(QStringLiteral("source/vide")), ref(QStringLiteral("c0001"))));
    EXPECT_EQ(readTree(at(QStringLiteral("c0001/vide"))), Tree{});
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("c0001/vide"))).isDir());
}

TEST_F(FolderTreeTest, MissingSourceCopiesNothing)
{
    QDir().mkpath(at(QStringLiteral("dest")));
    EXPECT_FALSE(div::copyFileOrFolder(ref(QStringLiteral("absent")), ref(QStringLiteral("dest"))));
    EXPECT_FALSE(div::copyFileOrFolder(FileRef(), ref(QStringLiteral("dest"))));
    EXPECT_EQ(readTree(at(QStringLiteral("dest"))), Tree{});
}

TEST_F(FolderTreeTest, FailedCopyKeepsWhatWasCopied)
{
    writeTree(at(QStringLiteral("src")), {{QStringLiteral("a"), "a"}, {QStringLiteral("b"), "b"}, {QStringLiteral("c"), "c"}});
    QDir().mkpath(at(QStringLiteral("dest")));
    m_faultHook.set([](const QString &operation, const QString &path) {
        return operation == QStringLiteral("copy") && path.endsWith(QStringLiteral("/b")) ? EIO : 0;
    });
    EXPECT_FALSE(div::copyFileOrFolder(ref(QStringLiteral("src")), ref(QStringLiteral("dest"))));
    EXPECT_EQ(readTree(at(QStringLiteral("dest"))), (Tree{{QStringLiteral("src/a"), "a"}}));
}

TEST_F(FolderTreeTest, CopyReplacesALinkAtTheTargetInsteadOfWritingThroughIt)
{
    writeTree(at(QStringLiteral("dehors")), {{QStringLiteral("victime"), "intact"}});
    writeTree(at(QStringLiteral("dest/js")), {{QStringLiteral("app.js"), "-> " + at(QStringLiteral("dehors/victime")).toUtf8()}});
    writeTree(at(QStringLiteral("js")), {{QStringLiteral("app.js"), "nouveau"}});

    EXPECT_TRUE(div::copyFileOrFolder(ref(QStringLiteral("js")), ref(QStringLiteral("dest"))));
    EXPECT_EQ(readTree(at(QStringLiteral("dest/js"))), (Tree{{QStringLiteral("app.js"), "nouveau"}}));
    EXPECT_EQ(readTree(at(QStringLiteral("dehors"))), (Tree{{QStringLiteral("victime"), "intact"}}));
}

TEST_F(FolderTreeTest, CopyKeepsPermissionsAndRefusesPipes)
{
    writeTree(at(QStringLiteral("src")), {{QStringLiteral("admServer.exe"), "exe"}});
    QFile::setPermissions(at(QStringLiteral("src/admServer.exe")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(at(QStringLiteral("dest")));
    EXPECT_TRUE(div::copyFileOrFolder(ref(QStringLiteral("src")), ref(QStringLiteral("dest"))));
    EXPECT_EQ(QFile::permissions(at(QStringLiteral("dest/src/admServer.exe"))),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);

    ASSERT_EQ(::mkfifo(at(QStringLiteral("src/tube")).toUtf8().constData(), 0600), 0);
    QDir().mkpath(at(QStringLiteral("dest2")));
    EXPECT_FALSE(
        div::copyFileOrFolder(ref(QStringLiteral("src")), ref(QStringLiteral("dest2")))); // and does not wait for a writer
}

} // namespace
} // namespace tolvan
