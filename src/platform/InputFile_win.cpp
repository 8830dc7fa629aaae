#include "platform/InputFile.h"

#include "platform/IoError.h"
#include "platform/WidePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <windows.h>

namespace tolvan::platform {

// On Windows the archive folders hold files and folders only (pipes live under \\.\pipe\), so a
// regular file is any entry that is not a folder. The file is read through the system's own calls:
// open, its size from the handle, reads, close. (QFile asks for the size through
// GetFileInformationByHandle, which also asks for the volume's serial number: under Wine a round
// trip to the mount manager's process for every file an audit opens.)
struct InputFile::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
    ~Handle()
    {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
};

namespace {

// Why the path could not be opened, told as Qt tells it, and whether nothing stands there.
OpenAttempt failedOpen(const QString &path)
{
    OpenAttempt attempt;
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    const QFileInfo info(path);
    attempt.absent = !opened && !info.exists() && !info.isSymLink();
    attempt.error = info.isDir() ? IoError(QStringLiteral("impossible de lire %1 : c'est un dossier").arg(path))
                                 : IoError(QStringLiteral("impossible d'ouvrir %1 (%2)").arg(path, file.errorString()));
    return attempt;
}

QString lastErrorText()
{
    wchar_t *text = nullptr;
    const DWORD length
        = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                         GetLastError(), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    const QString message = length > 0 ? QString::fromWCharArray(text, static_cast<qsizetype>(length)).trimmed() : QString();
    LocalFree(text);
    return message;
}

} // namespace

InputFile::InputFile(QString path, std::unique_ptr<Handle> handle, qint64 size)
    : m_path(std::move(path)), m_handle(std::move(handle)), m_size(size)
{
}
// The moves and the destructor are defined here because unique_ptr needs the complete Handle to
// delete it.
InputFile::InputFile(InputFile &&) noexcept = default;
InputFile &InputFile::operator=(InputFile &&) noexcept = default;
InputFile::~InputFile() = default;

OpenAttempt InputFile::tryOpen(const QString &path, Accept)
{
    auto handle = std::make_unique<Handle>();
    const std::wstring name = widePath(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    // Shared for reading and writing, as Qt opens files: a writer may append meanwhile, and the
    // reads keep to the length the file had here. A folder does not open without backup semantics.
    handle->file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle->file == INVALID_HANDLE_VALUE)
        return failedOpen(path);
    LARGE_INTEGER size{};
    OpenAttempt attempt;
    if (!GetFileSizeEx(handle->file, &size)) {
        attempt.error = IoError(QStringLiteral("impossible d'ouvrir %1 (%2)").arg(path, lastErrorText()));
        return attempt;
    }
    attempt.file = InputFile(path, std::move(handle), size.QuadPart);
    return attempt;
}

namespace {

// Up to `want` bytes at `offset`; -1 on failure (GetLastError() tells why).
qint64 readAtOffset(HANDLE file, qint64 offset, char *buffer, qint64 want)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xffffffff);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD ask = static_cast<DWORD>(std::min<qint64>(want, qint64(1) << 30));
    if (!ReadFile(file, buffer, ask, &got, &at))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return got;
}

} // namespace

qsizetype InputFile::read(char *buffer, qsizetype max)
{
    const qint64 want = std::min<qint64>(max, m_size - m_read);
    if (want <= 0)
        return 0;
    // A plain read from the handle's place: a read naming its offset costs Wine a round trip to
    // its server each time, a plain one does not.
    DWORD got = 0;
    if (!ReadFile(m_handle->file, buffer, static_cast<DWORD>(std::min<qint64>(want, qint64(1) << 30)), &got, nullptr))
        throw IoError(QStringLiteral("impossible de lire %1 (%2)").arg(m_path, lastErrorText()));
    m_read += got;
    return static_cast<qsizetype>(got);
}

qsizetype InputFile::readAt(qint64 offset, char *buffer, qsizetype max)
{
    const qint64 want = std::min<qint64>(max, m_size - offset);
    if (want <= 0)
        return 0;
    // A read at an offset moves the handle's place too: read() gets it back where it was.
    const qint64 got = readAtOffset(m_handle->file, offset, buffer, want);
    LARGE_INTEGER place{};
    place.QuadPart = m_read;
    if (got < 0 || !SetFilePointerEx(m_handle->file, place, nullptr, FILE_BEGIN))
        throw IoError(QStringLiteral("impossible de lire %1 (%2)").arg(m_path, lastErrorText()));
    return static_cast<qsizetype>(got);
}

} // namespace tolvan::platform
