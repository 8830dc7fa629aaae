#include "common/FolderTreeFixture.h"
#include "common/div.h"
#include "support/TreeFiles.h"

namespace tolvan {
namespace {
using namespace test;
using platform::FileRef;

TEST_F(FolderTreeTest, DeleteMissingOrEmptyFolder)
{
    // An empty reference and a path that names nothing both count as already removed, so the
    // answer is 0 and not an error.
    EXPECT_EQ(div::DeleteEntireFolder(FileRef(), false), 0);
    EXPECT_EQ(div::DeleteEntireFolder(ref(QStringLiteral("absent")), false), 0);
    EXPECT_FALSE(exists(QStringLiteral("absent")));
    // Nor is one with nothing on the way to it: a folder missing above it, a file in place of one.
    EXPECT_EQ(div::DeleteEntireFolder(ref(QStringLiteral("absent/sous")), false), 0);
    // With a plain file in the middle of the path, POSIX systems report ENOTDIR rather than
    // ENOENT. Both have to count as nothing to remove, and the file in the way must stay.
    writeTree(m_dir.path(), {{QStringLiteral("fichier"), "f"}});
    EXPECT_EQ(div::DeleteEntireFolder(ref(QStringLiteral("fichier/sous")), false), 0);
    EXPECT_TRUE(exists(QStringLiteral("fichier")));

    QDir().mkpath(at(QStringLiteral("vide")));
    EXPECT_EQ(div::DeleteEntireFolder(ref(QStringLiteral("vide")), false), 0);
    EXPECT_FALSE(exists(QStringLiteral("vide")));
}

TEST_F(FolderTreeTest, DeletesFilesThenSubfoldersDepthFirstThenTheFolder)
{
    // The names are given out of order, so the sorted order expected below comes from the removal
    // and not from the order of creation. The trailing slash of sub1/vide/ makes an empty folder.
    writeTree(at(QStringLiteral("t")), {{QStringLiteral("b.txt"), "b"},
                                        {QStringLiteral("a.txt"), "a"},
                                        {QStringLiteral("sub2/x"), "x"},
                                        {QStringLiteral("sub1/z"), "z"},
                                        {QStringLiteral("sub1/deep/y"), "y"},
                                        {QStringLiteral("sub1/vide/"), {}}});
    watchRemovals();
    EXPECT_EQ(div::DeleteEntireFolder(ref(QStringLiteral("t")), false), 0);
    // A folder can go only once it is empty. In sub1 the file z goes first, then deep/y and deep,
    // then vide, and sub1 itself last; sub2 is not touched before that.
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
// Names the case in test output (ctest names stay the same from one build to the next).
void PrintTo(const LockedCase &c, std::ostream *os) { *os << (c.continueOnError ? "continueOnError" : "stopsAtOnce"); }

class LockedFileTest : public FolderTreeTest, public ::testing::WithParamInterface<LockedCase> {};

TEST_P(LockedFileTest, LockedFileStopsOrIsSkipped)
{
    const LockedCase &c = GetParam();
    writeTree(
        at(QStringLiteral("t")),
        {{QStringLiteral("a"), "a"}, {QStringLiteral("b"), "b"}, {QStringLiteral("c"), "c"}, {QStringLiteral("sub/d"), "d"}});
    watchRemovals(QStringLiteral("t/b"));
    // The answer is EBUSY in both modes. When the removal goes on, t still holds b and cannot go
    // either, but the first error must not be replaced by the one for a folder that is not empty,
    // nor by 0.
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

TEST_F(FolderTreeTest, MissingSourceCopiesNothing)
{
    QDir().mkpath(at(QStringLiteral("dest")));
    // A missing source, a missing parent and an empty reference all give false, whereas removal
    // treats the same three as success.
    EXPECT_FALSE(div::copyFileOrFolder(ref(QStringLiteral("absent")), ref(QStringLiteral("dest"))));
    EXPECT_FALSE(div::copyFileOrFolder(ref(QStringLiteral("absent/sous")), ref(QStringLiteral("dest"))));
    EXPECT_FALSE(div::copyFileOrFolder(FileRef(), ref(QStringLiteral("dest"))));
    EXPECT_EQ(readTree(at(QStringLiteral("dest"))), Tree{});
}

TEST_F(FolderTreeTest, FailedCopyKeepsWhatWasCopied)
{
    writeTree(at(QStringLiteral("src")), {{QStringLiteral("a"), "a"}, {QStringLiteral("b"), "b"}, {QStringLiteral("c"), "c"}});
    QDir().mkpath(at(QStringLiteral("dest")));
    m_faultHook.set([](const QString &operation, const QString &path) {
        return operation == QStringLiteral("copy") && QFileInfo(path).fileName() == QStringLiteral("b") ? EIO : 0;
    });
    EXPECT_FALSE(div::copyFileOrFolder(ref(QStringLiteral("src")), ref(QStringLiteral("dest"))));
    EXPECT_EQ(readTree(at(QStringLiteral("dest"))), (Tree{{QStringLiteral("src/a"), "a"}}));
}

} // namespace
} // namespace tolvan
