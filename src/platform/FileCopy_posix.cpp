#include "platform/FileCopy.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan::platform {
namespace {

// The kernel copies the data without bringing it to user space: copy_file_range where the file
// systems allow it (as cp does), sendfile otherwise.
int copyData(int from, int to, off_t size)
{
    bool rangeWorks = true;
    off_t done = 0;
    while (done < size) {
        const auto chunk = static_cast<size_t>(size - done);
        ssize_t n = rangeWorks ? copy_file_range(from, nullptr, to, nullptr, chunk, 0) : sendfile(to, from, nullptr, chunk);
        if (n < 0 && rangeWorks && done == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            rangeWorks = false;
            continue;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break; // the source shrank while being copied
        done += n;
    }
    return 0;
}

} // namespace

int copyRegularFile(const QString &source, const QString &target)
{
    const QByteArray from = source.toUtf8();
    const QByteArray to = target.toUtf8();
    // Non-blocking so that a pipe in the tree is refused instead of waiting for a writer.
    const int in = open(from.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (in < 0)
        return errno;
    struct stat st {};
    const int statError = fstat(in, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : ENOTSUP);
    if (statError != 0) {
        close(in);
        return statError;
    }
    const mode_t mode = st.st_mode & 07777;
    constexpr int kWrite = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW;
    int out = open(to.constData(), kWrite, mode);
    if (out < 0 && errno == ELOOP && unlink(to.constData()) == 0) // a link stands there: replace it
        out = open(to.constData(), kWrite, mode);
    if (out < 0) {
        const int error = errno;
        close(in);
        return error;
    }
    int error = copyData(in, out, st.st_size);
    if (error == 0 && fchmod(out, mode) != 0)
        error = errno;
    close(in);
    if (close(out) != 0 && error == 0)
        error = errno;
    return error;
}

} // namespace tolvan::platform
