#include "platform/SafeFolder.h"

#include <QDir>

namespace tolvan::platform {

SafeFolder SafeFolder::openParent(const QString &path, QString &name)
{
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    name = clean.mid(slash + 1);
    return open(slash <= 0 ? QStringLiteral("/") : clean.left(slash));
}

} // namespace tolvan::platform
