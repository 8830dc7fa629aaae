#include "platform/SafeFolder.h"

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

SafeFolder SafeFolder::openParent(const QString &path, QString &name)
{
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    name = clean.mid(slash + 1);
    return open(slash <= 0 ? QStringLiteral("/") : clean.left(slash));
}

SafeFolder::Kind SafeFolder::kind(const QString &name) const
{
    std::int64_t bytes = 0;
    return kindAndSize(name, bytes);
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
    int result = 0;
    {
        // Closed before the folder itself goes: on Windows an open handle keeps it.
        const SafeFolder sub = child(name);
        if (!sub.isOpen())
            return sub.error();
        QStringList files;
        QStringList folders;
        for (const QString &entry : sub.entries())
            (sub.kind(entry) == Kind::Folder ? folders : files).append(entry);
        const auto note = [&](int code) {
            if (code != 0 && result == 0)
                result = code;
            return code == 0 || continueOnError;
        };
        for (const QString &file : files)
            if (!note(sub.remove(file)))
                return result;
        for (const QString &folder : folders)
            if (!note(sub.removeTree(folder, continueOnError)))
                return result;
    }
    return result != 0 ? result : remove(name);
}

SafeFolder::Size SafeFolder::measure(const QString &name) const
{
    Size size;
    std::int64_t bytes = 0;
    const Kind k = kindAndSize(name, bytes);
    if (k == Kind::Missing)
        return size;
    if (k != Kind::Folder) {
        size.files = 1;
        size.bytes = bytes;
        return size;
    }
    size.folders = 1;
    const SafeFolder sub = child(name);
    for (const QString &entry : sub.entries()) {
        const Size part = sub.measure(entry);
        size.files += part.files;
        size.folders += part.folders;
        size.bytes += part.bytes;
    }
    return size;
}

SafeFolder::Lock::~Lock() { closeHandle(m_handle); }

SafeFolder::Lock::Lock(Lock &&other) noexcept : m_handle(other.m_handle), m_path(std::move(other.m_path))
{
    other.m_handle = kNoHandle;
}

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
