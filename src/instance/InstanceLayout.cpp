/*
 * Turns an instance number into its folder code and service names, and a folder code into the
 * paths of its folders, database and lock file. It also words the lines that say why an instance
 * is left alone. The functions keep no state and touch no instance: paths are written in Windows
 * form and pass through serverPath, which makes them file references for this host.
 */
#include "instance/InstanceLayout.h"

#include "app/NameEscape.h"

#include "platform/DrivePath.h"

#include <QString>
#include <cerrno>
#include <system_error>

namespace tolvan::layout {
namespace {
// Pads the number to three digits after the prefix: with "c0", 7 gives c0007, 42 gives c0042 and
// 800 gives c0800.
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

bool hasFolderCode(std::int64_t n) { return n <= kLastInstance; }

QString folderCode(std::int64_t n)
{
    // Past 999 the padding no longer holds the length: 1000 would give c01000, one character
    // longer than the other codes. Callers get an empty code instead and have to test for it.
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
    return QStringLiteral("Instance %1 hors limites : pas de dossier au-delà de %2.").arg(n).arg(kLastInstance);
}

platform::FileRef lockFolder() { return serverPath(QStringLiteral("C:\\ProgramData\\tolvan-verif\\verrous")); }

QString lockFileName(const QString &code) { return code + QStringLiteral(".lock"); }

platform::FileRef lockFile(const QString &code) { return lockFolder().child(lockFileName(code)); }

QString oldLockFileName() { return QStringLiteral(".tolvan-maintenance.lock"); }

QString refusedPathLine(const QString &path, int error)
{
    QString why;
    // ELOOP and ENOTDIR get a wording of their own because callers also pass them for what they
    // found at the path, without a failed system call; other numbers show the system's message.
    if (error == ELOOP)
        why = QStringLiteral("lien symbolique refusé");
    else if (error == ENOTDIR)
        why = QStringLiteral("n'est pas un dossier");
    else
        why = QStringLiteral("inaccessible (") + QString::fromStdString(std::generic_category().message(error))
              + QLatin1Char(')');
    return shownPath(path) + QStringLiteral(" : ") + why + QStringLiteral(" ; instance laissée telle quelle.");
}

QString lockedLine(const QString &code, const QString &holder)
{
    // An empty holder means the process is not known, and the line then says "inconnu".
    return code + QStringLiteral(" : une autre opération de maintenance est en cours sur cette instance (processus ")
           + (holder.isEmpty() ? QStringLiteral("inconnu") : holder) + QStringLiteral(") ; instance laissée telle quelle.");
}

} // namespace tolvan::layout
