#include "platform/FileRef.h"

#include "platform/FileCopy.h"

#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace tolvan::platform {
namespace {

std::mutex g_hookMutex;
FileRef::FaultHook g_faultHook;

fs::path toPath(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    return fs::path(std::u8string(reinterpret_cast<const char8_t *>(utf8.constData()), static_cast<std::size_t>(utf8.size())));
}

QString fromPath(const fs::path &p)
{
    const std::u8string u = p.u8string();
    return QString::fromUtf8(reinterpret_cast<const char *>(u.data()), static_cast<qsizetype>(u.size()));
}

int injectedFault(const char *operation, const QString &path)
{
    FileRef::FaultHook hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_faultHook;
    }
    return hook ? hook(QString::fromLatin1(operation), path) : 0;
}

fs::file_status linkStatus(const fs::path &path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec);
}

fs::file_status linkStatus(const QString &path) { return linkStatus(toPath(path)); }

} // namespace

FileRef::FileRef(QString nativePath) : m_path(std::move(nativePath)) {}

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
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    m_entries = names;
    return static_cast<int>(names.size());
}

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

FileRef FileRef::parent() const
{
    if (isNull())
        return {};
    return FileRef(fromPath(toPath(m_path).parent_path()));
}

bool FileRef::createFolder()
{
    std::error_code ec;
    fs::create_directory(toPath(m_path), ec);
    m_lastError = ec.value();
    return m_lastError == 0 && isFolder();
}

bool FileRef::remove()
{
    if (const int fault = injectedFault("remove", m_path)) {
        m_lastError = fault;
        return false;
    }
    std::error_code ec;
    const bool removed = fs::remove(toPath(m_path), ec);
    m_lastError = ec ? ec.value() : (removed ? 0 : ENOENT);
    return m_lastError == 0;
}

bool FileRef::copyFileTo(const FileRef &destination)
{
    if (const int fault = injectedFault("copy", m_path)) {
        m_lastError = fault;
        return false;
    }
    const fs::path source = toPath(m_path);
    const fs::path target = toPath(destination.m_path) / source.filename();
    if (!fs::is_symlink(linkStatus(source))) {
        m_lastError = copyRegularFile(m_path, fromPath(target));
        return m_lastError == 0;
    }
    // A link is copied as a link, replacing a link already standing there.
    std::error_code ec;
    const fs::path linkTarget = fs::read_symlink(source, ec);
    if (!ec && fs::is_symlink(linkStatus(target)))
        fs::remove(target, ec);
    if (!ec)
        fs::create_symlink(linkTarget, target, ec);
    m_lastError = ec.value();
    return m_lastError == 0;
}

} // namespace tolvan::platform
