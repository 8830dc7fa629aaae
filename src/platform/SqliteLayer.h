#pragma once
#include <sqlite3.h>

namespace tolvan::platform {

// A VFS of the program's stacked on another one: it gives its own open call (the one thing it
// changes) and a file size; everything else (delete, access, full path, dynamic loading,
// randomness, sleep, time, last error) goes to the layer underneath, as that layer's own calls.
// Returns the new layer, named `name`, ready to register; the layer underneath is kept in
// pAppData.
[[nodiscard]] sqlite3_vfs stackedVfs(sqlite3_vfs *under, const char *name, int fileSize,
                                     int (*open)(sqlite3_vfs *, const char *, sqlite3_file *, int, int *));

} // namespace tolvan::platform
