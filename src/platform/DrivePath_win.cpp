#include "platform/DrivePath.h"

#include <QtGlobal>

namespace tolvan::platform {

// Empty unless set: the server's paths are then the real drives' own.
QString driveRoot() { return qEnvironmentVariable("TOLVAN_DRIVE_ROOT"); }

QString nativeServerPath(const QString &windowsPath)
{
    const QString root = driveRoot();
    return root.isEmpty() ? windowsPath : serverPathUnder(root, windowsPath);
}

} // namespace tolvan::platform
