/*
 * Turns an instance number into its service names, folder code and server paths. The folder code
 * comes first, and the path functions build on it.
 */
#include "deploy/InstanceLayout.h"

#include "platform/DrivePath.h"

namespace tolvan::layout {
namespace {
// Pads to three digits: with prefix "c0", 7 gives "c0007", 42 gives "c0042" and 999 gives "c0999".
QString withPrefix(std::int64_t n, const QString &prefix)
{
    const QString N = QString::number(n);
    if (n < 10)
        return prefix + QStringLiteral("00") + N;
    if (n < 100)
        return prefix + QStringLiteral("0") + N;
    return prefix + N;
}
} // namespace

bool hasFolderCode(std::int64_t n) { return n < 1000; }

QString folderCode(std::int64_t n)
{
    // Test hasFolderCode before building paths: with an empty code, instanceFolder would name the
    // parent of all the instance folders.
    if (!hasFolderCode(n))
        return {};
    return withPrefix(n, QStringLiteral("c0"));
}

QString admServiceName(std::int64_t n) { return withPrefix(n, QStringLiteral("tolvanAdm")); }
QString webServiceName(std::int64_t n) { return withPrefix(n, QStringLiteral("tolvanWeb")); }

platform::FileRef serverPath(const QString &windowsPath) { return platform::FileRef(platform::nativeServerPath(windowsPath)); }

platform::FileRef instanceFolder(const QString &code) { return serverPath(QStringLiteral("D:\\apps\\") + code); }

platform::FileRef databaseFile(const QString &code)
{
    return serverPath(QStringLiteral("D:\\appsDb\\") + code + QStringLiteral("\\tolvan.rsd"));
}

platform::FileRef archivesFolder(const QString &code) { return serverPath(QStringLiteral("D:\\appsFilesPrivate\\") + code); }

QString outOfRangeLine(std::int64_t n)
{
    return QStringLiteral("Instance ") + QString::number(n) + QStringLiteral(" hors limites : pas de dossier au-delà de 999.");
}

} // namespace tolvan::layout
