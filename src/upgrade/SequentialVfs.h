#pragma once

namespace tolvan::upgrade {

// The name of an SQLite file layer over the system's own, for a backup: it reads ahead in blocks
// of 64 KiB and gathers writes in batches of 1 MiB, each batch written by a thread of its own
// while the next is gathered. A backup copies the pages of a database one after the other, one
// read and one write of a page each: through this layer a 200 MB copy makes some 6,000 system
// calls instead of 100,000, and the writes run beside SQLite's work on the pages. A failed write
// is reported by every later call on the file. Files opened through it must be used by one
// connection, for a sequential copy; everything else passes through unchanged. Registered on
// first use. It stands on the guard of instance databases (platform/SqliteGuard.h): the files it
// opens are opened by the guard, which refuses a link, a second name or a file that is not
// regular; the guard itself neither reads ahead nor gathers, so each layer does one thing.
[[nodiscard]] const char *sequentialVfs();

} // namespace tolvan::upgrade
