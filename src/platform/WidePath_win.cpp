#include "platform/WidePath.h"

#include <QDir>
#include <windows.h>

namespace tolvan::platform {

std::wstring widePath(const QString &path)
{
    QString native = QDir::toNativeSeparators(path);
    // A walk down a deep tree goes far past MAX_PATH, and the system takes such a path only in
    // its "\\?\" form (already clean: QDir::cleanPath left no "." or "..").
    if (native.size() >= MAX_PATH - 12 && !native.startsWith(QStringLiteral("\\\\?\\"))) {
        if (native.startsWith(QStringLiteral("\\\\")))
            native = QStringLiteral("\\\\?\\UNC\\") + native.mid(2);
        else if (native.size() > 2 && native.at(1) == QLatin1Char(':'))
            native = QStringLiteral("\\\\?\\") + native;
    }
    return native.toStdWString();
}

} // namespace tolvan::platform
