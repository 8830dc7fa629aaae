#include "upgrade/SequentialVfs.h"

#include "platform/SqliteGuard.h"
#include "platform/SqliteLayer.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace tolvan::upgrade {
namespace {

// SQLite's own file layer passes at most 128 KiB - 1 bytes to one system call (a longer request
// silently becomes a shorter one): a block stays well below.
constexpr int kBlock = 64 * 1024;
// What is gathered before it is written: a batch of blocks.
constexpr int kBatch = 16 * kBlock;

sqlite3_vfs *g_system = nullptr; // the layer underneath: the guard of instance databases
sqlite3_vfs g_vfs;

int writeBlocks(sqlite3_file *real, const char *data, int length, sqlite3_int64 offset)
{
    for (int done = 0; done < length; done += kBlock) {
        const int rc = real->pMethods->xWrite(real, data + done, std::min(kBlock, length - done), offset + done);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

// A thread that writes one batch while the connection gathers the next: the system's copy into
// its file cache and SQLite's own work on the pages then run on two cores. While a batch is in
// flight the file underneath is the thread's: every other call on it waits first. (Reading
// ahead in a thread as well was measured slower on two cores: three threads for two cores.)
class WriteBehind {
public:
    explicit WriteBehind(sqlite3_file *real) : m_real(real), m_thread([this] { run(); }) {}
    ~WriteBehind()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    WriteBehind(const WriteBehind &) = delete;
    WriteBehind &operator=(const WriteBehind &) = delete;

    // Starts writing a batch; the one before must have been waited for. The buffer stays the
    // thread's until wait().
    void start(const char *data, int length, sqlite3_int64 offset)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_data = data;
            m_length = length;
            m_offset = offset;
        }
        m_wake.notify_all();
    }
    // Waits for the batch in flight to be written; its outcome.
    int wait()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_data == nullptr; });
        return m_rc;
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_data != nullptr; });
            if (m_data == nullptr)
                return; // stopped with nothing in flight
            const char *data = m_data;
            const int length = m_length;
            const sqlite3_int64 offset = m_offset;
            lock.unlock();
            const int rc = writeBlocks(m_real, data, length, offset);
            lock.lock();
            m_rc = rc;
            m_data = nullptr;
            m_wake.notify_all();
        }
    }

    sqlite3_file *m_real;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    const char *m_data = nullptr;
    int m_length = 0;
    sqlite3_int64 m_offset = 0;
    int m_rc = SQLITE_OK;
    bool m_stop = false;
    std::thread m_thread; // last: started once the members it uses are set
};

// What SQLite allocates for a file of this layer: the file of the layer underneath and its
// buffers. The block holds what was read ahead (clean) or gathers writes (dirty); a file that is
// written gets a spare buffer and a writer at its first batch: the writer writes the one while
// the connection gathers into the other.
struct File {
    sqlite3_file base; // first: SQLite sees a File as its sqlite3_file
    sqlite3_file *real;
    char *block;
    sqlite3_int64 start;
    int length;
    bool dirty;
    char *spare;
    WriteBehind *writer;
    bool inFlight;      // the writer holds the spare
    bool direct;        // not a main database (a journal, a WAL, a temporary file): passed through
    int failure;        // the first failed write of gathered data: every later call reports it
    sqlite3_int64 size; // the size read ahead against, -1 until asked again (the file may change
                        // under a lock change, and does under a write or a truncation)
};

File *self(sqlite3_file *file) { return reinterpret_cast<File *>(file); }
const sqlite3_io_methods *io(const File *f) { return f->real->pMethods; }

// Waits for the batch in flight, if any; the first failed write.
int drain(File *f)
{
    if (f->inFlight) {
        const int rc = f->writer->wait();
        if (f->failure == SQLITE_OK)
            f->failure = rc;
        f->inFlight = false;
    }
    return f->failure;
}

// The spare buffer and the writer; false when the system gives neither (the batches are then
// written in the connection's thread).
bool startWriter(File *f)
{
    if (f->writer)
        return true;
    if (!f->spare)
        f->spare = static_cast<char *>(sqlite3_malloc(kBatch));
    if (!f->spare)
        return false;
    try {
        f->writer = new WriteBehind(f->real);
    } catch (...) { // no memory or no thread: an exception must not cross SQLite
        f->writer = nullptr;
    }
    return f->writer != nullptr;
}

// Hands the gathered batch to the writer, and gathers the next one in the other buffer.
int handOff(File *f)
{
    int rc = drain(f);
    if (rc == SQLITE_OK && f->dirty && f->length > 0) {
        if (startWriter(f)) {
            f->writer->start(f->block, f->length, f->start);
            f->inFlight = true;
            std::swap(f->block, f->spare);
        } else if (rc = writeBlocks(f->real, f->block, f->length, f->start); rc != SQLITE_OK) {
            f->failure = rc;
        }
    }
    f->dirty = false;
    f->length = 0;
    return rc;
}

// Writes out everything gathered and waits until the file underneath holds it; a clean block
// is kept.
int flush(File *f)
{
    int rc = drain(f);
    if (f->dirty) {
        if (rc == SQLITE_OK && f->length > 0 && (rc = writeBlocks(f->real, f->block, f->length, f->start)) != SQLITE_OK)
            f->failure = rc;
        f->dirty = false;
        f->length = 0;
    }
    return rc;
}

// Flushes, and forgets what was read ahead and the size: the file may change under it.
int settle(File *f)
{
    const int rc = flush(f);
    f->length = 0;
    f->size = -1;
    return rc;
}

int xClose(sqlite3_file *file)
{
    File *f = self(file);
    const int rc = flush(f);
    delete f->writer;
    const int closed = io(f)->xClose(f->real);
    sqlite3_free(f->spare);
    sqlite3_free(f->block);
    sqlite3_free(f->real);
    return rc != SQLITE_OK ? rc : closed;
}

int xRead(sqlite3_file *file, void *out, int amount, sqlite3_int64 offset)
{
    File *f = self(file);
    if (f->direct)
        return io(f)->xRead(f->real, out, amount, offset);
    if (const int rc = flush(f); rc != SQLITE_OK)
        return rc;
    if (f->length > 0 && offset >= f->start && offset + amount <= f->start + f->length) {
        std::memcpy(out, f->block + (offset - f->start), static_cast<std::size_t>(amount));
        return SQLITE_OK;
    }
    f->length = 0;
    if (f->size < 0 && io(f)->xFileSize(f->real, &f->size) != SQLITE_OK)
        f->size = -1;
    if (amount >= kBlock || f->size - offset < amount)
        return io(f)->xRead(f->real, out, amount, offset); // also gives a short read its own answer
    const int ahead = static_cast<int>(std::min<sqlite3_int64>(kBlock, f->size - offset));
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
    if (f->direct)
        return io(f)->xWrite(f->real, in, amount, offset);
    if (!f->dirty)
        f->length = 0; // what was read ahead no longer holds once the file is written
    f->size = -1;
    if (f->failure != SQLITE_OK)
        return f->failure;
    if (f->dirty && offset == f->start + f->length && f->length + amount <= kBatch) {
        std::memcpy(f->block + f->length, in, static_cast<std::size_t>(amount));
        f->length += amount;
        return SQLITE_OK;
    }
    if (const int rc = handOff(f); rc != SQLITE_OK)
        return rc;
    if (amount > kBatch) {
        const int rc = drain(f);
        return rc != SQLITE_OK ? rc : writeBlocks(f->real, static_cast<const char *>(in), amount, offset);
    }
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

// The calls below use the file underneath without changing it: they wait for the transfer in flight.
File *idle(sqlite3_file *file)
{
    File *f = self(file);
    (void)drain(f); // a failed write stays for the next call that reports one
    return f;
}

int xCheckReservedLock(sqlite3_file *file, int *out)
{
    const File *f = idle(file);
    return io(f)->xCheckReservedLock(f->real, out);
}

int xFileControl(sqlite3_file *file, int op, void *arg)
{
    File *f = self(file);
    // SQLite announces the growing size before every page it writes out of its cache; the file
    // underneath acts on it only with a chunk size or a memory map, and this layer sets neither.
    // Passing it on would wait for the batch in flight at every page.
    if (op == SQLITE_FCNTL_SIZE_HINT)
        return SQLITE_OK;
    const int rc = flush(f);
    return rc != SQLITE_OK ? rc : io(f)->xFileControl(f->real, op, arg);
}

int xSectorSize(sqlite3_file *file)
{
    const File *f = idle(file);
    return io(f)->xSectorSize(f->real);
}
int xDeviceCharacteristics(sqlite3_file *file)
{
    const File *f = idle(file);
    return io(f)->xDeviceCharacteristics(f->real);
}

// The shared-memory and memory-map calls of a database in WAL mode pass straight through.
int xShmMap(sqlite3_file *file, int page, int size, int extend, void volatile **out)
{
    const File *f = idle(file);
    return io(f)->iVersion >= 2 ? io(f)->xShmMap(f->real, page, size, extend, out) : SQLITE_IOERR_SHMMAP;
}
int xShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    const File *f = idle(file);
    return io(f)->iVersion >= 2 ? io(f)->xShmLock(f->real, offset, n, flags) : SQLITE_IOERR_SHMLOCK;
}
void xShmBarrier(sqlite3_file *file)
{
    const File *f = idle(file);
    if (io(f)->iVersion >= 2)
        io(f)->xShmBarrier(f->real);
}
int xShmUnmap(sqlite3_file *file, int deleteFlag)
{
    const File *f = idle(file);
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
    // A WAL is never locked (its readers and writers take locks in the database's shared
    // memory), so nothing would tell when to forget what was read ahead of it: only a main
    // database, which is locked for every transaction, is read ahead and gathered.
    f->direct = (flags & SQLITE_OPEN_MAIN_DB) == 0;
    f->block = f->direct ? nullptr : static_cast<char *>(sqlite3_malloc(kBatch));
    f->start = 0;
    f->length = 0;
    f->dirty = false;
    f->spare = nullptr;
    f->writer = nullptr;
    f->inFlight = false;
    f->failure = SQLITE_OK;
    f->size = -1;
    // The guard, unless the benchmark measures without it: then the system's own layer.
    sqlite3_vfs *under = sqlite3_vfs_find(platform::instanceDatabaseVfs());
    f->real = under ? static_cast<sqlite3_file *>(sqlite3_malloc(under->szOsFile)) : nullptr;
    int rc = under && f->real && (f->block || f->direct) ? SQLITE_OK : SQLITE_NOMEM;
    if (rc == SQLITE_OK) {
        std::memset(f->real, 0, static_cast<std::size_t>(under->szOsFile));
        rc = under->xOpen(under, name, f->real, flags, outFlags);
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

} // namespace

const char *sequentialVfs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_system = sqlite3_vfs_find(platform::guardedSqliteVfs());
        g_vfs = platform::stackedVfs(g_system, "tolvan-sequentiel", static_cast<int>(sizeof(File)), xOpen);
        sqlite3_vfs_register(&g_vfs, 0);
    });
    return g_vfs.zName;
}

} // namespace tolvan::upgrade
