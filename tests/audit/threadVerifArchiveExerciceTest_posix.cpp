// The audit worker's cases that need what only POSIX systems have in a folder: named pipes and
// sockets.
#include "audit/AuditFixture.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tolvan {
namespace {
using test::AuditTest;
using test::kFirst;
using test::signedDays;
using test::testKey;
using test::writeArchives;

// Anything but a regular file in place of a day's archive or signature (a named pipe, with or
// without a writer that never writes, a socket, a folder) is an unreadable file: one "Erreur : "
// line, found without waiting on it, and the audit ends. A hang fails the test after 20 s.
TEST_F(AuditTest, NonRegularFileIsAnErrorFoundWithoutWaiting)
{
    enum class Kind { Fifo, FifoWithIdleWriter, Socket, Folder };
    struct Case {
        Kind kind;
        const char *ext;
        const char *reason;
    };
    const char *notRegular = " : ce n'est pas un fichier ordinaire (tube, périphérique ou socket)";
    const Case cases[] = {{Kind::Fifo, "csv", notRegular},
                          {Kind::FifoWithIdleWriter, "csv", notRegular},
                          {Kind::Socket, "csv", notRegular},
                          {Kind::Folder, "csv", " : c'est un dossier"},
                          {Kind::FifoWithIdleWriter, "sig", notRegular}};
    const auto &days = signedDays(kFirst, kFirst.addDays(1));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " kind " + std::to_string(static_cast<int>(c.kind)));
        writeArchives(server, 5, days);
        const QString path = archivePath(5, days[0].day, c.ext);
        const QByteArray native = QFile::encodeName(path);
        ASSERT_TRUE(QFile::remove(path));
        int holder = -1;
        switch (c.kind) {
        case Kind::Fifo:
        case Kind::FifoWithIdleWriter:
            ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
            if (c.kind == Kind::FifoWithIdleWriter)
                holder = ::open(native.constData(), O_RDWR | O_CLOEXEC);
            break;
        case Kind::Socket: {
            holder = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(static_cast<size_t>(native.size()), sizeof address.sun_path);
            std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
            ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
            break;
        }
        case Kind::Folder:
            ASSERT_TRUE(QDir().mkdir(path));
            break;
        }
        threadVerifArchiveExercice worker(5, 5, days.front().day, days.back().day);
        worker.setPublicKey(QString::fromLatin1(testKey().publicPem));
        worker.start();
        for (int i = 0; i < 2000 && worker.isRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const bool ended = !worker.isRunning();
        if (!ended && c.kind != Kind::Folder && c.kind != Kind::Socket) {
            // Let a reader stuck on the pipe go, so that the thread can be joined.
            if (holder >= 0)
                ::close(holder);
            holder = -1;
            const int writer = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        }
        worker.join();
        EXPECT_TRUE(ended) << "the audit waited on the file";
        const QString lines = App().takeResultat();
        EXPECT_EQ(lines, QStringLiteral("App5: Erreur : impossible de lire ") + path + QString::fromUtf8(c.reason) + kLineEnd);
        if (holder >= 0)
            ::close(holder);
        if (c.kind == Kind::Folder)
            ASSERT_TRUE(QDir().rmdir(path));
        else
            ASSERT_EQ(::unlink(native.constData()), 0);
    }
}

} // namespace
} // namespace tolvan
