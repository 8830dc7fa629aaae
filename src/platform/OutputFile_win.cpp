#include "platform/OutputFile.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <string>
#include <windows.h>

namespace tolvan::platform {
namespace {

HANDLE asHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// The system's text without the line end and full stop that Windows puts after it.
QString systemText(DWORD error)
{
    QString text = qt_error_string(static_cast<int>(error)).trimmed();
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

} // namespace

OutputFile OutputFile::open(const QString &path)
{
    OutputFile file;
    const auto why = [&]() -> QString {
        const std::wstring native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
        // A first look, so that what is plainly not a file is refused without being opened; what
        // decides is the look at what was opened, below.
        if (const DWORD attrs = GetFileAttributesW(native.c_str()); attrs != INVALID_FILE_ATTRIBUTES) {
            if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
                return reasonFor(Refusal::Link);
            if (attrs & FILE_ATTRIBUTE_DIRECTORY)
                return reasonFor(Refusal::Folder);
        }
        // A reparse point (symbolic link, junction) is opened as itself, never followed. A file
        // created here may be deleted again through its handle; an existing one never is.
        HANDLE h = CreateFileW(native.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        file.m_created = h != INVALID_HANDLE_VALUE;
        if (h == INVALID_HANDLE_VALUE && (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS))
            h = CreateFileW(native.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return systemText(GetLastError());
        file.m_handle = reinterpret_cast<std::intptr_t>(h);
        // Devices (NUL, CON, COM1) and pipes are not files on a disk.
        if (GetFileType(h) != FILE_TYPE_DISK)
            return reasonFor(Refusal::NotRegular);
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(h, &info))
            return systemText(GetLastError());
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return reasonFor(Refusal::Link);
        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            return reasonFor(Refusal::Folder);
        if (info.nNumberOfLinks > 1)
            return reasonFor(Refusal::SecondName);
        return {};
    };
    file.m_reason = why();
    if (!file.m_reason.isEmpty()) {
        file.discard();
        file.close();
    }
    return file;
}

bool OutputFile::write(const QByteArray &bytes)
{
    if (!isOpen())
        return false;
    const HANDLE h = asHandle(m_handle);
    const LARGE_INTEGER start{};
    DWORD error = 0;
    if (!SetFilePointerEx(h, start, nullptr, FILE_BEGIN) || !SetEndOfFile(h))
        error = GetLastError();
    for (qsizetype done = 0; error == 0 && done < bytes.size();) {
        const auto chunk = static_cast<DWORD>(std::min<qsizetype>(bytes.size() - done, qsizetype(1) << 30));
        DWORD written = 0;
        if (!WriteFile(h, bytes.constData() + done, chunk, &written, nullptr))
            error = GetLastError();
        done += written;
    }
    // A write the system took in memory can still fail on its way to the disk.
    if (error == 0 && !FlushFileBuffers(h))
        error = GetLastError();
    if (error == 0) {
        m_created = false; // the file is the program's output now, kept
        const bool closed = CloseHandle(h);
        m_handle = kNoHandle;
        if (closed)
            return true;
        error = GetLastError();
    }
    m_reason = systemText(error);
    if (isOpen() && SetFilePointerEx(h, start, nullptr, FILE_BEGIN))
        SetEndOfFile(h); // no half page that could be read as a whole one
    discard();
    return false;
}

void OutputFile::discard()
{
    if (!m_created || !isOpen())
        return;
    // Deleted through the handle: exactly the file created here, once the handle closes.
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = TRUE;
    SetFileInformationByHandle(asHandle(m_handle), FileDispositionInfo, &info, sizeof info);
    m_created = false;
}

void OutputFile::close()
{
    if (m_handle != kNoHandle)
        CloseHandle(asHandle(m_handle));
    m_handle = kNoHandle;
}

} // namespace tolvan::platform
