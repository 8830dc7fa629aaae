/*
 * Maps a Windows server path below one root folder, /srv/tolvan when the environment variable is
 * unset or empty.
 */
#include "platform/DrivePath.h"

#include <QtGlobal>

namespace tolvan::platform {

QString driveRoot()
{
    const QString root = qEnvironmentVariable("TOLVAN_DRIVE_ROOT");
    return root.isEmpty() ? QStringLiteral("/srv/tolvan") : root;
}

QString nativeServerPath(const QString &windowsPath) { return serverPathUnder(driveRoot(), windowsPath); }

} // namespace tolvan::platform
