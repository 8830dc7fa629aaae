#include "platform/IoError.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan::platform {

// Straight system calls (open, fstat, read, close): the audit reads two files per day for
// hundreds of thousands of days, and each extra status call costs as much as hashing a small archive.
QByteArray readWholeFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = -1;
    do
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw IoError(QStringLiteral("impossible d'ouvrir %1 (%2)").arg(path, qt_error_string(errno)));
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

} // namespace tolvan::platform
