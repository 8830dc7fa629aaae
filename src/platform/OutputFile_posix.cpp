#include "platform/OutputFile.h"

#include "platform/FileName.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan::platform {
namespace {

int fd(std::intptr_t handle) { return static_cast<int>(handle); }

// Every system call here is retried when a signal cuts it short.
template <typename Call> auto retried(Call call)
{
    decltype(call()) result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

} // namespace

OutputFile OutputFile::open(const QString &path)
{
    OutputFile file;
    // What stands at the name, when it is not a file the program may write into.
    const auto refusal = [](const struct stat &st) -> std::optional<Refusal> {
        if (S_ISLNK(st.st_mode))
            return Refusal::Link;
        if (S_ISDIR(st.st_mode))
            return Refusal::Folder;
        if (!S_ISREG(st.st_mode))
            return Refusal::NotRegular;
        if (st.st_nlink > 1)
            return Refusal::SecondName;
        return std::nullopt;
    };
    const auto why = [&]() -> QString {
        // The folder is the operator's choice and is reached as the system resolves it; the name
        // in it is never followed.
        const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
        const QByteArray folder = fileNameBytes(slash <= 0 ? QStringLiteral("/") : absolute.left(slash));
        file.m_name = absolute.sliced(slash + 1);
        if (file.m_name.isEmpty())
            return reasonFor(Refusal::Folder);
        file.m_folder = retried([&] { return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        if (file.m_folder < 0)
            return qt_error_string(errno);
        const int at = fd(file.m_folder);
        const QByteArray nameBytes = fileNameBytes(file.m_name);
        const char *name = nameBytes.constData();

        // A first look, so that a device is never even opened (opening some has effects of its
        // own); what decides is the look at what was opened, below.
        struct stat st {};
        if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (const auto r = refusal(st))
                return reasonFor(*r);
        } else if (errno != ENOENT) {
            return qt_error_string(errno);
        }
        constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        file.m_handle = retried([&] { return ::openat(at, name, kFlags | O_CREAT | O_EXCL, 0666); });
        file.m_created = file.m_handle >= 0;
        if (file.m_handle < 0 && errno == EEXIST)
            file.m_handle = retried([&] { return ::openat(at, name, kFlags); });
        if (file.m_handle < 0) {
            const int error = errno;
            // A link (O_NOFOLLOW), a folder, a pipe nobody reads or a socket put there since the look.
            if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                if (const auto r = refusal(st))
                    return reasonFor(*r);
            return qt_error_string(error);
        }
        if (::fstat(fd(file.m_handle), &st) != 0)
            return qt_error_string(errno);
        if (const auto r = refusal(st))
            return reasonFor(*r);
        return {};
    };
    file.m_reason = why();
    if (!file.m_reason.isEmpty()) {
        file.discard(); // a file created here and found to be anything but one name is not left behind
        file.close();
    }
    return file;
}

bool OutputFile::write(const QByteArray &bytes)
{
    if (!isOpen())
        return false;
    int error = retried([&] { return ::ftruncate(fd(m_handle), 0); }) == 0 ? 0 : errno;
    for (qsizetype done = 0; error == 0 && done < bytes.size();) {
        const ssize_t n = retried(
            [&] { return ::pwrite(fd(m_handle), bytes.constData() + done, static_cast<size_t>(bytes.size() - done), done); });
        if (n < 0)
            error = errno;
        else
            done += n;
    }
    // A write the disk took in memory can still fail on its way to the disk (quota, network file systems).
    if (error == 0 && retried([&] { return ::fsync(fd(m_handle)); }) != 0)
        error = errno;
    if (error == 0) {
        m_created = false; // the file is the program's output now, kept
        const int closing = ::close(fd(m_handle));
        m_handle = kNoHandle;
        if (closing == 0 || errno == EINTR)
            return true;
        error = errno;
    }
    m_reason = qt_error_string(error);
    if (isOpen())
        static_cast<void>(::ftruncate(fd(m_handle), 0)); // no half page that could be read as a whole one
    discard();
    return false;
}

void OutputFile::discard()
{
    if (!m_created || m_folder == kNoHandle)
        return;
    // Only the file opened here: whatever took its name since is left alone.
    const QByteArray name = fileNameBytes(m_name);
    struct stat opened {};
    struct stat named {};
    if (isOpen() && ::fstat(fd(m_handle), &opened) == 0
        && ::fstatat(fd(m_folder), name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino)
        ::unlinkat(fd(m_folder), name.constData(), 0);
    m_created = false;
}

void OutputFile::close()
{
    if (m_handle != kNoHandle)
        ::close(fd(m_handle));
    if (m_folder != kNoHandle)
        ::close(fd(m_folder));
    m_handle = kNoHandle;
    m_folder = kNoHandle;
}

} // namespace tolvan::platform
