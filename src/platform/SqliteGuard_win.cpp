#include "platform/SqliteGuard.h"

#include <QDir>

#include <sqlite3.h>

#include <windows.h>

#include <cerrno>
#include <string>

namespace tolvan::platform {
namespace {

using CreateFileCall = HANDLE(WINAPI *)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
CreateFileCall g_createFile = nullptr; // the open call of the system layer before the guard

std::wstring native(const QString &path) { return QDir::toNativeSeparators(path).toStdWString(); }

// What the guard thinks of an opened handle: nothing when it is a disk file with one name.
std::optional<FileRefusal::Reason> judge(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info))
        return FileRefusal::Reason::NotRegular;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return FileRefusal::Reason::Link;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(h) != FILE_TYPE_DISK)
        return FileRefusal::Reason::NotRegular;
    if (info.nNumberOfLinks > 1)
        return FileRefusal::Reason::SeveralNames;
    return std::nullopt;
}

// The system layer's open call. Outside a guarded open, as it was. Inside: the name itself is
// opened, never what a reparse point (a symbolic link, a junction) leads to, then the handle is
// judged: anything but a disk file with one name is closed unread and unwritten, and the open
// fails. SQLite's own opens never truncate (OPEN_EXISTING, OPEN_ALWAYS or CREATE_NEW).
HANDLE WINAPI guardedCreateFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                DWORD flags, HANDLE model)
{
    if (!detail::guarding())
        return g_createFile(name, access, share, security, disposition, flags, model);
    HANDLE h = g_createFile(name, access, share, security, disposition, flags | FILE_FLAG_OPEN_REPARSE_POINT, model);
    if (h == INVALID_HANDLE_VALUE)
        return h;
    const auto refused = judge(h);
    if (!refused)
        return h;
    CloseHandle(h);
    detail::refuse(QDir::fromNativeSeparators(QString::fromWCharArray(name)), *refused);
    // Not one of the errors that SQLite retries (access denied, sharing or lock violation).
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
}

HANDLE handleOf(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

} // namespace

namespace detail {
bool installOpenGuard(sqlite3_vfs *system)
{
    if (system->iVersion < 3 || !system->xGetSystemCall || !system->xSetSystemCall)
        return false;
    g_createFile = reinterpret_cast<CreateFileCall>(system->xGetSystemCall(system, "CreateFileW"));
    return g_createFile
           && system->xSetSystemCall(system, "CreateFileW", reinterpret_cast<sqlite3_syscall_ptr>(&guardedCreateFile))
                  == SQLITE_OK;
}
} // namespace detail

NewFile NewFile::create(const QString &path, int &error)
{
    NewFile file;
    // Shared for reading and writing: SQLite then opens the same file by its name; and for
    // deletion, so that it can be renamed once SQLite has closed it.
    HANDLE h = CreateFileW(native(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        error = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? EEXIST : static_cast<int>(code);
        return file;
    }
    error = 0;
    file.m_handle = reinterpret_cast<std::intptr_t>(h);
    return file;
}

int NewFile::sync() const
{
    if (!isOpen())
        return ERROR_INVALID_HANDLE;
    return FlushFileBuffers(handleOf(m_handle)) ? 0 : static_cast<int>(GetLastError());
}

bool NewFile::isAt(const QString &path) const
{
    if (!isOpen())
        return false;
    HANDLE there = CreateFileW(native(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (there == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    const bool same = GetFileInformationByHandle(handleOf(m_handle), &a) && GetFileInformationByHandle(there, &b)
                      && (b.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0
                      && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
                      && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(there);
    return same;
}

void NewFile::close()
{
    if (isOpen())
        CloseHandle(handleOf(m_handle));
    m_handle = kNoHandle;
}

bool isMissingFileError(int systemError)
{
    // The error of the system's open call (GetLastError), as SQLite's layer for Windows keeps it.
    return systemError == ERROR_FILE_NOT_FOUND || systemError == ERROR_PATH_NOT_FOUND;
}

int syncFolder(const QString &) { return 0; }

} // namespace tolvan::platform
