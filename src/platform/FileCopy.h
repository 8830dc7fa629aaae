#pragma once
#include <QString>

namespace tolvan::platform {

// Copies the content and permissions of the regular file source to target, replacing a file or
// a link standing there (a link is never written through). 0, or the OS error number.
[[nodiscard]] int copyRegularFile(const QString &source, const QString &target);

} // namespace tolvan::platform
