#include "platform/DrivePath.h"

#include <QtGlobal>

namespace tolvan::platform {

QString driveRoot()
{
    const QString root = qEnvironmentVariable("TOLVAN_DRIVE_ROOT");
    return root.isEmpty() ? QStringLiteral("/srv/tolvan") : root;
}

QString nativeServerPath(const QString &windowsPath)
{
    QString path = windowsPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter()) {
        QString rest = path.mid(2);
        if (!rest.startsWith(QLatin1Char('/')))
            rest.prepend(QLatin1Char('/'));
        QString root = driveRoot();
        while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
            root.chop(1);
        return root + QLatin1Char('/') + path.at(0).toUpper() + rest;
    }
    return path;
}

} // namespace tolvan::platform
