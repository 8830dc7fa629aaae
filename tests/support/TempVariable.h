#pragma once

namespace tolvan::test {

// The environment variable that names the folder QDir::tempPath() gives: TMPDIR on POSIX
// systems, TMP on Windows. A test points it at a folder of its own.
[[nodiscard]] const char *tempVariable();

} // namespace tolvan::test
