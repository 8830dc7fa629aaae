#pragma once
#include <QString>

namespace tolvan::platform {

// The server's fixed paths are written in Windows form (D:\apps\c0001). On Windows they stand as
// they are; elsewhere drive X maps to the folder X under the drive root ($TOLVAN_DRIVE_ROOT,
// default /srv/tolvan) and backslashes become slashes.
[[nodiscard]] QString driveRoot();
[[nodiscard]] QString nativeServerPath(const QString &windowsPath);

} // namespace tolvan::platform
