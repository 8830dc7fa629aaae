/*
 * Places a drive path under root with forward slashes; a path without a drive letter only has its
 * slashes turned.
 */
#include "platform/DrivePath.h"

namespace tolvan::platform {

QString serverPathUnder(const QString &root, const QString &windowsPath)
{
    QString path = windowsPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter()) {
        // Root /srv/tolvan/ and d:\apps give /srv/tolvan/D/apps; d:apps gives the same, as the
        // missing slash is added.
        QString rest = path.mid(2);
        if (!rest.startsWith(QLatin1Char('/')))
            rest.prepend(QLatin1Char('/'));
        QString base = root;
        base.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
            base.chop(1);
        return base + QLatin1Char('/') + path.at(0).toUpper() + rest;
    }
    return path;
}

} // namespace tolvan::platform
