// The folder operations on Windows: a symbolic link or a junction inside a tree is removed, copied
// and measured as the link itself, and what it points to is never reached; the lock. Wine 8 makes
// neither kind of link, and those cases skip there; under Wine the host's own links stand in.
#include "platform/SafeFolder.h"

#include "support/SymbolicLink.h"
#include "support/TreeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>

#include <windows.h>

#include <winioctl.h>

namespace tolvan::platform {
namespace {

// Qt paths use forward slashes, while the Win32 calls here take wide strings with backslashes. The
// string is returned by value, so a pointer from c_str() on it is good only until the end of the
// calling expression.
std::wstring native(const QString &path) { return QDir::toNativeSeparators(path).toStdWString(); }

// A junction (mount point) as mklink /J makes it: an empty folder given a reparse point whose
// substitute name is the target's NT path.
bool makeJunction(const QString &target, const QString &link)
{
    if (!CreateDirectoryW(native(link).c_str(), nullptr))
        return false;
    // Backup semantics are needed to get a handle on a folder at all, and write access to set its
    // reparse point.
    HANDLE h = CreateFileW(native(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // The substitute name is the one the system follows, so it carries the NT prefix; the print
    // name is only for display and goes without it.
    const std::wstring substitute = L"\\??\\" + native(target);
    const std::wstring print = native(target);
    const auto subBytes = static_cast<USHORT>(substitute.size() * sizeof(wchar_t));
    const auto printBytes = static_cast<USHORT>(print.size() * sizeof(wchar_t));
    // The mount-point layout of REPARSE_DATA_BUFFER: a header, four offsets and lengths, then the
    // two names, each followed by a null character.
    struct Header {
        DWORD tag;
        USHORT dataLength;
        USHORT reserved;
        USHORT subOffset, subLength, printOffset, printLength;
    };
    // For the target C:\t the names take 16 and 8 bytes, so the buffer is 16 (header) + 16 + 8 + 4
    // = 44 bytes. Filling with zeros supplies both null characters, which the copies below leave
    // out.
    QByteArray buffer(static_cast<qsizetype>(sizeof(Header) + subBytes + printBytes + 2 * sizeof(wchar_t)), '\0');
    auto *header = reinterpret_cast<Header *>(buffer.data());
    header->tag = IO_REPARSE_TAG_MOUNT_POINT;
    // The length leaves out the tag, the length itself and the reserved field, 8 bytes together:
    // 36 for the 44-byte example. The system refuses a buffer whose length does not agree.
    header->dataLength = static_cast<USHORT>(buffer.size() - 8);
    header->subOffset = 0;
    header->subLength = subBytes;
    // Offsets count from the start of the names, and the lengths exclude the null characters. With
    // a 16-byte substitute name the print name starts at 18.
    header->printOffset = static_cast<USHORT>(subBytes + sizeof(wchar_t));
    header->printLength = printBytes;
    char *names = buffer.data() + sizeof(Header);
    memcpy(names, substitute.data(), subBytes);
    memcpy(names + header->printOffset, print.data(), printBytes);
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, 0,
                                    &returned, nullptr);
    CloseHandle(h);
    return ok != 0;
}

enum class LinkKind { Symbolic, Junction };

class SafeFolderWinTest : public ::testing::TestWithParam<LinkKind> {
protected:
    void SetUp() override
    {
        test::writeTree(path(QStringLiteral("outside")), {{QStringLiteral("precious.txt"), "keep"}});
        test::writeTree(path(QStringLiteral("tree")), {{QStringLiteral("a.txt"), "aaaa"}, {QStringLiteral("sub/b.txt"), "bb"}});
        const QString target = path(QStringLiteral("outside"));
        const QString link = path(QStringLiteral("tree/sub/door"));
        const bool made = GetParam() == LinkKind::Symbolic ? test::makeSymbolicLink(target, link) : makeJunction(target, link);
        if (!made)
            GTEST_SKIP() << "this system made no link (error " << GetLastError() << ")";
        const DWORD attrs = GetFileAttributesW(native(link).c_str());
        ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES);
        ASSERT_TRUE(attrs & FILE_ATTRIBUTE_REPARSE_POINT);
    }
    [[nodiscard]] QString path(const QString &rel) const { return m_dir.path() + QLatin1Char('/') + rel; }
    [[nodiscard]] bool outsideWhole() const
    {
        QFile f(path(QStringLiteral("outside/precious.txt")));
        return f.open(QIODevice::ReadOnly) && f.readAll() == "keep";
    }
    QTemporaryDir m_dir;
};

TEST_P(SafeFolderWinTest, RemovalTakesTheLinkNotWhatItLeadsTo)
{
    const SafeFolder top = SafeFolder::open(m_dir.path());
    ASSERT_TRUE(top.isOpen()) << top.error();
    // Zero means success: the link inside must not make the removal fail either, and the tree has
    // to be gone with it.
    EXPECT_EQ(top.removeTree(QStringLiteral("tree")), 0);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("tree"))));
    EXPECT_TRUE(outsideWhole());
}

TEST_P(SafeFolderWinTest, CopyMakesALinkAndMeasureCountsItAsOneEntry)
{
    const SafeFolder top = SafeFolder::open(m_dir.path());
    ASSERT_EQ(top.copyTo(QStringLiteral("tree"), top, QStringLiteral("copy")), 0);
    const DWORD attrs = GetFileAttributesW(native(path(QStringLiteral("copy/sub/door"))).c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so a missing copy would pass the reparse point
    // test below if this did not stop it first.
    ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attrs & FILE_ATTRIBUTE_REPARSE_POINT) << "the link was copied as a folder";

    const SafeFolder::Size size = top.measure(QStringLiteral("tree"));
    EXPECT_EQ(size.files, 3); // a.txt, b.txt and the link
    // The byte total is what tells the two behaviours apart: 4 + 2 = 6 here, against 10 if
    // precious.txt were reached, while the file count would be 3 either way.
    EXPECT_EQ(size.bytes, 6); // what the link leads to is not counted
    EXPECT_TRUE(outsideWhole());
}

// Here the link is the last part of the path given to open, not an entry met while walking a tree.
// Both kinds must give the same error, ELOOP.
TEST_P(SafeFolderWinTest, AFolderReachedThroughTheLinkIsRefused)
{
    const SafeFolder through = SafeFolder::open(path(QStringLiteral("tree/sub/door")));
    EXPECT_FALSE(through.isOpen());
    EXPECT_EQ(through.error(), ELOOP);
}

INSTANTIATE_TEST_SUITE_P(Links, SafeFolderWinTest, ::testing::Values(LinkKind::Symbolic, LinkKind::Junction),
                         [](const auto &info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must differ between parameters.
                             return std::string(info.param == LinkKind::Symbolic ? "SymbolicLink" : "Junction");
                         });

// Wine shows a link made by the host (a Unix one) as a folder that is a reparse point.
// scripts/windows/test-wine.sh makes, for each case below, a folder named after it that holds
// outside/precious.txt ("keep"), outside/inner/, an empty folder hollow/, and tree/a.txt ("aaaa"),
// tree/sub/b.txt ("bb"), tree/sub/door -> ../../outside, tree/sub/hollow -> ../../hollow; and names
// the folder of these cases in TOLVAN_WINE_HOST_LINKS. Elsewhere these cases skip.
class SafeFolderHostLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString cases = qEnvironmentVariable("TOLVAN_WINE_HOST_LINKS");
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (cases.isEmpty() || ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr)
            GTEST_SKIP() << "no host links: made under Wine by scripts/windows/test-wine.sh";
        m_case = QDir::fromNativeSeparators(cases) + QLatin1Char('/')
                 + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        for (const char *link : {"tree/sub/door", "tree/sub/hollow"})
            ASSERT_EQ(GetFileAttributesW(native(path(QLatin1String(link))).c_str()),
                      DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT})
                << "no host link at " << link << " in " << m_case.toStdString();
    }
    [[nodiscard]] QString path(const QString &rel) const { return m_case + QLatin1Char('/') + rel; }
    // What the links lead to, as it was made.
    void expectTargetsWhole() const
    {
        QFile precious(path(QStringLiteral("outside/precious.txt")));
        EXPECT_TRUE(precious.open(QIODevice::ReadOnly) && precious.readAll() == "keep");
        EXPECT_TRUE(QFileInfo(path(QStringLiteral("outside/inner"))).isDir());
        EXPECT_TRUE(QFileInfo(path(QStringLiteral("hollow"))).isDir());
    }
    QString m_case;
};

TEST_F(SafeFolderHostLinkTest, AFolderReachedThroughALinkIsRefused)
{
    for (const char *rel : {"tree/sub/door", "tree/sub/door/inner", "tree/sub/hollow"}) {
        const SafeFolder through = SafeFolder::open(path(QLatin1String(rel)));
        EXPECT_FALSE(through.isOpen()) << rel;
        EXPECT_EQ(through.error(), ELOOP) << rel;
    }
    const SafeFolder sub = SafeFolder::open(path(QStringLiteral("tree/sub")));
    ASSERT_TRUE(sub.isOpen()) << sub.error();
    EXPECT_EQ(sub.kind(QStringLiteral("door")), SafeFolder::Kind::Link);
    EXPECT_EQ(sub.child(QStringLiteral("door")).error(), ELOOP);
}

// Wine makes no link, so a copy cannot make one there: only what the link leads to is looked at,
// never copied.
TEST_F(SafeFolderHostLinkTest, MeasureCountsALinkAsOneEntryAndACopyTakesNothingThroughIt)
{
    const SafeFolder top = SafeFolder::open(m_case);
    ASSERT_TRUE(top.isOpen()) << top.error();
    const SafeFolder::Size size = top.measure(QStringLiteral("tree"));
    EXPECT_EQ(size.files, 4); // a.txt, b.txt and the two links
    EXPECT_EQ(size.folders, 2);
    EXPECT_EQ(size.bytes, 6); // nothing of what the links lead to
    EXPECT_EQ(size.error, 0);

    const int copied = top.copyTo(QStringLiteral("tree"), top, QStringLiteral("copy"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("copy/sub/door/precious.txt")))) << "copy ended with " << copied;
    EXPECT_FALSE(QFileInfo(path(QStringLiteral("copy/sub/door/inner"))).isDir());
    expectTargetsWhole();
}

// Wine opens what a host link leads to even when asked for the link itself, so the link cannot
// be removed alone there: the removal is refused, and neither target is touched (Wine's
// RemoveDirectoryW on the link to the empty folder would remove that folder).
TEST_F(SafeFolderHostLinkTest, RemovalNeverReachesWhatALinkLeadsTo)
{
    const SafeFolder top = SafeFolder::open(m_case);
    ASSERT_TRUE(top.isOpen()) << top.error();
    EXPECT_EQ(top.removeTree(QStringLiteral("tree"), true), ELOOP);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("tree/a.txt"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("tree/sub/b.txt"))));
    const SafeFolder sub = SafeFolder::open(path(QStringLiteral("tree/sub")));
    EXPECT_EQ(sub.remove(QStringLiteral("hollow")), ELOOP);
    expectTargetsWhole();
}

TEST(SafeFolderWinLock, IsExclusiveAndRefusesAFileWithASecondName)
{
    QTemporaryDir dir;
    const SafeFolder folder = SafeFolder::open(dir.path());
    int error = 0;
    QString holder;
    {
        // The inner block sets how long the first lock lives: it is released when the block ends,
        // which the checks after it rely on.
        const SafeFolder::Lock first = folder.lock(QStringLiteral("x.lock"), error, holder);
        ASSERT_TRUE(first.held()) << error;
        // The second attempt comes from the same process, so the lock must exclude its own holder
        // as well, and holder then names this very process.
        const SafeFolder::Lock second = folder.lock(QStringLiteral("x.lock"), error, holder);
        EXPECT_FALSE(second.held());
        EXPECT_EQ(error, EWOULDBLOCK);
        EXPECT_EQ(holder, QString::number(GetCurrentProcessId()));
        EXPECT_TRUE(folder.isLocked(QStringLiteral("x.lock"), holder));
    }
    EXPECT_FALSE(folder.isLocked(QStringLiteral("x.lock"), holder));
    // The lock can be taken again once released. This one is a temporary and is let go at the end
    // of the statement.
    EXPECT_TRUE(folder.lock(QStringLiteral("x.lock"), error, holder).held());

    // A hard link to a file elsewhere: taking the lock would write the process id into it.
    test::writeTree(dir.path() + QStringLiteral("/elsewhere"), {{QStringLiteral("victim"), "keep"}});
    ASSERT_TRUE(CreateHardLinkW(native(dir.path() + QStringLiteral("/z.lock")).c_str(),
                                native(dir.path() + QStringLiteral("/elsewhere/victim")).c_str(), nullptr));
    // The refusal must come before anything is written: the victim's content is compared below.
    EXPECT_FALSE(folder.lock(QStringLiteral("z.lock"), error, holder).held());
    EXPECT_EQ(error, EMLINK);
    EXPECT_EQ(test::readTree(dir.path() + QStringLiteral("/elsewhere")), test::Tree({{QStringLiteral("victim"), "keep"}}));
}

} // namespace
} // namespace tolvan::platform
