#pragma once
#include <QString>

namespace tolvan::test {

// Makes a symbolic link at `link` to `target` (a folder link when target is a folder; a target
// that does not exist gives a dangling file link). False when the system made none: Windows makes
// one only with the privilege or in developer mode, and Wine 8 answers success but makes nothing,
// so a link test skips then.
[[nodiscard]] bool makeSymbolicLink(const QString &target, const QString &link);

// Why a link test did not run.
inline constexpr const char *kNoSymbolicLink = "this system made no symbolic link";

} // namespace tolvan::test
