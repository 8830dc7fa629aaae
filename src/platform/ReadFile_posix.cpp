#include "platform/ReadFile.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan::platform {

namespace {

// The most read from something that is not a regular file (its length is not known beforehand).
constexpr qsizetype kStreamLimit = qsizetype(256) * 1024 * 1024;

} // namespace

// Straight system calls (open, fstat, read, close), with no status call before the open.
QByteArray readWholeFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = -1;
    // Non-blocking open: a named pipe that nobody writes to would otherwise hold the caller for
    // ever (an audit, the window). Reads of anything but a regular file are made blocking again.
    do
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        throw IoError(QStringLiteral("impossible d'ouvrir %1 (%2)").arg(path, qt_error_string(errno)));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const auto readError
        = [&path](int error) { return IoError(QStringLiteral("impossible de lire %1 (%2)").arg(path, qt_error_string(error))); };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw readError(errno);
    if (S_ISDIR(st.st_mode))
        throw IoError(QStringLiteral("impossible de lire %1 : c'est un dossier").arg(path));

    // A regular file is read up to the length it has now; anything else (a pipe, a device) up to
    // its end, within a bound: a device such as /dev/zero never ends and would take all memory.
    const bool sized = S_ISREG(st.st_mode);
    if (!sized && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        throw readError(errno);
    QByteArray data(sized ? static_cast<qsizetype>(st.st_size) : qsizetype(64 * 1024), Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (sized)
                break;
            // Room for one byte past the bound: a stream that fills it has not ended there.
            if (filled > kStreamLimit)
                throw IoError(QStringLiteral("impossible de lire %1 : plus de %2 Mo sans fin de fichier")
                                  .arg(path)
                                  .arg(kStreamLimit / (qsizetype(1024) * 1024)));
            data.resize(std::min(data.size() * 2, kStreamLimit + 1));
        }
        const ssize_t got = ::read(fd, data.data() + filled, static_cast<size_t>(data.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw readError(errno);
        }
        if (got == 0)
            break;
        filled += got;
    }
    data.resize(filled);
    return data;
}

} // namespace tolvan::platform
