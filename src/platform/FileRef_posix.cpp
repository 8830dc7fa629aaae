/*
 * Reads the creation time with statx, from a link itself rather than its target.
 */
#include "platform/FileRef.h"

#include "platform/FileName.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tolvan::platform {

std::optional<std::int64_t> FileRef::creationTime() const
{
    if (isNull())
        return std::nullopt;
    struct statx stx {};
    if (statx(AT_FDCWD, fileNameBytes(m_path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME, &stx) != 0)
        return std::nullopt;
    // statx can succeed without a birth time; the mask tells whether the field was filled.
    if (stx.stx_mask & STATX_BTIME)
        return static_cast<std::int64_t>(stx.stx_btime.tv_sec);
    return static_cast<std::int64_t>(stx.stx_ctime.tv_sec);
}

} // namespace tolvan::platform
