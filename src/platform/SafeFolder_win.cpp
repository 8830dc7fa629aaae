#include "platform/SafeFolder.h"

#include "platform/DrivePath.h"
#include "platform/FileRef.h"

#include <QDir>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <vector>
#include <windows.h>

// Windows has no directory descriptors to walk a path with; each folder of the path is instead
// opened with FILE_FLAG_OPEN_REPARSE_POINT and kept open without FILE_SHARE_DELETE while the
// SafeFolder lives, so that nobody can rename it or put a junction in its place meanwhile. The
// operations then act on names below a folder whose handle is held.

namespace tolvan::platform {
namespace {

std::wstring wide(const QString &path)
{
    QString native = QDir::toNativeSeparators(path);
    return native.toStdWString();
}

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
        return ENOSPC;
    default:
        return EIO;
    }
}

HANDLE asHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Attributes of an entry itself (a reparse point is not followed).
bool attributes(const QString &path, DWORD &attrs)
{
    attrs = GetFileAttributesW(wide(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES;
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
    HANDLE h = CreateFileW(wide(path).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = errnoFor(GetLastError());
        return -1;
    }
    error = 0;
    return reinterpret_cast<std::intptr_t>(h);
}

} // namespace

void SafeFolder::closeHandle(std::intptr_t &handle)
{
    if (handle != kNoHandle)
        CloseHandle(asHandle(handle));
    handle = kNoHandle;
}

SafeFolder SafeFolder::open(const QString &path)
{
    SafeFolder folder;
    folder.m_path = QDir::cleanPath(path);
    const QString root = QDir::cleanPath(driveRoot());
    QString reached;
    QStringList components;
    const bool onDrive = folder.m_path.size() > 3 && folder.m_path.at(0).isLetter() && folder.m_path.at(1) == QLatin1Char(':')
                         && folder.m_path.at(2) == QLatin1Char('/');
    if (!root.isEmpty() && folder.m_path.startsWith(root + QLatin1Char('/'), Qt::CaseInsensitive)) {
        reached = root;
        components = folder.m_path.mid(root.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    } else if (root.isEmpty() && onDrive) {
        // The real drives: walked from the drive's own root folder (D:/).
        reached = folder.m_path.left(3);
        components = folder.m_path.mid(3).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    } else {
        const qsizetype slash = folder.m_path.lastIndexOf(QLatin1Char('/'));
        reached = slash < 0 ? folder.m_path : folder.m_path.left(slash);
        if (slash >= 0)
            components.append(folder.m_path.mid(slash + 1));
    }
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
    bytes = 0;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!isOpen() || !GetFileAttributesExW(wide(pathOf(name)).c_str(), GetFileExInfoStandard, &data))
        return Kind::Missing;
    const DWORD attrs = data.dwFileAttributes;
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
        return Kind::Link;
    if (attrs & FILE_ATTRIBUTE_DIRECTORY)
        return Kind::Folder;
    if (attrs & FILE_ATTRIBUTE_DEVICE)
        return Kind::Other;
    bytes = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return Kind::File;
}

QStringList SafeFolder::entries() const
{
    QStringList names;
    if (!isOpen())
        return names;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(wide(pathOf(QStringLiteral("*"))).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const QString name = QString::fromWCharArray(data.cFileName);
        if (name != QStringLiteral(".") && name != QStringLiteral(".."))
            names.append(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    return names;
}

std::optional<std::int64_t> SafeFolder::creationTime(const QString &name) const
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!isOpen() || !GetFileAttributesExW(wide(pathOf(name)).c_str(), GetFileExInfoStandard, &data))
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
    if (CreateDirectoryW(wide(pathOf(name)).c_str(), nullptr))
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
    DWORD attrs = 0;
    if (!attributes(pathOf(name), attrs))
        return errnoFor(GetLastError());
    // A directory junction or link is removed as the link itself, never its target's content.
    const BOOL ok = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(wide(pathOf(name)).c_str())
                                                       : DeleteFileW(wide(pathOf(name)).c_str());
    return ok ? 0 : errnoFor(GetLastError());
}

int SafeFolder::copyTo(const QString &name, const SafeFolder &target, const QString &targetName) const
{
    if (!isOpen() || !target.isOpen())
        return EBADF;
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
        if (!CopyFileExW(wide(pathOf(name)).c_str(), wide(target.pathOf(targetName)).c_str(), nullptr, nullptr, nullptr, flags))
            return errnoFor(GetLastError());
        return 0;
    }
    if (const int error = target.makeFolder(targetName); error != 0)
        return error;
    const SafeFolder from = child(name);
    const SafeFolder to = target.child(targetName);
    if (!from.isOpen())
        return from.error();
    if (!to.isOpen())
        return to.error();
    for (const QString &entry : from.entries())
        if (const int code = from.copyTo(entry, to, entry); code != 0)
            return code;
    return 0;
}

int SafeFolder::moveTo(const QString &name, const SafeFolder &target, const QString &targetName) const
{
    if (const int fault = injectedFault(QStringLiteral("move"), pathOf(name)))
        return fault;
    if (!isOpen() || !target.isOpen())
        return EBADF;
    // Without MOVEFILE_REPLACE_EXISTING an entry standing at the target name is never replaced.
    if (!MoveFileExW(wide(pathOf(name)).c_str(), wide(target.pathOf(targetName)).c_str(), 0))
        return errnoFor(GetLastError());
    return 0;
}

int SafeFolder::replaceFile(const QString &name, const QByteArray &bytes) const
{
    if (!isOpen())
        return m_error != 0 ? m_error : EBADF;
    const QString temp = pathOf(QLatin1Char('.') + name + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128));
    HANDLE out = CreateFileW(wide(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
        && !MoveFileExW(wide(temp).c_str(), wide(pathOf(name)).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = errnoFor(GetLastError());
    if (error != 0)
        DeleteFileW(wide(temp).c_str());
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
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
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
    HANDLE h = CreateFileW(wide(pathOf(name)).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(h);
    return false;
}

} // namespace tolvan::platform
