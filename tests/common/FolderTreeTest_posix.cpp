// The folder tree's copy and removal over what only POSIX systems make: symbolic links (QFile::link
// makes a shortcut file on Windows), permission bits, named pipes.
#include "common/FolderTreeFixture.h"
#include "common/div.h"
#include "support/TreeFiles.h"

#include <QFile>
#include <sys/stat.h>

namespace tolvan {
namespace {
using namespace test;

// A link is an entry of the folder that holds it: removal takes the entry away and leaves whatever
// it points to untouched.
TEST_F(FolderTreeTest, LinksAreRemovedNeverFollowed)
{
    writeTree(at(QStringLiteral("dehors")), {{QStringLiteral("garde.txt"), "garde"}, {QStringLiteral("sous/f"), "f"}});
    // Content that starts with "-> " makes a symbolic link to the rest of the text. The three
    // links lead to a folder, to a file and to nothing.
    writeTree(at(QStringLiteral("t")), {{QStringLiteral("lienDossier"), "-> " + at(QStringLiteral("dehors")).toUtf8()},
                                        {QStringLiteral("lienFichier"), "-> " + at(QStringLiteral("dehors/garde.txt")).toUtf8()},
                                        {QStringLiteral("lienMort"), "-> nulle-part"},
                                        {QStringLiteral("f.txt"), "f"}});
    const Tree outside = readTree(at(QStringLiteral("dehors")));

    // To a check that follows links, lienDossier looks like a folder, and going into it would
    // empty dehors. lienMort looks absent to the same check, and passing over it would leave t not
    // empty and so impossible to remove.
    EXPECT_EQ(div::DeleteEntireFolder(ref(QStringLiteral("t")), false), 0);
    EXPECT_FALSE(exists(QStringLiteral("t")));
    EXPECT_EQ(readTree(at(QStringLiteral("dehors"))), outside);

    // A link given as the folder itself goes, its target stays.
    QFile::link(at(QStringLiteral("dehors")), at(QStringLiteral("lien")));
    EXPECT_EQ(div::DeleteEntireFolder(ref(QStringLiteral("lien")), false), 0);
    // exists() also asks whether the path is itself a link, so a link left behind would be seen
    // even with its target gone.
    EXPECT_FALSE(exists(QStringLiteral("lien")));
    EXPECT_EQ(readTree(at(QStringLiteral("dehors"))), outside);
}

TEST_F(FolderTreeTest, CopiesATreeWithLinksAsLinks)
{
    // The same Tree is written and later compared, links included, so the relative link must keep
    // its relative text and the absolute one its full path.
    const Tree source{{QStringLiteral("admServer.exe"), QByteArray(100000, 'x')},
                      {QStringLiteral("lib/a.dll"), "a"},
                      {QStringLiteral("lib/deep/b.dll"), "b"},
                      {QStringLiteral("vide/"), {}},
                      {QStringLiteral("relatif"), "-> lib/a.dll"},
                      {QStringLiteral("absolu"), "-> " + at(QStringLiteral("dehors")).toUtf8()}};
    writeTree(at(QStringLiteral("source/admServer")), source);
    // Gives the absolute link a real target: a copy that followed it would bring in a folder
    // holding "secret" where a link is expected.
    writeTree(at(QStringLiteral("dehors")), {{QStringLiteral("secret"), "s"}});
    QDir().mkpath(at(QStringLiteral("c0001")));

    // The target is the folder to copy into; the source keeps its own name below it, here
    // c0001/admServer.
    EXPECT_TRUE(div::copyFileOrFolder(ref(QStringLiteral("source/admServer")), ref(QStringLiteral("c0001"))));
    EXPECT_EQ(readTree(at(QStringLiteral("c0001/admServer"))), source);

    QDir().mkpath(at(QStringLiteral("source/vide")));
    EXPECT_TRUE(div::copyFileOrFolder(ref(QStringLiteral("source/vide")), ref(QStringLiteral("c0001"))));
    EXPECT_EQ(readTree(at(QStringLiteral("c0001/vide"))), Tree{});
    // An empty tree says nothing about the folder itself, so its presence is checked apart.
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("c0001/vide"))).isDir());
}
TEST_F(FolderTreeTest, CopyReplacesALinkAtTheTargetInsteadOfWritingThroughIt)
{
    writeTree(at(QStringLiteral("dehors")), {{QStringLiteral("victime"), "intact"}});
    // dest/js/app.js already exists as a link to victime. Opening it for writing would follow the
    // link and overwrite victime, so the link has to be replaced by a file of its own.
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
    // Qt reports the rights of the owner and those of the current user separately. The test owns
    // the file, so mode 0700 comes back as six flags, with none for group or others.
    EXPECT_EQ(QFile::permissions(at(QStringLiteral("dest/src/admServer.exe"))),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);

    // Opening a pipe for reading normally blocks until a writer opens it, and there is none here:
    // a copy that treated it as a plain file would hang the test.
    ASSERT_EQ(::mkfifo(at(QStringLiteral("src/tube")).toUtf8().constData(), 0600), 0);
    QDir().mkpath(at(QStringLiteral("dest2")));
    EXPECT_FALSE(
        div::copyFileOrFolder(ref(QStringLiteral("src")), ref(QStringLiteral("dest2")))); // and does not wait for a writer
}

} // namespace
} // namespace tolvan
