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
