#include "platform/SafeFolder.h"

#include "platform/DrivePath.h"
#include "platform/FileName.h"
#include "platform/FileRef.h"
#include "platform/SafeFolderWalk.h"

#include <QDir>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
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

// A new folder (an existing real folder is no error).
int makeFolderAt(int parent, const QByteArray &name)
{
    if (mkdirat(parent, name.constData(), 0777) == 0)
        return 0;
    const int error = errno;
    struct stat st {};
    if (error == EEXIST && statAt(parent, name, st))
        return S_ISDIR(st.st_mode) ? 0 : (S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR);
    return error;
}

struct DirEntry {
    QByteArray name;
    unsigned char type; // DT_DIR, DT_REG, ...; DT_UNKNOWN where the file system does not say
};

SafeFolder::Kind kindOfMode(mode_t mode)
{
    if (S_ISLNK(mode))
        return SafeFolder::Kind::Link;
    if (S_ISDIR(mode))
        return SafeFolder::Kind::Folder;
    return S_ISREG(mode) ? SafeFolder::Kind::File : SafeFolder::Kind::Other;
}

// The kind a listing tells (DT_UNKNOWN: it tells none, and Missing stands for it until looked at).
SafeFolder::Kind kindOfType(unsigned char type)
{
    switch (type) {
    case DT_UNKNOWN:
        return SafeFolder::Kind::Missing;
    case DT_DIR:
        return SafeFolder::Kind::Folder;
    case DT_REG:
        return SafeFolder::Kind::File;
    case DT_LNK:
        return SafeFolder::Kind::Link;
    default:
        return SafeFolder::Kind::Other;
    }
}

// The entries of the folder open at folder, sorted by their bytes. 0 or the error that cut the
// listing short (EMFILE included: an unreadable folder is never taken for an empty one).
int listFolder(int folder, std::vector<DirEntry> &entries)
{
    entries.clear();
    const int copy = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return errno;
    DIR *dir = fdopendir(copy);
    if (dir == nullptr) {
        const int error = errno;
        close(copy);
        return error;
    }
    rewinddir(dir); // the copy shares its position with the descriptor
    int error = 0;
    for (;;) {
        errno = 0;
        // Each listing has its own stream, which readdir only shares with this thread.
        // NOLINTNEXTLINE(concurrency-mt-unsafe)
        const dirent *entry = readdir(dir);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            entries.push_back({name, entry->d_type});
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const DirEntry &a, const DirEntry &b) { return a.name < b.name; });
    return error;
}

// The folders a tree walk has gone down through, from the folder it started in (held by its
// SafeFolder, never closed here). Only the deepest kOpenLevels keep their descriptor, whatever
// the depth; a folder whose descriptor was closed is opened again on the way back up, from its
// subfolder through "..", and must be the very folder left (same device and inode) or the walk
// stops with ESTALE: a folder moved meanwhile never leads the walk anywhere else.
class FolderWalk {
public:
    FolderWalk(int base, QString basePath) : m_base(base), m_path(std::move(basePath)) {}
    ~FolderWalk()
    {
        for (const Level &level : m_levels)
            if (level.fd >= 0)
                close(level.fd);
    }
    FolderWalk(const FolderWalk &) = delete;
    FolderWalk &operator=(const FolderWalk &) = delete;
    FolderWalk(FolderWalk &&) = delete;
    FolderWalk &operator=(FolderWalk &&) = delete;

    [[nodiscard]] int current() const { return m_levels.empty() ? m_base : m_levels.back().fd; }
    [[nodiscard]] mode_t mode() const { return m_levels.back().mode; }
    // The name of the current folder in its parent, and the path of an entry of it (for the
    // fault hook).
    [[nodiscard]] const QByteArray &name() const { return m_levels.back().name; }
    [[nodiscard]] const QString &path() const { return m_path; }
    [[nodiscard]] QString pathOf(const QByteArray &entry) const { return m_path + QLatin1Char('/') + fileNameFromBytes(entry); }

    // Goes down into the subfolder name of the current folder, never through a link (ELOOP).
    [[nodiscard]] int enter(const QByteArray &name)
    {
        const int parent = current();
        const int opened = openFolderAt(parent, name);
        if (opened < 0)
            return folderOpenError(parent, name, errno);
        struct stat st {};
        if (fstat(opened, &st) != 0) {
            const int error = errno;
            close(opened);
            return error;
        }
        m_levels.push_back({opened, st.st_dev, st.st_ino, st.st_mode, name, m_path.size()});
        m_path += QLatin1Char('/') + fileNameFromBytes(name);
        if (m_levels.size() - m_firstOpen > kOpenLevels) {
            close(m_levels[m_firstOpen].fd);
            m_levels[m_firstOpen].fd = -1;
            ++m_firstOpen;
        }
        return 0;
    }

    // Goes back up to the parent of the current folder. After an error the walk is over.
    [[nodiscard]] int leave()
    {
        const Level &top = m_levels.back();
        int error = 0;
        if (m_levels.size() >= 2 && m_firstOpen == m_levels.size() - 1) {
            Level &parent = m_levels[m_levels.size() - 2];
            const int opened = openat(top.fd, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat st {};
            if (opened < 0 || fstat(opened, &st) != 0)
                error = errno;
            else if (st.st_dev != parent.dev || st.st_ino != parent.ino)
                error = ESTALE;
            if (error == 0) {
                parent.fd = opened;
                --m_firstOpen;
            } else if (opened >= 0) {
                close(opened);
            }
        }
        close(top.fd);
        m_path.truncate(top.parentPathLength);
        m_levels.pop_back();
        m_firstOpen = std::min(m_firstOpen, m_levels.size());
        return error;
    }

private:
    // 16 descriptors per walk: a copy walks two trees, and several workers may walk at once.
    static constexpr std::size_t kOpenLevels = 16;
    struct Level {
        int fd; // -1 once closed
        dev_t dev;
        ino_t ino;
        mode_t mode;
        QByteArray name;
        qsizetype parentPathLength;
    };
    int m_base;
    QString m_path;
    std::vector<Level> m_levels;
    std::size_t m_firstOpen = 0; // the levels from here to the deepest hold their descriptor
};

// What one system call of a copy moves at most: a large file is copied in blocks, and the copy
// can be stopped between them.
constexpr off_t kCopyBlock = off_t{8} << 20;

bool stopAsked(const SafeFolder::StopCheck &stop) { return stop && stop(); }

// Writes the data of in to out, leaving the holes of a sparse file as holes; ECANCELED when stop
// says so between two blocks.
int copyData(int in, int out, off_t size, const SafeFolder::StopCheck &stop)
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
            if (stopAsked(stop))
                return ECANCELED;
            const auto chunk = static_cast<size_t>(std::min(dataEnd - inOff, kCopyBlock));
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

int copyFile(int fromFolder, const QByteArray &name, int toFolder, const QByteArray &targetName,
             const SafeFolder::StopCheck &stop)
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
        error = copyData(in, out, st.st_size, stop);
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

} // namespace

void SafeFolder::closeHandle(std::intptr_t &handle)
{
    if (handle != kNoHandle)
        close(fd(handle));
    handle = kNoHandle;
}

Qt::CaseSensitivity SafeFolder::driveCase() { return Qt::CaseSensitive; }

SafeFolder SafeFolder::open(const QString &path)
{
    SafeFolder folder;
    folder.m_path = QDir::cleanPath(path);
    const auto [base, components] = startOf(folder.m_path, QDir::cleanPath(driveRoot()), driveCase());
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

SafeFolder SafeFolder::openResolved(const QString &path)
{
    // realpath works on the name's bytes: a folder whose name is not UTF-8 is found like any other.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(encoded(path).constData(), nullptr), &std::free);
    if (!resolved) {
        SafeFolder folder;
        folder.m_error = errno;
        folder.m_path = QDir::cleanPath(path);
        folder.m_failedAt = folder.m_path;
        return folder;
    }
    return open(fileNameFromBytes(QByteArray(resolved.get())));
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
    const Kind k = kindOfMode(st.st_mode);
    if (k == Kind::File)
        bytes = static_cast<std::int64_t>(st.st_size);
    return k;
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
    return makeFolderAt(fd(m_handle), encoded(name));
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

int SafeFolder::copyTo(const QString &name, const SafeFolder &target, const QString &targetName, const StopCheck &stop) const
{
    if (!isOpen() || !target.isOpen())
        return EBADF;
    if (stopAsked(stop))
        return ECANCELED;
    const QByteArray n = encoded(name);
    const QByteArray t = encoded(targetName);
    struct stat st {};
    if (!statAt(fd(m_handle), n, st))
        return errno;
    if (S_ISLNK(st.st_mode) || S_ISREG(st.st_mode)) {
        if (const int fault = injectedFault(QStringLiteral("copy"), pathOf(name)))
            return fault;
        return S_ISLNK(st.st_mode) ? copyLink(fd(m_handle), n, fd(target.m_handle), t)
                                   : copyFile(fd(m_handle), n, fd(target.m_handle), t, stop);
    }
    if (!S_ISDIR(st.st_mode))
        return ENOTSUP;
    if (const int error = makeFolderAt(fd(target.m_handle), t); error != 0)
        return error;
    // Both trees are walked in step, a folder's entries in listing order, depth first; a folder
    // of the copy gets its mode once everything is in it (a read-only folder stays writable
    // until then).
    FolderWalk from(fd(m_handle), m_path);
    FolderWalk to(fd(target.m_handle), target.m_path);
    std::vector<std::pair<std::vector<DirEntry>, std::size_t>> levels; // entries, next one
    const auto enter = [&](const QByteArray &source, const QByteArray &copy) {
        int error = from.enter(source);
        if (error == 0)
            error = to.enter(copy);
        if (error == 0) {
            levels.emplace_back();
            error = listFolder(from.current(), levels.back().first);
        }
        return error;
    };
    if (const int error = enter(n, t); error != 0)
        return error;
    while (!levels.empty()) {
        auto &[entries, next] = levels.back();
        if (next < entries.size()) {
            if (stopAsked(stop))
                return ECANCELED;
            const DirEntry entry = entries[next++];
            unsigned char type = entry.type;
            struct stat entrySt {};
            if (type == DT_UNKNOWN) {
                if (!statAt(from.current(), entry.name, entrySt))
                    return errno;
                type = S_ISDIR(entrySt.st_mode)
                           ? DT_DIR
                           : (S_ISLNK(entrySt.st_mode) ? DT_LNK : (S_ISREG(entrySt.st_mode) ? DT_REG : DT_UNKNOWN));
            }
            int error = ENOTSUP;
            if (type == DT_DIR) {
                error = makeFolderAt(to.current(), entry.name);
                if (error == 0)
                    error = enter(entry.name, entry.name);
            } else if (type == DT_REG || type == DT_LNK) {
                error = injectedFault(QStringLiteral("copy"), from.pathOf(entry.name));
                if (error == 0)
                    error = type == DT_LNK ? copyLink(from.current(), entry.name, to.current(), entry.name)
                                           : copyFile(from.current(), entry.name, to.current(), entry.name, stop);
            }
            if (error != 0)
                return error;
            continue;
        }
        if (fchmod(to.current(), copyMode(from.mode())) != 0)
            return errno;
        levels.pop_back();
        if (const int error = from.leave(); error != 0)
            return error;
        if (const int error = to.leave(); error != 0)
            return error;
    }
    return 0;
}

// The walk of the tree operations: a FolderWalk from the SafeFolder's own descriptor.
struct SafeFolder::Walk::State : FolderWalk {
    using FolderWalk::FolderWalk;
};

SafeFolder::Walk::Walk(const SafeFolder &base) : m_state(std::make_unique<State>(fd(base.m_handle), base.m_path)) {}

SafeFolder::Walk::~Walk() = default;

int SafeFolder::Walk::enter(const QString &name) { return m_state->enter(encoded(name)); }

int SafeFolder::Walk::leave() { return m_state->leave(); }

QString SafeFolder::Walk::name() const { return fileNameFromBytes(m_state->name()); }

QString SafeFolder::Walk::path() const { return m_state->path(); }

QString SafeFolder::Walk::pathOf(const QString &entry) const { return m_state->pathOf(encoded(entry)); }

int SafeFolder::Walk::systemList(std::vector<Entry> &entries, bool sizes) const
{
    std::vector<DirEntry> listed;
    const int error = listFolder(m_state->current(), listed);
    entries.reserve(listed.size());
    for (const DirEntry &e : listed) {
        Entry entry{fileNameFromBytes(e.name), kindOfType(e.type), 0, 0};
        // The listing tells the kind on most file systems; a file's size, or a kind it does not
        // tell, is looked at without following the entry.
        struct stat st {};
        if (e.type == DT_UNKNOWN || (sizes && e.type == DT_REG)) {
            if (statAt(m_state->current(), e.name, st)) {
                entry.kind = kindOfMode(st.st_mode);
                if (entry.kind == Kind::File)
                    entry.bytes = static_cast<std::int64_t>(st.st_size);
            } else {
                entry.kind = Kind::Missing;
                entry.error = errno;
            }
        }
        entries.push_back(std::move(entry));
    }
    return error;
}

int SafeFolder::Walk::systemRemove(const QString &name, bool folder) const
{
    return unlinkat(m_state->current(), encoded(name).constData(), folder ? AT_REMOVEDIR : 0) == 0 ? 0 : errno;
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

int SafeFolder::removeUnheldLock(const QString &name, QString &holder) const
{
    if (!isOpen())
        return m_error != 0 ? m_error : EBADF;
    const QByteArray n = encoded(name);
    const int file = openat(fd(m_handle), n.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (file < 0)
        return errno == ENOENT ? 0 : folderOpenError(fd(m_handle), n, errno);
    struct stat st {};
    struct stat now {};
    int error = 0;
    if (fstat(file, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = ENOTSUP;
    } else if (st.st_nlink != 1) {
        error = EMLINK; // someone else's file linked here
    } else if (flock(file, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        char text[32] = {};
        const ssize_t got = pread(file, text, sizeof text - 1, 0);
        holder = got > 0 ? QString::fromLatin1(text, got).trimmed() : QString();
    } else if (!statAt(fd(m_handle), n, now) || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        error = ESTALE; // the name was given to something else meanwhile: left to its owner
    } else {
        error = unlinkat(fd(m_handle), n.constData(), 0) == 0 ? 0 : errno;
    }
    close(file); // also gives back the lock
    return error;
}

} // namespace tolvan::platform
