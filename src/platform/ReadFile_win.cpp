#include "platform/ReadFile.h"

#include <QFile>
#include <QFileInfo>

namespace tolvan::platform {

QByteArray readWholeFile(const QString &path)
{
    // Unbuffered: one read straight into the result. A folder fails to open; it is told apart
    // only then, so a readable file costs no extra look-up.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (QFileInfo(path).isDir())
            throw IoError(QStringLiteral("impossible de lire %1 : c'est un dossier").arg(path));
        throw IoError(QStringLiteral("impossible d'ouvrir %1 (%2)").arg(path, file.errorString()));
    }
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw IoError(QStringLiteral("impossible de lire %1 (%2)").arg(path, file.errorString()));
    return data;
}

} // namespace tolvan::platform
