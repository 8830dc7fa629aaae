#include "platform/SafeFolder.h"

#include "platform/DrivePath.h"
#include "platform/FileName.h"
#include "platform/FileRef.h"

#include <QDir>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvan::platform {
namespace {

// The process umask, read once before any thread runs: umask() can only be read by setting it.
const mode_t g_umask = [] {
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}();

// Names travel as QString through the codec of FileName.h, so a name that is not UTF-8 is
// listed, removed and copied like any other.
QByteArray encoded(const QString &name) { return fileNameBytes(name); }

int fd(std::intptr_t handle) { return static_cast<int>(handle); }

// The mode a copy gets: permission bits only (no set-id, no sticky), less the umask.
mode_t copyMode(mode_t sourceMode) { return sourceMode & 0777 & ~g_umask; }

int openFolderAt(int parent, const QByteArray &name)
{
    return openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Why a component could not be opened as a folder: a link is ELOOP whatever the kernel said.
int folderOpenError(int parent, const QByteArray &name, int error)
{
    struct stat st {};
    if (fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return ELOOP;
        if (!S_ISDIR(st.st_mode))
            return ENOTDIR;
    }
    return error;
}

bool statAt(int parent, const QByteArray &name, struct stat &st)
{
    return fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Writes the data of in to out, leaving the holes of a sparse file as holes.
int copyData(int in, int out, off_t size)
{
    off_t pos = 0;
    bool rangeWorks = true;
    std::vector<char> buffer;
    while (pos < size) {
        off_t dataStart = lseek(in, pos, SEEK_DATA);
        if (dataStart < 0) {
            if (errno == ENXIO)
                break;       // only a hole is left
            dataStart = pos; // no hole support: copy everything
        }
        off_t dataEnd = lseek(in, dataStart, SEEK_HOLE);
        if (dataEnd < 0 || dataEnd > size)
            dataEnd = size;
        off_t inOff = dataStart;
        while (inOff < dataEnd) {
            const auto chunk = static_cast<size_t>(dataEnd - inOff);
            ssize_t n = -1;
            if (rangeWorks) {
                off_t outOff = inOff;
                n = copy_file_range(in, &inOff, out, &outOff, chunk, 0);
                if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                    rangeWorks = false;
                    continue;
                }
                if (n > 0)
                    continue; // inOff moved on by itself
            } else {
                if (buffer.empty())
                    buffer.resize(std::size_t{1} << 20);
                n = pread(in, buffer.data(), std::min(chunk, buffer.size()), inOff);
                if (n > 0) {
                    ssize_t written = 0;
                    while (written < n) {
                        const ssize_t w = pwrite(out, buffer.data() + written, static_cast<size_t>(n - written), inOff + written);
                        if (w < 0 && errno == EINTR)
                            continue;
                        if (w < 0)
                            return errno;
                        written += w;
                    }
                    inOff += n;
                    continue;
                }
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            dataEnd = inOff; // the source shrank while being copied
            size = inOff;
        }
        pos = dataEnd;
    }
    return ftruncate(out, size) == 0 ? 0 : errno; // a trailing hole
}

// Creates name in folder for writing, replacing a file or a link standing there.
int createReplacing(int folder, const QByteArray &name, int &out)
{
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    out = openat(folder, name.constData(), kFlags, 0600);
    if (out < 0 && errno == EEXIST) {
        struct stat st {};
        if (statAt(folder, name, st) && S_ISDIR(st.st_mode))
            return EISDIR;
        if (unlinkat(folder, name.constData(), 0) != 0 && errno != ENOENT)
            return errno;
        out = openat(folder, name.constData(), kFlags, 0600);
    }
    return out < 0 ? errno : 0;
}

int copyFile(int fromFolder, const QByteArray &name, int toFolder, const QByteArray &targetName)
{
    // Non-blocking so that a pipe is refused instead of waiting for a writer.
    const int in = openat(fromFolder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat st {};
    int error = fstat(in, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : ENOTSUP);
    int out = -1;
    if (error == 0)
        error = createReplacing(toFolder, targetName, out);
    if (error == 0)
        error = copyData(in, out, st.st_size);
    if (error == 0 && fchmod(out, copyMode(st.st_mode)) != 0)
        error = errno;
    close(in);
    if (out >= 0 && close(out) != 0 && error == 0)
        error = errno;
    return error;
}

int copyLink(int fromFolder, const QByteArray &name, int toFolder, const QByteArray &targetName)
{
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t n = readlinkat(fromFolder, name.constData(), target.data(), target.size() - 1);
    if (n < 0)
        return errno;
    target[static_cast<std::size_t>(n)] = '\0';
    if (symlinkat(target.data(), toFolder, targetName.constData()) == 0)
        return 0;
    if (errno != EEXIST)
        return errno;
    struct stat st {};
    if (statAt(toFolder, targetName, st) && S_ISDIR(st.st_mode))
        return EISDIR;
    if (unlinkat(toFolder, targetName.constData(), 0) != 0)
        return errno;
    return symlinkat(target.data(), toFolder, targetName.constData()) == 0 ? 0 : errno;
}

// A child folder opened for reading without following a link.
SafeFolder openChild(const SafeFolder &parent, const QString &name, int &error)
{
    SafeFolder child = parent.child(name);
    error = child.isOpen() ? 0 : child.error();
    return child;
}

} // namespace

void SafeFolder::closeHandle(std::intptr_t &handle)
{
    if (handle != kNoHandle)
        close(fd(handle));
    handle = kNoHandle;
}

SafeFolder SafeFolder::open(const QString &path)
{
    SafeFolder folder;
    folder.m_path = QDir::cleanPath(path);
    const QString root = QDir::cleanPath(driveRoot());
    QString base;
    QStringList components;
    if (folder.m_path == root) {
        base = root;
    } else if (folder.m_path.startsWith(root + QLatin1Char('/'))) {
        base = root;
        components = folder.m_path.mid(root.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    } else {
        const qsizetype slash = folder.m_path.lastIndexOf(QLatin1Char('/'));
        base = slash <= 0 ? QStringLiteral("/") : folder.m_path.left(slash);
        if (slash >= 0 && slash + 1 < folder.m_path.size())
            components.append(folder.m_path.mid(slash + 1));
    }
    // The base (the drive root, or the parent of a path outside it) is the operator's choice and
    // is opened as the system resolves it; nothing below it is reached through a link.
    int current = ::open(encoded(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QString reached = base;
    if (current < 0) {
        folder.m_error = errno;
        folder.m_failedAt = base;
        return folder;
    }
    for (const QString &component : components) {
        reached += QLatin1Char('/') + component;
        const QByteArray name = encoded(component);
        const int next = component == QStringLiteral("..") ? -1 : openFolderAt(current, name);
        if (next < 0) {
            folder.m_error = component == QStringLiteral("..") ? EINVAL : folderOpenError(current, name, errno);
            folder.m_failedAt = reached;
            close(current);
            return folder;
        }
        close(current);
        current = next;
    }
    folder.m_handle = current;
    return folder;
}

SafeFolder SafeFolder::child(const QString &name) const
{
    SafeFolder result;
    result.m_path = pathOf(name);
    if (!isOpen()) {
        result.m_error = m_error != 0 ? m_error : EBADF;
        result.m_failedAt = m_failedAt;
        return result;
    }
    const QByteArray n = encoded(name);
    const int opened = openFolderAt(fd(m_handle), n);
    if (opened < 0) {
        result.m_error = folderOpenError(fd(m_handle), n, errno);
        result.m_failedAt = result.m_path;
    } else {
        result.m_handle = opened;
    }
    return result;
}

SafeFolder::Kind SafeFolder::kindAndSize(const QString &name, std::int64_t &bytes) const
{
    bytes = 0;
    struct stat st {};
    if (!isOpen() || !statAt(fd(m_handle), encoded(name), st))
        return Kind::Missing;
    if (S_ISLNK(st.st_mode))
        return Kind::Link;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    if (!S_ISREG(st.st_mode))
        return Kind::Other;
    bytes = static_cast<std::int64_t>(st.st_size);
    return Kind::File;
}

QStringList SafeFolder::entries() const
{
    QStringList names;
    if (!isOpen())
        return names;
    // A new open of the folder itself, so each listing starts at its beginning.
    const int again = openat(fd(m_handle), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = again < 0 ? nullptr : fdopendir(again);
    if (dir == nullptr) {
        if (again >= 0)
            close(again);
        return names;
    }
    std::vector<QByteArray> raw;
    // Each listing has its own stream, which readdir only shares with this thread.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    while (const dirent *entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            raw.push_back(name);
    }
    closedir(dir);
    std::sort(raw.begin(), raw.end());
    names.reserve(static_cast<qsizetype>(raw.size()));
    for (const QByteArray &name : raw)
        names.append(fileNameFromBytes(name));
    return names;
}

std::optional<std::int64_t> SafeFolder::creationTime(const QString &name) const
{
    struct statx stx {};
    if (!isOpen() || statx(fd(m_handle), encoded(name).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME, &stx) != 0)
        return std::nullopt;
    if (stx.stx_mask & STATX_BTIME)
        return static_cast<std::int64_t>(stx.stx_btime.tv_sec);
    return static_cast<std::int64_t>(stx.stx_ctime.tv_sec);
}

int SafeFolder::makeFolder(const QString &name) const
{
    if (!isOpen())
        return m_error != 0 ? m_error : EBADF;
    const QByteArray n = encoded(name);
    if (mkdirat(fd(m_handle), n.constData(), 0777) == 0)
        return 0;
    const int error = errno;
    struct stat st {};
    if (error == EEXIST && statAt(fd(m_handle), n, st))
        return S_ISDIR(st.st_mode) ? 0 : (S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR);
    return error;
}

int SafeFolder::remove(const QString &name) const
{
    if (const int fault = injectedFault(QStringLiteral("remove"), pathOf(name)))
        return fault;
    if (!isOpen())
        return m_error != 0 ? m_error : EBADF;
    const QByteArray n = encoded(name);
    struct stat st {};
    if (!statAt(fd(m_handle), n, st))
        return errno;
    return unlinkat(fd(m_handle), n.constData(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0 ? 0 : errno;
}

int SafeFolder::copyTo(const QString &name, const SafeFolder &target, const QString &targetName) const
{
    if (!isOpen() || !target.isOpen())
        return EBADF;
    const QByteArray n = encoded(name);
    const QByteArray t = encoded(targetName);
    struct stat st {};
    if (!statAt(fd(m_handle), n, st))
        return errno;
    if (S_ISLNK(st.st_mode) || S_ISREG(st.st_mode)) {
        if (const int fault = injectedFault(QStringLiteral("copy"), pathOf(name)))
            return fault;
        return S_ISLNK(st.st_mode) ? copyLink(fd(m_handle), n, fd(target.m_handle), t)
                                   : copyFile(fd(m_handle), n, fd(target.m_handle), t);
    }
    if (!S_ISDIR(st.st_mode))
        return ENOTSUP;
    int error = target.makeFolder(targetName);
    if (error != 0)
        return error;
    const SafeFolder from = openChild(*this, name, error);
    if (error != 0)
        return error;
    const SafeFolder to = openChild(target, targetName, error);
    if (error != 0)
        return error;
    for (const QString &entry : from.entries())
        if (const int code = from.copyTo(entry, to, entry); code != 0)
            return code;
    return fchmod(fd(to.m_handle), copyMode(st.st_mode)) == 0 ? 0 : errno;
}

int SafeFolder::moveTo(const QString &name, const SafeFolder &target, const QString &targetName) const
{
    if (const int fault = injectedFault(QStringLiteral("move"), pathOf(name)))
        return fault;
    if (!isOpen() || !target.isOpen())
        return EBADF;
    const QByteArray n = encoded(name);
    const QByteArray t = encoded(targetName);
    if (renameat2(fd(m_handle), n.constData(), fd(target.m_handle), t.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: look first (only the maintenance runs write here,
    // one at a time per instance).
    struct stat st {};
    if (statAt(fd(target.m_handle), t, st))
        return EEXIST;
    return renameat(fd(m_handle), n.constData(), fd(target.m_handle), t.constData()) == 0 ? 0 : errno;
}

int SafeFolder::replaceFile(const QString &name, const QByteArray &bytes) const
{
    if (!isOpen())
        return m_error != 0 ? m_error : EBADF;
    const QByteArray temp = encoded(QLatin1Char('.') + name + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128));
    const int out = openat(fd(m_handle), temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0)
        return errno;
    int error = 0;
    for (qsizetype done = 0; done < bytes.size() && error == 0;) {
        const ssize_t n = write(out, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += n;
    }
    if (error == 0 && fsync(out) != 0)
        error = errno;
    if (close(out) != 0 && error == 0)
        error = errno;
    if (error == 0 && renameat(fd(m_handle), temp.constData(), fd(m_handle), encoded(name).constData()) != 0)
        error = errno;
    if (error != 0)
        unlinkat(fd(m_handle), temp.constData(), 0);
    return error;
}

SafeFolder::Lock SafeFolder::lock(const QString &name, int &error, QString &holder) const
{
    Lock result;
    error = 0;
    if (!isOpen()) {
        error = m_error != 0 ? m_error : EBADF;
        return result;
    }
    const QByteArray n = encoded(name);
    // The file is left in place when the lock goes: removing it would let a second run lock a
    // new file while a third still holds the old one.
    const int file = openat(fd(m_handle), n.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (file < 0) {
        error = folderOpenError(fd(m_handle), n, errno);
        return result;
    }
    struct stat st {};
    if (fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = ENOTSUP;
        close(file);
        return result;
    }
    // A file with a second name is someone else's file linked here (a hard link, which O_NOFOLLOW
    // does not see): the process id written below would overwrite it.
    if (st.st_nlink != 1) {
        error = EMLINK;
        close(file);
        return result;
    }
    if (flock(file, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? EWOULDBLOCK : errno;
        char text[32] = {};
        const ssize_t got = pread(file, text, sizeof text - 1, 0);
        holder = got > 0 ? QString::fromLatin1(text, got).trimmed() : QString();
        close(file);
        return result;
    }
    const QByteArray pid = QByteArray::number(static_cast<qint64>(getpid())) + '\n';
    if (ftruncate(file, 0) != 0 || pwrite(file, pid.constData(), static_cast<size_t>(pid.size()), 0) != pid.size()) {
        error = errno;
        close(file);
        return result;
    }
    result.m_handle = file;
    result.m_path = pathOf(name);
    return result;
}

bool SafeFolder::isLocked(const QString &name, QString &holder) const
{
    if (!isOpen())
        return false;
    const int file = openat(fd(m_handle), encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (file < 0)
        return false;
    bool locked = false;
    struct stat st {};
    if (fstat(file, &st) == 0 && S_ISREG(st.st_mode)) {
        // A shared lock is granted unless someone holds the exclusive one; given back at once.
        locked = flock(file, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        char text[32] = {};
        const ssize_t got = pread(file, text, sizeof text - 1, 0);
        holder = got > 0 ? QString::fromLatin1(text, got).trimmed() : QString();
    }
    close(file); // also gives back the shared lock
    return locked;
}

} // namespace tolvan::platform
