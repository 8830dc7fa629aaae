/*
 * Opens real POSIX entries, from plain files to pipes, sockets and devices, and checks either the
 * bytes InputFile reads or the message its IoError carries. The main table goes through outcome(),
 * which turns both results into one string, a leading "!" marking an error. The other tests call
 * InputFile directly for the stream bound, absent paths and reads at an offset. Anonymous pipes
 * are opened by name through /proc/self/fd, so the system must provide it.
 */
#include "platform/InputFileFixture.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {
using tolvan::platform::InputFile;
using tolvan::platform::IoError;
using Accept = InputFile::Accept;

using tolvan::test::outcome;
using tolvan::test::writeFile;

// Every kind of file a user or an attacker can name, read as a stream and as a regular file only.
// Opening never waits, whatever the kind; a refusal names the file and what it is.
TEST(InputFile, EveryKindOfFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notRegular = QStringLiteral(" : ce n'est pas un fichier ordinaire (tube, périphérique ou socket)");
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // Twelve bytes fit in the pipe's buffer, so this write doesn't wait for a reader.
    ASSERT_EQ(::write(pipeEnds[1], "dans le tube", 12), 12);
    struct Row {
        const char *what;
        // Runs in the loop, not while the table is built; an empty path reports that the entry
        // could not be made.
        std::function<QString()> make; // the path to open
        QString asStream;              // read with AnyStream
        QString regularOnly;           // read with RegularOnly
    };
    const auto in = [&dir](const char *name) { return dir.filePath(QString::fromUtf8(name)); };
    // The writerless pipe would block an ordinary open for reading; here it must read as empty at
    // once. For /dev/zero, the 1 MB limit and the words "trop pour un test" come from outcome().
    const std::vector<Row> table = {
        {"regular", [&] { return writeFile(in("a.csv"), "contenu\n") ? in("a.csv") : QString(); }, QStringLiteral("contenu\n"),
         QStringLiteral("contenu\n")},
        {"empty", [&] { return writeFile(in("vide"), "") ? in("vide") : QString(); }, QString(), QString()},
        {"named pipe without a writer",
         [&] { return ::mkfifo(QFile::encodeName(in("tube")).constData(), 0600) == 0 ? in("tube") : QString(); }, QString(),
         QLatin1Char('!') + QStringLiteral("impossible de lire ") + in("tube") + notRegular},
        {"pipe that ends", [&] { return QStringLiteral("/proc/self/fd/%1").arg(pipeEnds[0]); }, QStringLiteral("dans le tube"),
         QLatin1Char('!') + QStringLiteral("impossible de lire /proc/self/fd/%1").arg(pipeEnds[0]) + notRegular},
        {"folder", [&] { return QDir(in("dossier")).mkpath(QStringLiteral(".")) ? in("dossier") : QString(); },
         QStringLiteral("!impossible de lire ") + in("dossier") + QStringLiteral(" : c'est un dossier"),
         QStringLiteral("!impossible de lire ") + in("dossier") + QStringLiteral(" : c'est un dossier")},
        {"socket",
         [&] {
             // bind() is what creates the socket's entry in the folder, and the entry outlives the
             // descriptor, which can be closed at once.
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const QByteArray path = QFile::encodeName(in("socket"));
             // The copy stops one byte short of sun_path, and address starts zeroed, so the path
             // stays terminated.
             std::memcpy(address.sun_path, path.constData(), std::min(path.size(), qsizetype(sizeof address.sun_path - 1)));
             const bool bound = s >= 0 && ::bind(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
             if (s >= 0)
                 ::close(s);
             return bound ? in("socket") : QString();
         },
         QStringLiteral("!impossible de lire ") + in("socket") + notRegular,
         QStringLiteral("!impossible de lire ") + in("socket") + notRegular},
        {"device past the bound", [] { return QStringLiteral("/dev/zero"); },
         QStringLiteral("!impossible de lire /dev/zero : plus de 1 Mo, trop pour un test"),
         QStringLiteral("!impossible de lire /dev/zero") + notRegular},
        {"absent", [&] { return in("absent"); },
         QStringLiteral("!impossible d'ouvrir ") + in("absent") + QStringLiteral(" (No such file or directory)"),
         QStringLiteral("!impossible d'ouvrir ") + in("absent") + QStringLiteral(" (No such file or directory)")},
    };
    for (const Row &row : table) {
        const QString path = row.make();
        ASSERT_FALSE(path.isEmpty()) << row.what;
        // RegularOnly goes first: its refusal must leave the pipe's bytes unread, for the
        // AnyStream pass still expects all twelve.
        EXPECT_EQ(outcome(path, Accept::RegularOnly), row.regularOnly) << row.what;
        // The conversion compares the text; two const char pointers would compare addresses. While
        // the write end is open, reading the pipe would wait for more instead of reaching its end.
        if (QByteArray(row.what) == "pipe that ends")
            ::close(pipeEnds[1]); // read to its end once its writer is gone
        EXPECT_EQ(outcome(path, Accept::AnyStream), row.asStream) << row.what;
    }
    ::close(pipeEnds[0]);
}

// A stream that never ends is cut at its bound, 256 MB, whatever the reader asks for.
TEST(InputFile, EndlessDeviceStopsAtTheStreamBound)
{
    InputFile zero = InputFile::open(QStringLiteral("/dev/zero"), Accept::AnyStream);
    // A stream has no length known in advance, which size() reports as -1.
    EXPECT_EQ(zero.size(), -1);
    std::vector<char> buffer(std::size_t(8) * 1024 * 1024);
    qint64 total = 0;
    try {
        // Left only by the exception or by a failed assertion, since the device has no end.
        for (;;) {
            const qsizetype got = zero.read(buffer.data(), static_cast<qsizetype>(buffer.size()));
            ASSERT_GT(got, 0);
            total += got;
            // Keeps the test finite if the bound fails to act.
            ASSERT_LE(total, qint64(257) * 1024 * 1024);
        }
    } catch (const IoError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("impossible de lire /dev/zero : plus de 256 Mo sans fin de fichier"));
    }
    // With the limit above, the total must lie over 256 MB and at most at 257 MB. Reads of a full
    // 8 MB would go from 256 to 264 MB, so a read near the bound has to return less than was
    // asked.
    EXPECT_GT(total, qint64(256) * 1024 * 1024);
}

// What is absent gives no file; a link that leads nowhere stands there, and is refused.
TEST(InputFile, OpenIfPresent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(InputFile::openIfPresent(dir.filePath(QStringLiteral("absent")), Accept::RegularOnly).has_value());
    // A missing parent folder counts as absence too.
    EXPECT_FALSE(InputFile::openIfPresent(dir.filePath(QStringLiteral("absent/x")), Accept::RegularOnly).has_value());
    const QString dangling = dir.filePath(QStringLiteral("lien"));
    // Following this link fails just as a missing file does, yet the result must be an error and
    // not an empty optional.
    ASSERT_EQ(::symlink("nulle-part", QFile::encodeName(dangling).constData()), 0);
    EXPECT_THROW(static_cast<void>(InputFile::openIfPresent(dangling, Accept::RegularOnly)), IoError);
}

// A stream has no offsets to read at.
TEST(InputFile, ReadAtOnAStreamIsAnError)
{
    char buffer[16] = {};
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // The write end stays open and nothing is written: neither the opening nor the refused
    // readAt() may wait for data.
    InputFile pipe = InputFile::open(QStringLiteral("/proc/self/fd/%1").arg(pipeEnds[0]), Accept::AnyStream);
    EXPECT_THROW(static_cast<void>(pipe.readAt(0, buffer, 16)), IoError);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

} // namespace
