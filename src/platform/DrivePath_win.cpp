#include "platform/DrivePath.h"

#include <QDir>
#include <QtGlobal>

namespace tolvan::platform {

// Empty unless set: the server's paths are then the real drives' own.
QString driveRoot() { return qEnvironmentVariable("TOLVAN_DRIVE_ROOT"); }

// Under a drive root the path keeps Windows' separator throughout, so that a file named below it
// (FileRef::child appends with a backslash) is written with one separator, as on the real drives.
QString nativeServerPath(const QString &windowsPath)
{
    const QString root = driveRoot();
    return root.isEmpty() ? windowsPath : QDir::toNativeSeparators(serverPathUnder(root, windowsPath));
}

} // namespace tolvan::platform
