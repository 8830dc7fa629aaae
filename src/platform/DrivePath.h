#pragma once
#include <QString>

namespace tolvan::platform {

// The server's fixed paths are written in Windows form (D:\apps\c0001). When a drive root is set
// ($TOLVAN_DRIVE_ROOT), drive X maps to the folder X under it, with the system's own separator, so
// that a test or a trial run never reaches the real drives. Without one, Windows uses the paths
// as they stand and other systems the root /srv/tolvan.
[[nodiscard]] QString driveRoot();
[[nodiscard]] QString nativeServerPath(const QString &windowsPath);

// The mapping itself: windowsPath's drive letter as a folder under root.
[[nodiscard]] QString serverPathUnder(const QString &root, const QString &windowsPath);

} // namespace tolvan::platform
