#include "upgrade/SequentialVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace tolvan::upgrade {
namespace {

// SQLite's own file layer passes at most 128 KiB - 1 bytes to one system call (a longer request
// silently becomes a shorter one): a block stays well below.
constexpr int kBlock = 64 * 1024;

sqlite3_vfs *g_system = nullptr; // the layer underneath
sqlite3_vfs g_vfs;

// What SQLite allocates for a file of this layer: the file of the layer underneath and one block,
// either read ahead (clean) or gathering writes (dirty).
struct File {
    sqlite3_file base; // first: SQLite sees a File as its sqlite3_file
    sqlite3_file *real;
    char *block;
    sqlite3_int64 start;
    int length;
    bool dirty;
};

File *self(sqlite3_file *file) { return reinterpret_cast<File *>(file); }
const sqlite3_io_methods *io(const File *f) { return f->real->pMethods; }

// Passes the gathered writes on; a clean block is kept.
int flush(File *f)
{
    if (!f->dirty)
        return SQLITE_OK;
    const int rc = f->length > 0 ? io(f)->xWrite(f->real, f->block, f->length, f->start) : SQLITE_OK;
    f->dirty = false;
    f->length = 0;
    return rc;
}

// Flushes, and forgets what was read ahead: the file may change under it.
int settle(File *f)
{
    const int rc = flush(f);
    f->length = 0;
    return rc;
}

int xClose(sqlite3_file *file)
{
    File *f = self(file);
    const int rc = flush(f);
    const int closed = io(f)->xClose(f->real);
    sqlite3_free(f->block);
    sqlite3_free(f->real);
    return rc != SQLITE_OK ? rc : closed;
}

int xRead(sqlite3_file *file, void *out, int amount, sqlite3_int64 offset)
{
    File *f = self(file);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    if (f->length > 0 && offset >= f->start && offset + amount <= f->start + f->length) {
        std::memcpy(out, f->block + (offset - f->start), static_cast<std::size_t>(amount));
        return SQLITE_OK;
    }
    f->length = 0;
    sqlite3_int64 size = 0;
    if (amount >= kBlock || io(f)->xFileSize(f->real, &size) != SQLITE_OK || size - offset < amount)
        return io(f)->xRead(f->real, out, amount, offset); // also gives a short read its own answer
    const int ahead = static_cast<int>(std::min<sqlite3_int64>(kBlock, size - offset));
    if (const int rc = io(f)->xRead(f->real, f->block, ahead, offset); rc != SQLITE_OK)
        return rc;
    f->start = offset;
    f->length = ahead;
    std::memcpy(out, f->block, static_cast<std::size_t>(amount));
    return SQLITE_OK;
}

int xWrite(sqlite3_file *file, const void *in, int amount, sqlite3_int64 offset)
{
    File *f = self(file);
    if (!f->dirty)
        f->length = 0;
    if (f->dirty && offset == f->start + f->length && f->length + amount <= kBlock) {
        std::memcpy(f->block + f->length, in, static_cast<std::size_t>(amount));
        f->length += amount;
        return SQLITE_OK;
    }
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    if (amount > kBlock)
        return io(f)->xWrite(f->real, in, amount, offset);
    std::memcpy(f->block, in, static_cast<std::size_t>(amount));
    f->start = offset;
    f->length = amount;
    f->dirty = true;
    return SQLITE_OK;
}

int xTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    File *f = self(file);
    const int rc = settle(f);
    return rc != SQLITE_OK ? rc : io(f)->xTruncate(f->real, size);
}

int xSync(sqlite3_file *file, int flags)
{
    File *f = self(file);
    const int rc = flush(f);
    return rc != SQLITE_OK ? rc : io(f)->xSync(f->real, flags);
}

int xFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    File *f = self(file);
    const int rc = flush(f);
    return rc != SQLITE_OK ? rc : io(f)->xFileSize(f->real, size);
}

int xLock(sqlite3_file *file, int level)
{
    File *f = self(file);
    const int rc = settle(f);
    return rc != SQLITE_OK ? rc : io(f)->xLock(f->real, level);
}

int xUnlock(sqlite3_file *file, int level)
{
    File *f = self(file);
    const int rc = settle(f);
    const int unlocked = io(f)->xUnlock(f->real, level);
    return rc != SQLITE_OK ? rc : unlocked;
}

int xCheckReservedLock(sqlite3_file *file, int *out) { return io(self(file))->xCheckReservedLock(self(file)->real, out); }

int xFileControl(sqlite3_file *file, int op, void *arg)
{
    File *f = self(file);
    const int rc = flush(f);
    return rc != SQLITE_OK ? rc : io(f)->xFileControl(f->real, op, arg);
}

int xSectorSize(sqlite3_file *file) { return io(self(file))->xSectorSize(self(file)->real); }
int xDeviceCharacteristics(sqlite3_file *file) { return io(self(file))->xDeviceCharacteristics(self(file)->real); }

// The shared-memory and memory-map calls of a database in WAL mode pass straight through.
int xShmMap(sqlite3_file *file, int page, int size, int extend, void volatile **out)
{
    const File *f = self(file);
    return io(f)->iVersion >= 2 ? io(f)->xShmMap(f->real, page, size, extend, out) : SQLITE_IOERR_SHMMAP;
}
int xShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    const File *f = self(file);
    return io(f)->iVersion >= 2 ? io(f)->xShmLock(f->real, offset, n, flags) : SQLITE_IOERR_SHMLOCK;
}
void xShmBarrier(sqlite3_file *file)
{
    const File *f = self(file);
    if (io(f)->iVersion >= 2)
        io(f)->xShmBarrier(f->real);
}
int xShmUnmap(sqlite3_file *file, int deleteFlag)
{
    const File *f = self(file);
    return io(f)->iVersion >= 2 ? io(f)->xShmUnmap(f->real, deleteFlag) : SQLITE_OK;
}
int xFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out)
{
    *out = nullptr; // no memory map: reads go through xRead
    (void)file;
    (void)offset;
    (void)amount;
    return SQLITE_OK;
}
int xUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *page)
{
    (void)file;
    (void)offset;
    (void)page;
    return SQLITE_OK;
}

const sqlite3_io_methods kMethods = {3,
                                     xClose,
                                     xRead,
                                     xWrite,
                                     xTruncate,
                                     xSync,
                                     xFileSize,
                                     xLock,
                                     xUnlock,
                                     xCheckReservedLock,
                                     xFileControl,
                                     xSectorSize,
                                     xDeviceCharacteristics,
                                     xShmMap,
                                     xShmLock,
                                     xShmBarrier,
                                     xShmUnmap,
                                     xFetch,
                                     xUnfetch};

int xOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    File *f = self(file);
    f->base.pMethods = nullptr; // SQLite closes nothing when opening fails
    f->real = static_cast<sqlite3_file *>(sqlite3_malloc(g_system->szOsFile));
    f->block = static_cast<char *>(sqlite3_malloc(kBlock));
    f->start = 0;
    f->length = 0;
    f->dirty = false;
    int rc = f->real && f->block ? SQLITE_OK : SQLITE_NOMEM;
    if (rc == SQLITE_OK) {
        std::memset(f->real, 0, static_cast<std::size_t>(g_system->szOsFile));
        rc = g_system->xOpen(g_system, name, f->real, flags, outFlags);
    }
    if (rc != SQLITE_OK) {
        if (f->real && f->real->pMethods)
            f->real->pMethods->xClose(f->real);
        sqlite3_free(f->block);
        sqlite3_free(f->real);
        return rc;
    }
    f->base.pMethods = &kMethods;
    return SQLITE_OK;
}

// Everything that is not about an open file goes to the layer underneath, as its own call.
int xDelete(sqlite3_vfs *, const char *name, int sync) { return g_system->xDelete(g_system, name, sync); }
int xAccess(sqlite3_vfs *, const char *name, int flags, int *out) { return g_system->xAccess(g_system, name, flags, out); }
int xFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return g_system->xFullPathname(g_system, name, size, out);
}
void *xDlOpen(sqlite3_vfs *, const char *name) { return g_system->xDlOpen(g_system, name); }
void xDlError(sqlite3_vfs *, int size, char *out) { g_system->xDlError(g_system, size, out); }
void (*xDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void) { return g_system->xDlSym(g_system, handle, symbol); }
void xDlClose(sqlite3_vfs *, void *handle) { g_system->xDlClose(g_system, handle); }
int xRandomness(sqlite3_vfs *, int size, char *out) { return g_system->xRandomness(g_system, size, out); }
int xSleep(sqlite3_vfs *, int microseconds) { return g_system->xSleep(g_system, microseconds); }
int xCurrentTime(sqlite3_vfs *, double *out) { return g_system->xCurrentTime(g_system, out); }
int xGetLastError(sqlite3_vfs *, int size, char *out) { return g_system->xGetLastError(g_system, size, out); }
int xCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out) { return g_system->xCurrentTimeInt64(g_system, out); }

} // namespace

const char *sequentialVfs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_system = sqlite3_vfs_find(nullptr);
        g_vfs = {};
        g_vfs.iVersion = 2;
        g_vfs.szOsFile = static_cast<int>(sizeof(File));
        g_vfs.mxPathname = g_system->mxPathname;
        g_vfs.zName = "tolvan-sequentiel";
        g_vfs.xOpen = xOpen;
        g_vfs.xDelete = xDelete;
        g_vfs.xAccess = xAccess;
        g_vfs.xFullPathname = xFullPathname;
        g_vfs.xDlOpen = xDlOpen;
        g_vfs.xDlError = xDlError;
        g_vfs.xDlSym = xDlSym;
        g_vfs.xDlClose = xDlClose;
        g_vfs.xRandomness = xRandomness;
        g_vfs.xSleep = xSleep;
        g_vfs.xCurrentTime = xCurrentTime;
        g_vfs.xGetLastError = xGetLastError;
        g_vfs.xCurrentTimeInt64 = g_system->iVersion >= 2 && g_system->xCurrentTimeInt64 ? xCurrentTimeInt64 : nullptr;
        sqlite3_vfs_register(&g_vfs, 0);
    });
    return g_vfs.zName;
}

} // namespace tolvan::upgrade
