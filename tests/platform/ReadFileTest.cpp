#include "platform/ReadFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
using tolvan::platform::IoError;
using tolvan::platform::readWholeFile;

// What stands at the path decides: bytes, or an input/output failure naming the path.
TEST(ReadFileTest, WhatStandsAtThePathDecides)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("a.csv"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write("x;y\r\n"), 5);
    }
    const QString empty = dir.filePath(QStringLiteral("empty.csv"));
    ASSERT_TRUE(QFile(empty).open(QIODevice::WriteOnly));
    const QString folder = dir.filePath(QStringLiteral("folder.csv"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString dangling = dir.filePath(QStringLiteral("dangling.csv"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), dangling));
    const QString unreadable = dir.filePath(QStringLiteral("unreadable.csv"));
    ASSERT_TRUE(QFile::copy(file, unreadable));
    ASSERT_EQ(::chmod(QFile::encodeName(unreadable).constData(), 0), 0);

    EXPECT_EQ(readWholeFile(file), QByteArray("x;y\r\n"));
    EXPECT_EQ(readWholeFile(empty), QByteArray());
    std::vector<QString> failing{dir.filePath(QStringLiteral("missing.csv")), file + QStringLiteral("/under-a-file.csv"),
                                 dir.filePath(QStringLiteral("no/such/folder.csv")), folder, dangling};
    if (::geteuid() != 0) // root reads whatever the permissions say
        failing.push_back(unreadable);
    for (const QString &path : failing) {
        SCOPED_TRACE(path.toStdString());
        try {
            (void)readWholeFile(path);
            ADD_FAILURE() << "no failure";
        } catch (const IoError &e) {
            EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
        }
    }
}

// Something that is not a regular file is read to its end (a pipe, as from a shell's process
// substitution), a named pipe without a writer reads as empty, and a device that never ends is refused once the bound is passed
// instead of taking all memory.
TEST(ReadFileTest, StreamsAreReadToTheirEndWithinABound)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const QByteArray sent(200 * 1024 + 7, 'p'); // more than the first buffer
    std::thread writer([&] {
        qsizetype done = 0;
        while (done < sent.size()) {
            const ssize_t n = ::write(fds[1], sent.constData() + done, static_cast<size_t>(sent.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        ::close(fds[1]);
    });
    const QByteArray got = readWholeFile(QStringLiteral("/dev/fd/%1").arg(fds[0]));
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(got, sent);

    // A named pipe nobody writes to reads as empty instead of waiting for a writer.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("archive.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(readWholeFile(fifo), QByteArray());

    try {
        (void)readWholeFile(QStringLiteral("/dev/zero"));
        ADD_FAILURE() << "no failure";
    } catch (const IoError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("impossible de lire /dev/zero : plus de 256 Mo sans fin de fichier"));
    }
}

} // namespace
