#include "platform/IoError.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan::platform {

namespace {

// Straight system calls (open, fstat, read, close): the audit reads two files per day for
// hundreds of thousands of days, and each extra status call costs as much as hashing a small archive.
// With `absentIsEmpty`, a path where nothing stands gives no value instead of an error.
std::optional<QByteArray> readFile(const QString &path, bool absentIsEmpty)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = -1;
    do
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        // A link that leads nowhere stands there: it is a file that cannot be opened.
        struct stat st {};
        if (absentIsEmpty && (error == ENOENT || error == ENOTDIR) && ::lstat(native.constData(), &st) != 0
            && (errno == ENOENT || errno == ENOTDIR))
            return std::nullopt;
        throw IoError(QStringLiteral("impossible d'ouvrir %1 (%2)").arg(path, qt_error_string(error)));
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

    // A regular file is read up to the length it has now; anything else up to its end.
    const bool sized = S_ISREG(st.st_mode);
    QByteArray data(sized ? static_cast<qsizetype>(st.st_size) : qsizetype(64 * 1024), Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (sized)
                break;
            data.resize(data.size() * 2);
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

} // namespace

QByteArray readWholeFile(const QString &path) { return *readFile(path, false); }

std::optional<QByteArray> readFileIfPresent(const QString &path) { return readFile(path, true); }

} // namespace tolvan::platform
