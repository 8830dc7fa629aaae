#include "platform/IoError.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvan::platform {
namespace {

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
};

} // namespace

// Open, size, one read, close: a daily archive is checked with as few system calls as possible
// (an audit reads hundreds of them).
QByteArray readWholeFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw IoError(QStringLiteral("impossible d'ouvrir %1 (%2)").arg(path, reason(error)));
    }
    const Descriptor guard{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw IoError(QStringLiteral("impossible de lire %1 (%2)").arg(path, reason(errno)));
    if (S_ISDIR(st.st_mode))
        throw IoError(QStringLiteral("impossible de lire %1 : c'est un dossier").arg(path));

    // A regular file is read for the length it has now; anything else (st_size 0) up to its end.
    const qsizetype expected = S_ISREG(st.st_mode) ? static_cast<qsizetype>(st.st_size) : 0;
    QByteArray data(expected > 0 ? expected : 65536, Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == data.size()) {
            if (expected > 0)
                break;
            data.resize(data.size() * 2);
        }
        const ssize_t n = ::read(fd, data.data() + got, static_cast<size_t>(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw IoError(QStringLiteral("impossible de lire %1 (%2)").arg(path, reason(errno)));
        if (n == 0)
            break;
        got += n;
    }
    data.truncate(got);
    return data;
}

} // namespace tolvan::platform
