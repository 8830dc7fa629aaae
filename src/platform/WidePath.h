#pragma once
#include <QString>
#include <string>

namespace tolvan::platform {

// A path as Windows' wide-character calls take it: the system's separators, and the "\\?\" form
// (or "\\?\UNC\") once a clean absolute path nears MAX_PATH, which those calls refuse otherwise.
// Windows builds only.
[[nodiscard]] std::wstring widePath(const QString &path);

} // namespace tolvan::platform
