#include "platform/InputFile.h"

#include "platform/IoError.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace tolvan::platform {

// On Windows the archive folders hold files and folders only (pipes live under \\.\pipe\), so a
// regular file is any entry that is not a folder.
struct InputFile::Handle {
    QFile file;
};

InputFile::InputFile(QString path, std::unique_ptr<Handle> handle, qint64 size)
    : m_path(std::move(path)), m_handle(std::move(handle)), m_size(size)
{
}
InputFile::InputFile(InputFile &&) noexcept = default;
InputFile &InputFile::operator=(InputFile &&) noexcept = default;
InputFile::~InputFile() = default;

OpenAttempt InputFile::tryOpen(const QString &path, Accept)
{
    OpenAttempt attempt;
    auto handle = std::make_unique<Handle>();
    handle->file.setFileName(path);
    if (!handle->file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        const QFileInfo info(path);
        attempt.absent = !info.exists() && !info.isSymLink();
        attempt.error = info.isDir()
                            ? IoError(QStringLiteral("impossible de lire %1 : c'est un dossier").arg(path))
                            : IoError(QStringLiteral("impossible d'ouvrir %1 (%2)").arg(path, handle->file.errorString()));
        return attempt;
    }
    const qint64 size = handle->file.size();
    attempt.file = InputFile(path, std::move(handle), size);
    return attempt;
}

qsizetype InputFile::read(char *buffer, qsizetype max)
{
    const qint64 want = std::min<qint64>(max, m_size - m_read);
    if (want <= 0)
        return 0;
    const qint64 got = m_handle->file.read(buffer, want);
    if (got < 0)
        throw IoError(QStringLiteral("impossible de lire %1 (%2)").arg(m_path, m_handle->file.errorString()));
    m_read += got;
    return static_cast<qsizetype>(got);
}

qsizetype InputFile::readAt(qint64 offset, char *buffer, qsizetype max)
{
    const qint64 want = std::min<qint64>(max, m_size - offset);
    if (want <= 0)
        return 0;
    QFile &file = m_handle->file;
    const qint64 resume = file.pos();
    const qint64 got = file.seek(offset) ? file.read(buffer, want) : -1;
    if (got < 0 || !file.seek(resume))
        throw IoError(QStringLiteral("impossible de lire %1 (%2)").arg(m_path, file.errorString()));
    return static_cast<qsizetype>(got);
}

} // namespace tolvan::platform
