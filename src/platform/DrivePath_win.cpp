#include "platform/DrivePath.h"

namespace tolvan::platform {

QString driveRoot() { return {}; }

QString nativeServerPath(const QString &windowsPath) { return windowsPath; }

} // namespace tolvan::platform
