#include "platform/SafeFolder.h"

#include "platform/DrivePath.h"
#include "platform/FileRef.h"
#include "platform/Interrupt.h"
#include "platform/SafeFolderWalk.h"

#include <QDir>
#include <cerrno>
#include <utility>
#include <vector>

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

int SafeFolder::Walk::list(std::vector<Entry> &entries, bool sizes) const
{
    entries.clear();
    if (const int fault = injectedFault(QStringLiteral("list"), path()))
        return fault;
    return systemList(entries, sizes);
}

int SafeFolder::Walk::remove(const QString &name, bool folder) const
{
    if (const int fault = injectedFault(QStringLiteral("remove"), pathOf(name)))
        return fault;
    interrupt::progress(); // a large tree may take a while: an interrupted run removing it is not stuck
    return systemRemove(name, folder);
}

int SafeFolder::removeTree(const QString &name, bool continueOnError) const
{
    if (!isOpen())
        return m_error != 0 ? m_error : EBADF;
    const Kind k = kind(name);
    if (k == Kind::Missing)
        return 0;
    if (k != Kind::Folder)
        return remove(name);
    // A loop, whatever the depth: a folder's files (and links) go as it is entered, then its
    // folders depth-first, then the folder itself once the walk is back in its parent.
    Walk walk(*this);
    struct Level {
        std::vector<QString> folders; // listed, still to remove
        std::size_t next = 0;
        bool failed = false; // something in it stays, and so does the folder
    };
    std::vector<Level> levels;
    std::vector<Walk::Entry> entries;
    int result = 0;
    // Records a failure in the current folder; false when the walk stops there.
    const auto note = [&](int code) {
        if (code == 0 || code == ENOENT) // gone meanwhile: what was wanted
            return true;
        if (result == 0)
            result = code;
        if (!levels.empty())
            levels.back().failed = true;
        return continueOnError;
    };
    // Goes into the folder, removes its files (and links) and lists its folders.
    const auto enter = [&](const QString &folder) {
        int error = walk.enter(folder);
        if (error == ELOOP || error == ENOTDIR) // no folder any more: removed as what it is
            return note(walk.remove(folder, false));
        if (error != 0)
            return note(error);
        levels.emplace_back();
        if (!note(walk.list(entries, false)))
            return false;
        for (const Walk::Entry &entry : entries) {
            // An entry whose kind could not be told is removed as a file; a folder says so.
            error = entry.kind == Kind::Folder ? EISDIR : walk.remove(entry.name, false);
            if (error == EISDIR)
                levels.back().folders.push_back(entry.name);
            else if (!note(error))
                return false;
        }
        return true;
    };
    if (!enter(name))
        return result;
    while (!levels.empty()) {
        Level &level = levels.back();
        if (level.next < level.folders.size()) {
            const QString folder = level.folders[level.next++];
            if (!enter(folder))
                return result;
            continue;
        }
        const bool failed = level.failed;
        levels.pop_back();
        const QString folder = walk.name();
        if (const int error = walk.leave(); error != 0)
            return result != 0 ? result : error;
        if (failed) {
            if (!levels.empty())
                levels.back().failed = true;
        } else if (!note(walk.remove(folder, true))) {
            return result;
        }
    }
    return result;
}

SafeFolder::Size SafeFolder::measure(const QString &name) const
{
    Size size;
    if (!isOpen()) {
        size.error = m_error != 0 ? m_error : EBADF;
        return size;
    }
    std::int64_t bytes = 0;
    const Kind k = kindAndSize(name, bytes);
    if (k == Kind::Missing)
        return size;
    if (k != Kind::Folder) {
        size.files = 1;
        size.bytes = bytes;
        return size;
    }
    Walk walk(*this);
    std::vector<std::pair<std::vector<QString>, std::size_t>> levels; // folders, next one
    std::vector<Walk::Entry> entries;
    // What cannot be read is left out of the figures, and the first reason kept.
    const auto missed = [&size](int error) {
        if (size.error == 0 && error != 0 && error != ENOENT)
            size.error = error;
    };
    const auto enter = [&](const QString &folder) {
        if (const int error = walk.enter(folder); error != 0) {
            missed(error);
            return;
        }
        ++size.folders;
        levels.emplace_back();
        missed(walk.list(entries, true));
        for (const Walk::Entry &entry : entries) {
            if (entry.kind == Kind::Folder) {
                levels.back().first.push_back(entry.name);
            } else if (entry.kind == Kind::Missing) {
                missed(entry.error);
            } else {
                ++size.files; // a link, a pipe...: counted, never followed
                size.bytes += entry.bytes;
            }
        }
    };
    enter(name);
    while (!levels.empty()) {
        auto &[folders, next] = levels.back();
        if (next < folders.size()) {
            const QString folder = folders[next++];
            enter(folder);
            continue;
        }
        levels.pop_back();
        if (const int error = walk.leave(); error != 0) {
            missed(error);
            break;
        }
    }
    return size;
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
