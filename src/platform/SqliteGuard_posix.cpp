#include "platform/SqliteGuard.h"

#include <QFile>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan::platform {
namespace {

using OpenCall = int (*)(const char *, int, int);
OpenCall g_open = nullptr; // the open call of the system layer before the guard

// The system layer's open call. Outside a guarded open, as it was. Inside: without following a
// link and without waiting (a named pipe with no writer would hold a reader for ever), then
// fstat on the descriptor: anything but a regular file with one name is closed unread and
// unwritten, and the open fails.
int guardedOpen(const char *path, int flags, int mode)
{
    // SQLite itself fills the standard descriptors with /dev/null when they are closed.
    if (!detail::guarding() || std::strcmp(path, "/dev/null") == 0)
        return g_open(path, flags, mode);
    const int fd = g_open(path, flags | O_NOFOLLOW | O_NONBLOCK, mode);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            detail::refuse(QFile::decodeName(path), FileRefusal::Reason::Link);
        errno = error;
        return fd;
    }
    struct stat st {};
    std::optional<FileRefusal::Reason> refused;
    int error = 0;
    const bool looked = ::fstat(fd, &st) == 0;
    if (looked && !S_ISREG(st.st_mode))
        refused = FileRefusal::Reason::NotRegular;
    else if (looked && st.st_nlink > 1)
        refused = FileRefusal::Reason::SeveralNames;
    else if (!looked || ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0))
        error = errno;
    if (!refused && error == 0)
        return fd;
    ::close(fd);
    if (refused) {
        detail::refuse(QFile::decodeName(path), *refused);
        // Neither EISDIR nor EACCES, which SQLite reads as other cases.
        error = *refused == FileRefusal::Reason::SeveralNames ? EMLINK : EPERM;
    }
    errno = error;
    return -1;
}

} // namespace

namespace detail {
bool installOpenGuard(sqlite3_vfs *system)
{
    if (system->iVersion < 3 || !system->xGetSystemCall || !system->xSetSystemCall)
        return false;
    g_open = reinterpret_cast<OpenCall>(system->xGetSystemCall(system, "open"));
    return g_open && system->xSetSystemCall(system, "open", reinterpret_cast<sqlite3_syscall_ptr>(&guardedOpen)) == SQLITE_OK;
}
} // namespace detail

NewFile NewFile::create(const QString &path, int &error)
{
    NewFile file;
    const QByteArray native = QFile::encodeName(path);
    int fd = -1;
    do
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    error = fd < 0 ? errno : 0;
    file.m_handle = fd;
    return file;
}

int NewFile::sync() const
{
    if (!isOpen())
        return EBADF;
    return ::fsync(static_cast<int>(m_handle)) == 0 ? 0 : errno;
}

bool NewFile::isAt(const QString &path) const
{
    struct stat mine {};
    struct stat there {};
    return isOpen() && ::fstat(static_cast<int>(m_handle), &mine) == 0
           && ::lstat(QFile::encodeName(path).constData(), &there) == 0 && S_ISREG(there.st_mode) && mine.st_dev == there.st_dev
           && mine.st_ino == there.st_ino;
}

void NewFile::close()
{
    if (isOpen())
        ::close(static_cast<int>(m_handle));
    m_handle = kNoHandle;
}

bool isMissingFileError(int systemError) { return systemError == ENOENT || systemError == ENOTDIR; }

int syncFolder(const QString &path)
{
    int fd = -1;
    do
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace tolvan::platform
