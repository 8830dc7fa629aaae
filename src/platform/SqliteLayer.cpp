/*
 * Builds an sqlite3_vfs that answers most calls by forwarding them to another one. stackedVfs
 * fills a new structure with the caller's open call and the forwarders, and stores the lower layer
 * in pAppData. When SQLite calls a forwarder, under() reads that pointer back and the lower
 * layer's own function does the work. The lower layer must therefore outlive the new one, and
 * pAppData is not free for other use.
 */
#include "platform/SqliteLayer.h"

namespace tolvan::platform {
namespace {

// The forwarders pass this result as the first argument too, because the lower layer's functions
// expect their own structure, with its own pAppData.
sqlite3_vfs *under(sqlite3_vfs *layer) { return static_cast<sqlite3_vfs *>(layer->pAppData); }

int xDelete(sqlite3_vfs *v, const char *name, int sync) { return under(v)->xDelete(under(v), name, sync); }
int xAccess(sqlite3_vfs *v, const char *name, int flags, int *out) { return under(v)->xAccess(under(v), name, flags, out); }
int xFullPathname(sqlite3_vfs *v, const char *name, int size, char *out)
{
    return under(v)->xFullPathname(under(v), name, size, out);
}
void *xDlOpen(sqlite3_vfs *v, const char *name) { return under(v)->xDlOpen(under(v), name); }
void xDlError(sqlite3_vfs *v, int size, char *out) { under(v)->xDlError(under(v), size, out); }
void (*xDlSym(sqlite3_vfs *v, void *handle, const char *symbol))(void) { return under(v)->xDlSym(under(v), handle, symbol); }
void xDlClose(sqlite3_vfs *v, void *handle) { under(v)->xDlClose(under(v), handle); }
int xRandomness(sqlite3_vfs *v, int size, char *out) { return under(v)->xRandomness(under(v), size, out); }
int xSleep(sqlite3_vfs *v, int microseconds) { return under(v)->xSleep(under(v), microseconds); }
int xCurrentTime(sqlite3_vfs *v, double *out) { return under(v)->xCurrentTime(under(v), out); }
int xGetLastError(sqlite3_vfs *v, int size, char *out) { return under(v)->xGetLastError(under(v), size, out); }
int xCurrentTimeInt64(sqlite3_vfs *v, sqlite3_int64 *out) { return under(v)->xCurrentTimeInt64(under(v), out); }

} // namespace

sqlite3_vfs stackedVfs(sqlite3_vfs *underneath, const char *name, int fileSize,
                       int (*open)(sqlite3_vfs *, const char *, sqlite3_file *, int, int *))
{
    sqlite3_vfs vfs{};
    // Version 2 adds xCurrentTimeInt64; the system call members of version 3 stay null.
    vfs.iVersion = 2;
    // SQLite allocates this many bytes for the sqlite3_file given to xOpen, so it must cover all
    // that the open call stores there.
    vfs.szOsFile = fileSize;
    vfs.mxPathname = underneath->mxPathname;
    // Only the pointer is kept: the string must live as long as the layer.
    vfs.zName = name;
    vfs.pAppData = underneath;
    vfs.xOpen = open;
    vfs.xDelete = xDelete;
    vfs.xAccess = xAccess;
    vfs.xFullPathname = xFullPathname;
    vfs.xDlOpen = xDlOpen;
    vfs.xDlError = xDlError;
    vfs.xDlSym = xDlSym;
    vfs.xDlClose = xDlClose;
    vfs.xRandomness = xRandomness;
    vfs.xSleep = xSleep;
    vfs.xCurrentTime = xCurrentTime;
    vfs.xGetLastError = xGetLastError;
    // A version 1 structure may end before this member, so the version is tested before the member
    // is read. With null here, SQLite uses xCurrentTime.
    vfs.xCurrentTimeInt64 = underneath->iVersion >= 2 && underneath->xCurrentTimeInt64 ? xCurrentTimeInt64 : nullptr;
    return vfs;
}

} // namespace tolvan::platform
