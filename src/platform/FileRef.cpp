/*
 * Wraps a native path string and answers questions about, or changes, the entry it names. Queries
 * and listings use std::filesystem, with toPath and fromPath converting names in and out;
 * creating, removing and copying instead open the parent as a SafeFolder and act on the entry's
 * name inside it. These changes leave their outcome in m_lastError, which queries don't touch. The
 * fault hook is shared by the whole process and guarded by a mutex.
 */
#include "platform/FileRef.h"

#include "platform/FileName.h"
#include "platform/SafeFolder.h"

#include <QDir>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <type_traits>

namespace fs = std::filesystem;

namespace tolvan::platform {
namespace {

std::mutex g_hookMutex;
FileRef::FaultHook g_faultHook;

// Paths go to the library in the system's own form: UTF-16 on Windows; on POSIX systems the
// name's bytes, those that are not UTF-8 included (platform/FileName.h), so that any name listed
// can be named again.
fs::path toPath(const QString &s)
{
    if constexpr (std::is_same_v<fs::path::value_type, wchar_t>)
        return fs::path(s.toStdWString());
    else
        return fs::path(fileNameBytes(s).toStdString());
}

QString fromPath(const fs::path &p)
{
    if constexpr (std::is_same_v<fs::path::value_type, wchar_t>)
        return QString::fromStdWString(p.wstring());
    else
        return fileNameFromBytes(QByteArray::fromStdString(p.string()));
}

// The error_code overload doesn't throw: a missing path gives not_found and one that cannot be
// queried gives none, and exists(), isFolder() and isLink() answer false for both.
fs::file_status linkStatus(const fs::path &path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec);
}

fs::file_status linkStatus(const QString &path) { return linkStatus(toPath(path)); }

} // namespace

int injectedFault(const QString &operation, const QString &path)
{
    // Copied under the lock but called after it is released, so that a hook may itself call
    // setFaultHook without deadlock, and replacing it meanwhile cannot destroy the function being
    // run.
    FileRef::FaultHook hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_faultHook;
    }
    // In the system's form whoever asks (the folder walks hold their paths with '/'), so that a
    // test names the path as the program shows it.
    return hook ? hook(operation, QDir::toNativeSeparators(path)) : 0;
}

FileRef::FileRef(QString nativePath) : m_path(std::move(nativePath)) {}

FileRef FileRef::fromArgument(const QString &typed)
{
    if (typed.isEmpty())
        return {};
    std::error_code ec;
    const fs::path absolute = fs::absolute(toPath(typed), ec);
    if (ec)
        return FileRef(typed);
    // "folder/" names the folder itself; a root ("/", "C:\\") stays as it is.
    fs::path normal = absolute.lexically_normal();
    // Normalising keeps a trailing separator: "/srv/a/../b/" becomes "/srv/b/", whose filename is
    // empty, and parent_path() then gives "/srv/b".
    if (!normal.has_filename())
        normal = normal.parent_path();
    return FileRef(fromPath(normal));
}

void FileRef::setFaultHook(FaultHook hook)
{
    std::lock_guard lock(g_hookMutex);
    g_faultHook = std::move(hook);
}

bool FileRef::exists() const
{
    if (isNull())
        return false;
    const auto st = linkStatus(m_path);
    return fs::exists(st) || fs::is_symlink(st);
}

bool FileRef::isFolder() const { return !isNull() && fs::is_directory(linkStatus(m_path)); }

bool FileRef::isLink() const { return !isNull() && fs::is_symlink(linkStatus(m_path)); }

QString FileRef::name() const { return fromPath(toPath(m_path).filename()); }

int FileRef::count() const
{
    m_entries.reset();
    if (!isFolder())
        return 0;
    QStringList names;
    std::error_code ec;
    for (fs::directory_iterator it(toPath(m_path), ec), end; !ec && it != end; it.increment(ec))
        names.append(fromPath(it->path().filename()));
    // QString's own < compares UTF-16 units, which differs from byte order beyond U+FFFF: U+1F600
    // starts with D83D, below U+FF01, but its UTF-8 starts with F0, above EF.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return fileNameBytes(a) < fileNameBytes(b); });
    m_entries = names;
    return static_cast<int>(names.size());
}

// Serves from the listing cached by the last count(), so later changes in the folder show only
// after another count(). With three entries, index 3 reads at(2), while 0 and 4 give a null
// FileRef.
FileRef FileRef::item(int index) const
{
    if (!m_entries)
        (void)count();
    if (index < 1 || index > m_entries->size())
        return {};
    return child(m_entries->at(index - 1));
}

FileRef FileRef::child(const QString &childName) const
{
    if (isNull())
        return {};
    return FileRef(fromPath(toPath(m_path) / toPath(childName)));
}

// Works on the text alone. A root is its own parent, so a loop climbing upwards cannot wait for a
// null result.
FileRef FileRef::parent() const
{
    if (isNull())
        return {};
    return FileRef(fromPath(toPath(m_path).parent_path()));
}

bool FileRef::createFolder()
{
    QString entry;
    const SafeFolder parent = SafeFolder::openParent(m_path, entry);
    m_lastError = parent.isOpen() ? parent.makeFolder(entry) : parent.error();
    return m_lastError == 0;
}

bool FileRef::remove()
{
    QString entry;
    const SafeFolder parent = SafeFolder::openParent(m_path, entry);
    // A missing entry is reported as ENOENT without calling parent.remove, so a second remove()
    // after a successful one fails.
    m_lastError
        = !parent.isOpen() ? parent.error() : (parent.kind(entry) == SafeFolder::Kind::Missing ? ENOENT : parent.remove(entry));
    return m_lastError == 0;
}

// Both folders are opened before either is checked; if both fail, the source side's error is the
// one kept. The outcome is recorded in this object, not in destination.
bool FileRef::copyFileTo(const FileRef &destination)
{
    QString entry;
    const SafeFolder parent = SafeFolder::openParent(m_path, entry);
    const SafeFolder target = SafeFolder::open(destination.m_path);
    if (!parent.isOpen())
        m_lastError = parent.error();
    else if (!target.isOpen())
        m_lastError = target.error();
    else if (parent.kind(entry) == SafeFolder::Kind::Folder)
        m_lastError = EISDIR; // one entry at a time: folders are copied by div::copyFileOrFolder
    else
        m_lastError = parent.copyTo(entry, target, entry);
    return m_lastError == 0;
}

} // namespace tolvan::platform
