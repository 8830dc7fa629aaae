/*
 * Copies through the error_code overloads of std::filesystem, so a failure comes back as a number,
 * not an exception.
 */
#include "platform/FileCopy.h"

#include <filesystem>

namespace tolvan::platform {

int copyRegularFile(const QString &source, const QString &target)
{
    namespace fs = std::filesystem;
    const fs::path from(reinterpret_cast<const wchar_t *>(source.utf16()));
    const fs::path to(reinterpret_cast<const wchar_t *>(target.utf16()));
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(to, ec)))
        fs::remove(to, ec);
    // Looking up a missing target can leave an error in ec that is not the copy's.
    ec.clear();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return ec.value();
}

} // namespace tolvan::platform
