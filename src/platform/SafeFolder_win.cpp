#include "platform/SafeFolder.h"

#include "platform/DrivePath.h"
#include "platform/FileRef.h"
#include "platform/SafeFolderWalk.h"
#include "platform/WidePath.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>
#include <windows.h>

// Windows has no directory descriptors to walk a path with; each folder of the path is instead
// opened with FILE_FLAG_OPEN_REPARSE_POINT and kept open without FILE_SHARE_DELETE while the
// SafeFolder lives, so that nobody can rename it or put a junction in its place meanwhile. The
// operations then act on names below a folder whose handle is held.

namespace tolvan::platform {
namespace {

int errnoFor(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    default:
        return EIO;
    }
}

HANDLE asHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Attributes of an entry itself (a reparse point is not followed).
bool attributes(const QString &path, DWORD &attrs)
{
    attrs = GetFileAttributesW(widePath(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES;
}

// The kind of the entry at path, and a file's size (0 for anything else), without following it;
// Missing when it cannot be looked at, error telling why.
SafeFolder::Kind kindAt(const QString &path, std::int64_t &bytes, int &error)
{
    bytes = 0;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(widePath(path).c_str(), GetFileExInfoStandard, &data)) {
        error = errnoFor(GetLastError());
        return SafeFolder::Kind::Missing;
    }
    error = 0;
    const DWORD attrs = data.dwFileAttributes;
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
        return SafeFolder::Kind::Link;
    if (attrs & FILE_ATTRIBUTE_DIRECTORY)
        return SafeFolder::Kind::Folder;
    if (attrs & FILE_ATTRIBUTE_DEVICE)
        return SafeFolder::Kind::Other;
    bytes = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return SafeFolder::Kind::File;
}

// Marks the entry the handle (opened with DELETE) was opened on for deletion: exactly the entry
// examined goes, once the handle closes.
int deleteOnClose(HANDLE h)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) ? 0 : errnoFor(GetLastError());
}

// A link or junction, removed through a handle on the link itself. A system that follows the
// link all the same (Wine opens what a Unix link leads to, and its RemoveDirectoryW removes an
// empty folder there) gives a handle that is no reparse point: refused, as the removal would
// reach the target.
int removeLinkAt(const QString &path)
{
    HANDLE h = CreateFileW(widePath(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return errnoFor(GetLastError());
    int error = 0;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        error = errnoFor(GetLastError());
    } else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        error = ELOOP;
    } else {
        error = deleteOnClose(h);
    }
    CloseHandle(h);
    return error;
}

// A file, a link or an empty folder. A directory junction or link is removed as the link
// itself, never its target's content.
int removeAt(const QString &path)
{
    DWORD attrs = 0;
    if (!attributes(path, attrs))
        return errnoFor(GetLastError());
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
        return removeLinkAt(path);
    const BOOL ok
        = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(widePath(path).c_str()) : DeleteFileW(widePath(path).c_str());
    return ok ? 0 : errnoFor(GetLastError());
}

// Opens a folder for listing, refusing a reparse point; held without FILE_SHARE_DELETE.
std::intptr_t openFolder(const QString &path, int &error)
{
    DWORD attrs = 0;
    if (!attributes(path, attrs)) {
        error = errnoFor(GetLastError());
        return -1;
    }
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
        error = ELOOP;
        return -1;
    }
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        error = ENOTDIR;
        return -1;
    }
    HANDLE h = CreateFileW(widePath(path).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = errnoFor(GetLastError());
        return -1;
    }
    error = 0;
    return reinterpret_cast<std::intptr_t>(h);
}

// The names in the folder, sorted by their UTF-8 bytes; error tells when the listing failed or
// was cut short (an unreadable folder is never taken for an empty one).
QStringList listNames(const QString &folder, int &error)
{
    QStringList names;
    error = 0;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(widePath(folder + QStringLiteral("/*")).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_NO_MORE_FILES)
            error = errnoFor(code);
        return names;
    }
    do {
        const QString name = QString::fromWCharArray(data.cFileName);
        if (name != QStringLiteral(".") && name != QStringLiteral(".."))
            names.append(name);
    } while (FindNextFileW(find, &data));
    if (const DWORD code = GetLastError(); code != ERROR_NO_MORE_FILES)
        error = errnoFor(code);
    FindClose(find);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    return names;
}

} // namespace

void SafeFolder::closeHandle(std::intptr_t &handle)
{
    if (handle != kNoHandle)
        CloseHandle(asHandle(handle));
    handle = kNoHandle;
}

Qt::CaseSensitivity SafeFolder::driveCase() { return Qt::CaseInsensitive; }

SafeFolder SafeFolder::open(const QString &path)
{
    SafeFolder folder;
    folder.m_path = QDir::cleanPath(path);
    const Start start = startOf(folder.m_path, QDir::cleanPath(driveRoot()), driveCase());
    QString reached = start.base;
    const QStringList &components = start.names;
    // Every folder of the way stays open (and so in place) until the last one is open.
    std::vector<std::intptr_t> held;
    int error = 0;
    DWORD attrs = 0;
    if (!attributes(reached, attrs))
        error = errnoFor(GetLastError());
    for (const QString &component : components) {
        if (error != 0)
            break;
        if (!reached.endsWith(QLatin1Char('/')))
            reached += QLatin1Char('/');
        reached += component;
        const std::intptr_t h = component == QStringLiteral("..") ? -1 : openFolder(reached, error);
        if (component == QStringLiteral(".."))
            error = EINVAL;
        if (h != -1)
            held.push_back(h);
    }
    if (error == 0 && components.isEmpty()) {
        // The base itself is the folder asked for.
        const std::intptr_t h = openFolder(reached, error);
        if (h != -1)
            held.push_back(h);
    }
    if (error != 0 || held.empty()) {
        folder.m_error = error != 0 ? error : ENOENT;
        folder.m_failedAt = reached;
        for (std::intptr_t &h : held)
            closeHandle(h);
        return folder;
    }
    folder.m_handle = held.back();
    held.pop_back();
    for (std::intptr_t &h : held)
        closeHandle(h);
    return folder;
}

SafeFolder SafeFolder::openResolved(const QString &path)
{
    // Names are UTF-16 here, so the resolved path names any folder; where nothing can be
    // resolved, the open of the path itself tells why.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return open(resolved.isEmpty() ? path : resolved);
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
    result.m_handle = openFolder(result.m_path, result.m_error);
    if (!result.isOpen())
        result.m_failedAt = result.m_path;
    return result;
}

SafeFolder::Kind SafeFolder::kindAndSize(const QString &name, std::int64_t &bytes) const
{
    int error = 0;
    bytes = 0; // when not open
    return isOpen() ? kindAt(pathOf(name), bytes, error) : Kind::Missing;
}

QStringList SafeFolder::entries() const
{
    int error = 0;
    return isOpen() ? listNames(m_path, error) : QStringList();
}

std::optional<std::int64_t> SafeFolder::creationTime(const QString &name) const
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!isOpen() || !GetFileAttributesExW(widePath(pathOf(name)).c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    ULARGE_INTEGER t;
    t.LowPart = data.ftCreationTime.dwLowDateTime;
    t.HighPart = data.ftCreationTime.dwHighDateTime;
    return static_cast<std::int64_t>(t.QuadPart / 10000000ULL) - 11644473600LL;
}

int SafeFolder::makeFolder(const QString &name) const
{
    if (!isOpen())
        return m_error != 0 ? m_error : EBADF;
    if (CreateDirectoryW(widePath(pathOf(name)).c_str(), nullptr))
        return 0;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
        const Kind k = kind(name);
        return k == Kind::Folder ? 0 : (k == Kind::Link ? ELOOP : ENOTDIR);
    }
    return errnoFor(error);
}

int SafeFolder::remove(const QString &name) const
{
    if (const int fault = injectedFault(QStringLiteral("remove"), pathOf(name)))
        return fault;
    if (!isOpen())
        return m_error != 0 ? m_error : EBADF;
    return removeAt(pathOf(name));
}

namespace {

// Called by CopyFileExW between the chunks of a file: a stop asked cancels the copy, and the
// system removes the part of the file already written.
DWORD CALLBACK copyProgress(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD, HANDLE, HANDLE, LPVOID data)
{
    const auto *stop = static_cast<const SafeFolder::StopCheck *>(data);
    return (*stop)() ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
}

} // namespace

int SafeFolder::copyTo(const QString &name, const SafeFolder &target, const QString &targetName, const StopCheck &stop) const
{
    if (!isOpen() || !target.isOpen())
        return EBADF;
    if (stop && stop())
        return ECANCELED;
    const Kind k = kind(name);
    if (k == Kind::Missing)
        return ENOENT;
    if (k == Kind::Other)
        return ENOTSUP;
    if (k == Kind::File || k == Kind::Link) {
        if (const int fault = injectedFault(QStringLiteral("copy"), pathOf(name)))
            return fault;
        if (target.kind(targetName) == Kind::Link)
            static_cast<void>(target.remove(targetName)); // replaced, never written through
        // COPY_FILE_COPY_SYMLINK copies a link as a link.
        const DWORD flags = k == Kind::Link ? COPY_FILE_COPY_SYMLINK : 0;
        const LPPROGRESS_ROUTINE progress = stop ? copyProgress : nullptr;
        auto *data = const_cast<StopCheck *>(&stop); // only read, by copyProgress
        if (!CopyFileExW(widePath(pathOf(name)).c_str(), widePath(target.pathOf(targetName)).c_str(), progress, data, nullptr,
                         flags)) {
            const DWORD error = GetLastError();
            return error == ERROR_REQUEST_ABORTED ? ECANCELED : errnoFor(error);
        }
        return 0;
    }
    if (const int error = target.makeFolder(targetName); error != 0)
        return error;
    // Both trees are walked in step by a loop, whatever their depth; every folder of the way down
    // stays open, so that none of them can be renamed or replaced by a junction meanwhile.
    struct Level {
        SafeFolder from;
        SafeFolder to;
        QStringList entries;
        qsizetype next = 0;
    };
    std::vector<Level> levels;
    const auto enter
        = [&levels](const SafeFolder &fromParent, const QString &fromName, const SafeFolder &toParent, const QString &toName) {
              Level level{fromParent.child(fromName), toParent.child(toName), {}, 0};
              if (!level.from.isOpen())
                  return level.from.error();
              if (!level.to.isOpen())
                  return level.to.error();
              int error = 0;
              level.entries = listNames(level.from.path(), error);
              levels.push_back(std::move(level));
              return error;
          };
    if (const int error = enter(*this, name, target, targetName); error != 0)
        return error;
    while (!levels.empty()) {
        const std::size_t top = levels.size() - 1;
        if (levels[top].next == levels[top].entries.size()) {
            levels.pop_back();
            continue;
        }
        if (stop && stop())
            return ECANCELED;
        const QString entry = levels[top].entries.at(levels[top].next++);
        const Kind entryKind = levels[top].from.kind(entry);
        int error = 0;
        if (entryKind == Kind::Folder) {
            error = levels[top].to.makeFolder(entry);
            if (error == 0)
                error = enter(levels[top].from, entry, levels[top].to, entry);
        } else if (entryKind != Kind::Missing) {
            error = levels[top].from.copyTo(entry, levels[top].to, entry, stop); // a file or link: no walk
        }
        if (error != 0)
            return error;
    }
    return 0;
}

// The walk of the tree operations: every folder of the way down stays open (so in place, since
// it is held without FILE_SHARE_DELETE) until the walk comes back up from it, and is closed
// before its removal: Windows keeps a folder that is held open.
struct SafeFolder::Walk::State {
    const SafeFolder &base;
    std::vector<SafeFolder> folders;
    std::vector<QString> names;
    [[nodiscard]] const SafeFolder &current() const { return folders.empty() ? base : folders.back(); }
};

SafeFolder::Walk::Walk(const SafeFolder &base) : m_state(std::make_unique<State>(State{base, {}, {}})) {}

SafeFolder::Walk::~Walk() = default;

int SafeFolder::Walk::enter(const QString &name)
{
    SafeFolder opened = m_state->current().child(name);
    if (!opened.isOpen())
        return opened.error();
    m_state->folders.push_back(std::move(opened));
    m_state->names.push_back(name);
    return 0;
}

int SafeFolder::Walk::leave()
{
    m_state->folders.pop_back();
    m_state->names.pop_back();
    return 0;
}

QString SafeFolder::Walk::name() const { return m_state->names.back(); }

QString SafeFolder::Walk::path() const { return m_state->current().path(); }

QString SafeFolder::Walk::pathOf(const QString &entry) const { return m_state->current().pathOf(entry); }

int SafeFolder::Walk::systemList(std::vector<Entry> &entries, bool) const
{
    int error = 0;
    const QStringList names = listNames(path(), error);
    entries.reserve(static_cast<std::size_t>(names.size()));
    for (const QString &name : names) {
        Entry entry{name, Kind::Missing, 0, 0};
        entry.kind = kindAt(pathOf(name), entry.bytes, entry.error);
        entries.push_back(std::move(entry));
    }
    return error;
}

int SafeFolder::Walk::systemRemove(const QString &name, bool) const { return removeAt(pathOf(name)); }

int SafeFolder::moveTo(const QString &name, const SafeFolder &target, const QString &targetName) const
{
    if (const int fault = injectedFault(QStringLiteral("move"), pathOf(name)))
        return fault;
    if (!isOpen() || !target.isOpen())
        return EBADF;
    // Without MOVEFILE_REPLACE_EXISTING an entry standing at the target name is never replaced.
    if (!MoveFileExW(widePath(pathOf(name)).c_str(), widePath(target.pathOf(targetName)).c_str(), 0))
        return errnoFor(GetLastError());
    return 0;
}

int SafeFolder::replaceFile(const QString &name, const QByteArray &bytes) const
{
    if (!isOpen())
        return m_error != 0 ? m_error : EBADF;
    const QString temp = pathOf(QLatin1Char('.') + name + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128));
    HANDLE out = CreateFileW(widePath(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return errnoFor(GetLastError());
    DWORD written = 0;
    int error = 0;
    if (!WriteFile(out, bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr)
        || written != static_cast<DWORD>(bytes.size()) || !FlushFileBuffers(out))
        error = errnoFor(GetLastError());
    CloseHandle(out);
    // Renaming over a link replaces the link itself.
    if (error == 0
        && !MoveFileExW(widePath(temp).c_str(), widePath(pathOf(name)).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = errnoFor(GetLastError());
    if (error != 0)
        DeleteFileW(widePath(temp).c_str());
    return error;
}

// The lock is the file opened without sharing for writing: the system closes it with the process.
SafeFolder::Lock SafeFolder::lock(const QString &name, int &error, QString &holder) const
{
    Lock result;
    error = 0;
    if (!isOpen()) {
        error = m_error != 0 ? m_error : EBADF;
        return result;
    }
    if (kind(name) == Kind::Link) {
        error = ELOOP;
        return result;
    }
    const QString path = pathOf(name);
    HANDLE h = CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        error = code == ERROR_SHARING_VIOLATION ? EWOULDBLOCK : errnoFor(code);
        QFile file(path);
        if (error == EWOULDBLOCK && file.open(QIODevice::ReadOnly))
            holder = QString::fromLatin1(file.read(31)).trimmed();
        return result;
    }
    // A file with a second name is someone else's file linked here (a hard link, which is no
    // reparse point): the process id written below would overwrite it.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info) || info.nNumberOfLinks != 1) {
        CloseHandle(h);
        error = EMLINK;
        return result;
    }
    const QByteArray pid = QByteArray::number(static_cast<qint64>(GetCurrentProcessId())) + '\n';
    DWORD written = 0;
    SetEndOfFile(h);
    WriteFile(h, pid.constData(), static_cast<DWORD>(pid.size()), &written, nullptr);
    result.m_handle = reinterpret_cast<std::intptr_t>(h);
    result.m_path = path;
    return result;
}

bool SafeFolder::isLocked(const QString &name, QString &holder) const
{
    if (!isOpen() || kind(name) != Kind::File)
        return false;
    QFile file(pathOf(name));
    if (file.open(QIODevice::ReadOnly))
        holder = QString::fromLatin1(file.read(31)).trimmed();
    HANDLE h = CreateFileW(widePath(pathOf(name)).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(h);
    return false;
}

// Opened without sharing for writing or deletion: a lock held by another process (its handle open
// for writing) is a sharing violation, and nobody can take the lock while the file is deleted.
int SafeFolder::removeUnheldLock(const QString &name, QString &holder) const
{
    if (!isOpen())
        return m_error != 0 ? m_error : EBADF;
    const QString path = pathOf(name);
    HANDLE h = CreateFileW(widePath(path).c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return 0;
        if (code != ERROR_SHARING_VIOLATION)
            return errnoFor(code);
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            holder = QString::fromLatin1(file.read(31)).trimmed();
        return EWOULDBLOCK;
    }
    int error = 0;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        error = errnoFor(GetLastError());
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        error = ELOOP;
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        error = ENOTSUP;
    } else if (info.nNumberOfLinks != 1) {
        error = EMLINK; // someone else's file linked here
    } else {
        error = deleteOnClose(h);
    }
    CloseHandle(h);
    return error;
}

} // namespace tolvan::platform
