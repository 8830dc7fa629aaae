/*
 * Holds the parts of reading that are the same on every platform. Both opening functions turn the
 * outcome of tryOpen into a value or an exception, and readAll gathers what repeated calls of
 * read() deliver, starting from wherever earlier reads stopped.
 */
#include "platform/InputFile.h"

#include "platform/IoError.h"

#include <algorithm>

namespace tolvan::platform {

std::optional<InputFile> InputFile::openIfPresent(const QString &path, Accept accept)
{
    OpenAttempt attempt = tryOpen(path, accept);
    // Tested before the error, because an absent file carries an error as well.
    if (attempt.absent)
        return std::nullopt;
    if (attempt.error)
        throw IoError(attempt.error->message());
    return std::move(attempt.file);
}

InputFile InputFile::open(const QString &path, Accept accept)
{
    OpenAttempt attempt = tryOpen(path, accept);
    if (attempt.error)
        throw IoError(attempt.error->message());
    return std::move(*attempt.file);
}

QByteArray InputFile::readAll(qsizetype limit, const QString &what)
{
    const auto tooLarge = [&] {
        constexpr qsizetype kMegabyte = qsizetype(1024) * 1024;
        const QString amount
            = limit % kMegabyte == 0 ? QStringLiteral("%1 Mo").arg(limit / kMegabyte) : QStringLiteral("%1 octets").arg(limit);
        return IoError(QStringLiteral("impossible de lire %1 : plus de %2, %3").arg(m_path, amount, what));
    };
    // A regular file too large is refused before a byte of it is read.
    if (m_size > limit)
        throw tooLarge();
    QByteArray data(m_size >= 0 ? static_cast<qsizetype>(m_size) : qsizetype(4096), Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size()) {
            // A regular file that fills its buffer is complete without another read; an empty one
            // stops here at once.
            if (m_size >= 0 && filled == m_size)
                break;
            // Room for one byte past the limit: a stream that fills it is too large.
            if (filled > limit)
                throw tooLarge();
            // With a limit of 10000, the buffer grows from 4096 to 8192 and then to 10001 bytes.
            data.resize(std::min(data.size() * 2, limit + 1));
        }
        const qsizetype got = read(data.data() + filled, data.size() - filled);
        if (got == 0)
            break;
        filled += got;
    }
    // Cuts off the uninitialised tail left when fewer bytes came than the buffer holds.
    data.resize(filled);
    return data;
}

} // namespace tolvan::platform
