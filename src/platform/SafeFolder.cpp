/*
 * Splits a path into the folder where a walk starts and the names below it, and uses that to make
 * missing folders one level at a time. openCreating() tries open() first; only on ENOENT does it
 * walk down from the start, opening each child from the folder before it and making those that are
 * missing. An object owns at most one handle, which a move hands over, and a walk that fails gives
 * back a closed object with its error.
 */
#include "platform/SafeFolder.h"

#include "platform/DrivePath.h"

#include <QDir>
#include <cerrno>

namespace tolvan::platform {

SafeFolder::~SafeFolder() { closeHandle(m_handle); }

SafeFolder::SafeFolder(SafeFolder &&other) noexcept
    : m_handle(other.m_handle), m_error(other.m_error), m_path(std::move(other.m_path)), m_failedAt(std::move(other.m_failedAt))
{
    other.m_handle = kNoHandle;
}

SafeFolder &SafeFolder::operator=(SafeFolder &&other) noexcept
{
    // Without this test, assigning an object to itself would close its handle and then lose it.
    if (this != &other) {
        closeHandle(m_handle);
        m_handle = other.m_handle;
        other.m_handle = kNoHandle;
        m_error = other.m_error;
        m_path = std::move(other.m_path);
        m_failedAt = std::move(other.m_failedAt);
    }
    return *this;
}

bool SafeFolder::isOpen() const { return m_handle != kNoHandle; }

// Splits at the last slash: "/srv/a" gives "/srv" and the name "a", "D:/a" gives "D:/" and "a".
// Without a slash the whole path becomes the name and "/" the parent.
QString SafeFolder::parentOf(const QString &path, QString &name)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    name = path.mid(slash + 1);
    if (slash <= 0)
        return QStringLiteral("/");
    // "D:" alone names the current folder of drive D, not its root.
    if (slash == 2 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':'))
        return path.left(3);
    return path.left(slash);
}

// With root "/r", "/r/a/b" gives the base "/r" and the names a and b. The slash added to the
// prefix keeps "/rx" from counting as inside "/r"; such a path gives its parent and one name.
SafeFolder::Start SafeFolder::startOf(const QString &path, const QString &root, Qt::CaseSensitivity cs)
{
    const auto namesIn = [](const QString &rest) { return rest.split(QLatin1Char('/'), Qt::SkipEmptyParts); };
    if (!root.isEmpty()) {
        if (path.compare(root, cs) == 0)
            return {root, {}};
        const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'); // "/" or "C:/" end with it
        if (path.startsWith(prefix, cs))
            return {root, namesIn(path.mid(prefix.size()))};
    } else if (path.size() >= 3 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':') && path.at(2) == QLatin1Char('/')) {
        return {path.left(3), namesIn(path.mid(3))}; // the real drives, walked from their own root folder
    }
    if (!path.contains(QLatin1Char('/')))
        return {path, {}};
    QString name;
    QString base = parentOf(path, name);
    if (name.isEmpty())
        return {base, {}};
    return {std::move(base), {name}};
}

SafeFolder SafeFolder::openParent(const QString &path, QString &name) { return open(parentOf(QDir::cleanPath(path), name)); }

SafeFolder SafeFolder::openCreating(const QString &path)
{
    SafeFolder folder = open(path);
    if (folder.isOpen() || folder.error() != ENOENT)
        return folder;
    // Nothing is made at or above the point where open starts its walk: the drive root is the
    // operator's, and a drive's root folder (C:/) cannot be made. A path outside both is left as
    // open found it.
    const QString root = QDir::cleanPath(driveRoot());
    const Start start = startOf(QDir::cleanPath(path), root, driveCase());
    // With no root set, "D:/a" starts at "D:/" and may be made, while "/srv/a" starts at "/srv"
    // and is given back with the error open() met.
    const bool fromWalkRoot = root.isEmpty() ? start.base.size() == 3 && start.base.endsWith(QStringLiteral(":/"))
                                             : start.base.compare(root, driveCase()) == 0;
    if (!fromWalkRoot || start.names.isEmpty())
        return folder;
    SafeFolder current = open(start.base);
    for (const QString &name : start.names) {
        if (!current.isOpen())
            break;
        SafeFolder next = current.child(name);
        if (!next.isOpen() && next.m_error == ENOENT) {
            if (const int error = current.makeFolder(name); error != 0) {
                // Replaces the ENOENT of the first try with the reason the folder could not be
                // made, and names the level where it happened.
                folder.m_error = error;
                folder.m_failedAt = current.pathOf(name);
                return folder;
            }
            next = current.child(name);
        }
        // Closes the parent's handle, no longer needed once the child is open. A child that failed
        // to open ends the loop and is returned with its own error.
        current = std::move(next);
    }
    return current;
}

SafeFolder::Kind SafeFolder::kind(const QString &name) const
{
    std::int64_t bytes = 0;
    return kindAndSize(name, bytes);
}

SafeFolder::Lock::~Lock() { closeHandle(m_handle); }

SafeFolder::Lock::Lock(Lock &&other) noexcept : m_handle(other.m_handle), m_path(std::move(other.m_path))
{
    other.m_handle = kNoHandle;
}

// Closes the handle held so far before taking the other's; the source's held() is false
// afterwards.
SafeFolder::Lock &SafeFolder::Lock::operator=(Lock &&other) noexcept
{
    if (this != &other) {
        closeHandle(m_handle);
        m_handle = other.m_handle;
        other.m_handle = kNoHandle;
        m_path = std::move(other.m_path);
    }
    return *this;
}

bool SafeFolder::Lock::held() const { return m_handle != kNoHandle; }

} // namespace tolvan::platform
