#include "platform/InputFile.h"

#include "platform/FileName.h"
#include "platform/IoError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan::platform {

namespace {
// The most read from something that is not a regular file (its length is not known beforehand):
// a device such as /dev/zero never ends.
constexpr qint64 kStreamLimit = qint64(256) * 1024 * 1024;

IoError notReadable(const QString &path, int error)
{
    return IoError(QStringLiteral("impossible de lire %1 (%2)").arg(path, qt_error_string(error)));
}

IoError notRegular(const QString &path)
{
    return IoError(
        QStringLiteral("impossible de lire %1 : ce n'est pas un fichier ordinaire (tube, périphérique ou socket)").arg(path));
}
} // namespace

struct InputFile::Handle {
    int fd = -1;
    ~Handle()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Handle() = default;
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
};

InputFile::InputFile(QString path, std::unique_ptr<Handle> handle, qint64 size)
    : m_path(std::move(path)), m_handle(std::move(handle)), m_size(size)
{
}
InputFile::InputFile(InputFile &&) noexcept = default;
InputFile &InputFile::operator=(InputFile &&) noexcept = default;
InputFile::~InputFile() = default;

OpenAttempt InputFile::tryOpen(const QString &path, Accept accept)
{
    OpenAttempt attempt;
    const auto failed = [&attempt](IoError error) {
        attempt.error = std::move(error);
        return std::move(attempt);
    };
    const QByteArray native = fileNameBytes(path); // a name listed as it is on disk opens
    auto handle = std::make_unique<Handle>();
    // Non-blocking open: a named pipe that nobody writes to would otherwise hold the caller for
    // ever. Reads of a stream that is accepted are made blocking again below.
    do
        handle->fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (handle->fd < 0 && errno == EINTR);
    if (handle->fd < 0) {
        const int error = errno;
        struct stat st {};
        const bool standing = ::lstat(native.constData(), &st) == 0;
        // A link that leads nowhere stands there: it is a file that cannot be opened.
        attempt.absent = (error == ENOENT || error == ENOTDIR) && !standing;
        // A socket cannot be opened at all; say what it is rather than "no such device".
        if (error == ENXIO && standing && S_ISSOCK(st.st_mode))
            return failed(notRegular(path));
        return failed(IoError(QStringLiteral("impossible d'ouvrir %1 (%2)").arg(path, qt_error_string(error))));
    }
    struct stat st {};
    if (::fstat(handle->fd, &st) != 0)
        return failed(notReadable(path, errno));
    if (S_ISDIR(st.st_mode))
        return failed(IoError(QStringLiteral("impossible de lire %1 : c'est un dossier").arg(path)));
    const bool regular = S_ISREG(st.st_mode);
    if (!regular && accept == Accept::RegularOnly)
        return failed(notRegular(path));
    if (!regular && ::fcntl(handle->fd, F_SETFL, ::fcntl(handle->fd, F_GETFL) & ~O_NONBLOCK) != 0)
        return failed(notReadable(path, errno));
    attempt.file = InputFile(path, std::move(handle), regular ? static_cast<qint64>(st.st_size) : -1);
    return attempt;
}

qsizetype InputFile::read(char *buffer, qsizetype max)
{
    qint64 want = max;
    if (m_size >= 0)
        want = std::min(want, m_size - m_read);
    else if (m_read > kStreamLimit)
        throw IoError(QStringLiteral("impossible de lire %1 : plus de %2 Mo sans fin de fichier")
                          .arg(m_path)
                          .arg(kStreamLimit / (qint64(1024) * 1024)));
    else
        want = std::min(want, kStreamLimit + 1 - m_read); // one byte past the bound tells an endless stream
    if (want <= 0)
        return 0;
    for (;;) {
        const ssize_t got = ::read(m_handle->fd, buffer, static_cast<size_t>(want));
        if (got >= 0) {
            m_read += got;
            return static_cast<qsizetype>(got);
        }
        if (errno != EINTR)
            throw notReadable(m_path, errno);
    }
}

qsizetype InputFile::readAt(qint64 offset, char *buffer, qsizetype max)
{
    const qint64 want = m_size >= 0 ? std::min<qint64>(max, m_size - offset) : max;
    if (want <= 0)
        return 0;
    for (;;) {
        const ssize_t got = ::pread(m_handle->fd, buffer, static_cast<size_t>(want), static_cast<off_t>(offset));
        if (got >= 0)
            return static_cast<qsizetype>(got);
        if (errno != EINTR)
            throw notReadable(m_path, errno);
    }
}

} // namespace tolvan::platform
