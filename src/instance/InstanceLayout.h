#pragma once
#include "platform/FileRef.h"

#include <QString>
#include <cstdint>

namespace tolvan::layout {

// The instances a server can hold: the numbers that have a folder code.
inline constexpr std::int64_t kFirstInstance = 1;
inline constexpr std::int64_t kLastInstance = 999;

// Folder code c0001 (empty past kLastInstance, where there is none) and service names
// tolvanAdm001 / tolvanWeb001 of an instance number.
[[nodiscard]] QString folderCode(std::int64_t n);
[[nodiscard]] QString admServiceName(std::int64_t n);
[[nodiscard]] QString webServiceName(std::int64_t n);
[[nodiscard]] bool hasFolderCode(std::int64_t n);

// Server paths, in Windows form and as file references on this host.
[[nodiscard]] platform::FileRef serverPath(const QString &windowsPath);
[[nodiscard]] platform::FileRef instanceFolder(const QString &code); // D:\apps\CODE
[[nodiscard]] platform::FileRef databaseFile(const QString &code);   // D:\appsDb\CODE\tolvan.rsd
[[nodiscard]] platform::FileRef archivesFolder(const QString &code); // D:\appsFilesPrivate\CODE

// The line of an instance number that has no folder code.
[[nodiscard]] QString outOfRangeLine(std::int64_t n);

// The maintenance locks: one file per instance in a folder of the program's own, so that one
// deployment, service action or upgrade at a time acts on an instance and nothing of the
// program's stays in the instance's folders.
[[nodiscard]] platform::FileRef lockFolder();            // C:\ProgramData\tolvan-verif\verrous
[[nodiscard]] QString lockFileName(const QString &code); // c0001.lock
[[nodiscard]] platform::FileRef lockFile(const QString &code);
// The lock file that earlier versions kept in each instance folder.
[[nodiscard]] QString oldLockFileName();
// The line of a path of the layout where a link (ELOOP) or a file (ENOTDIR) stands instead of a
// folder, or that cannot be reached for another reason.
[[nodiscard]] QString refusedPathLine(const QString &path, int error);
// The line of an instance whose lock another process holds.
[[nodiscard]] QString lockedLine(const QString &code, const QString &holder);

} // namespace tolvan::layout
