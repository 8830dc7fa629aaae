#include "platform/SqliteGuard.h"

#include "platform/PerThread.h"
#include "platform/SqliteLayer.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace tolvan::platform {
namespace {

sqlite3_vfs *g_system = nullptr; // the layer underneath
sqlite3_vfs g_vfs;
bool g_installed = false; // the system layer's open call is the guarded one
std::atomic<bool> g_bypassed{false};

thread_local bool t_guarding = false;

// The last refusal on this thread (see PerThread for why it is no thread_local).
std::optional<FileRefusal> &refusalHere()
{
    static PerThread<std::optional<FileRefusal>> storage([] { return new std::optional<FileRefusal>; });
    return storage.get();
}

// Marks the opens of the system layer made in its scope, on this thread, as guarded.
class Guarding {
public:
    Guarding() : m_previous(t_guarding) { t_guarding = true; }
    ~Guarding() { t_guarding = m_previous; }
    Guarding(const Guarding &) = delete;
    Guarding &operator=(const Guarding &) = delete;

private:
    bool m_previous;
};

// What SQLite allocates for a file of this layer: the file of the layer underneath follows it.
struct File {
    sqlite3_file base; // first: SQLite sees a File as its sqlite3_file
    sqlite3_file *real;
};

sqlite3_file *real(sqlite3_file *file) { return reinterpret_cast<File *>(file)->real; }
const sqlite3_io_methods *io(sqlite3_file *file) { return real(file)->pMethods; }

// Every call on an open file goes to the file underneath; only the shared memory's first map,
// which opens the -shm file, is guarded.
int xClose(sqlite3_file *file) { return io(file)->xClose(real(file)); }
int xRead(sqlite3_file *file, void *out, int amount, sqlite3_int64 offset)
{
    return io(file)->xRead(real(file), out, amount, offset);
}
int xWrite(sqlite3_file *file, const void *in, int amount, sqlite3_int64 offset)
{
    return io(file)->xWrite(real(file), in, amount, offset);
}
int xTruncate(sqlite3_file *file, sqlite3_int64 size) { return io(file)->xTruncate(real(file), size); }
int xSync(sqlite3_file *file, int flags) { return io(file)->xSync(real(file), flags); }
int xFileSize(sqlite3_file *file, sqlite3_int64 *size) { return io(file)->xFileSize(real(file), size); }
int xLock(sqlite3_file *file, int level) { return io(file)->xLock(real(file), level); }
int xUnlock(sqlite3_file *file, int level) { return io(file)->xUnlock(real(file), level); }
int xCheckReservedLock(sqlite3_file *file, int *out) { return io(file)->xCheckReservedLock(real(file), out); }
int xFileControl(sqlite3_file *file, int op, void *arg) { return io(file)->xFileControl(real(file), op, arg); }
int xSectorSize(sqlite3_file *file) { return io(file)->xSectorSize(real(file)); }
int xDeviceCharacteristics(sqlite3_file *file) { return io(file)->xDeviceCharacteristics(real(file)); }
int xShmMap(sqlite3_file *file, int page, int size, int extend, void volatile **out)
{
    if (io(file)->iVersion < 2)
        return SQLITE_IOERR_SHMMAP;
    const Guarding guarding;
    return io(file)->xShmMap(real(file), page, size, extend, out);
}
int xShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    return io(file)->iVersion >= 2 ? io(file)->xShmLock(real(file), offset, n, flags) : SQLITE_IOERR_SHMLOCK;
}
void xShmBarrier(sqlite3_file *file)
{
    if (io(file)->iVersion >= 2)
        io(file)->xShmBarrier(real(file));
}
int xShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return io(file)->iVersion >= 2 ? io(file)->xShmUnmap(real(file), deleteFlag) : SQLITE_OK;
}
int xFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out)
{
    if (io(file)->iVersion >= 3)
        return io(file)->xFetch(real(file), offset, amount, out);
    *out = nullptr;
    return SQLITE_OK;
}
int xUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *page)
{
    return io(file)->iVersion >= 3 ? io(file)->xUnfetch(real(file), offset, page) : SQLITE_OK;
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
    auto *f = reinterpret_cast<File *>(file);
    f->base.pMethods = nullptr; // SQLite closes nothing when opening fails
    // Without the guarded open call nothing may be opened: fail closed.
    if (!g_installed)
        return SQLITE_CANTOPEN;
    f->real = reinterpret_cast<sqlite3_file *>(f + 1);
    std::memset(f->real, 0, static_cast<std::size_t>(g_system->szOsFile));
    int rc = SQLITE_OK;
    {
        const Guarding guarding;
        rc = g_system->xOpen(g_system, name, f->real, flags, outFlags);
    }
    if (rc != SQLITE_OK) {
        if (f->real->pMethods)
            f->real->pMethods->xClose(f->real);
        return rc;
    }
    f->base.pMethods = &kMethods;
    return SQLITE_OK;
}

void registerGuard()
{
    g_system = sqlite3_vfs_find(nullptr);
    g_installed = detail::installOpenGuard(g_system);
    // The file underneath follows the layer's own, aligned as SQLite aligns its allocations.
    static_assert(sizeof(File) % 8 == 0);
    g_vfs = stackedVfs(g_system, "tolvan-garde", static_cast<int>(sizeof(File)) + g_system->szOsFile, xOpen);
    sqlite3_vfs_register(&g_vfs, 0);
}

// Registered while the program starts, on its one thread: the system layer's open call is then
// replaced before any connection, guarded or not, can be opening a file.
[[maybe_unused]] const bool g_registeredAtStart = guardedSqliteVfs() != nullptr;

} // namespace

// The handle is the system's own (a descriptor, a HANDLE); closing it is each system's.
NewFile::~NewFile() { close(); }

NewFile::NewFile(NewFile &&other) noexcept : m_handle(other.m_handle) { other.m_handle = kNoHandle; }

NewFile &NewFile::operator=(NewFile &&other) noexcept
{
    if (this != &other) {
        close();
        m_handle = other.m_handle;
        other.m_handle = kNoHandle;
    }
    return *this;
}

QString FileRefusal::text() const
{
    QString why;
    switch (reason) {
    case Reason::Link:
        why = QStringLiteral("lien symbolique");
        break;
    case Reason::SeveralNames:
        why = QStringLiteral("plusieurs noms");
        break;
    case Reason::NotRegular:
        why = QStringLiteral("pas un fichier ordinaire");
        break;
    }
    return path + QStringLiteral(" : inaccessible (") + why + QLatin1Char(')');
}

const char *guardedSqliteVfs()
{
    static std::once_flag once;
    std::call_once(once, registerGuard);
    return g_vfs.zName;
}

const char *instanceDatabaseVfs()
{
    const char *guarded = guardedSqliteVfs();
    return g_bypassed.load(std::memory_order_relaxed) ? nullptr : guarded;
}

void bypassSqliteGuardForBenchmark(bool bypass) { g_bypassed.store(bypass, std::memory_order_relaxed); }

std::optional<FileRefusal> takeSqliteRefusal()
{
    std::optional<FileRefusal> &here = refusalHere();
    if (!here)
        return std::nullopt;
    std::optional<FileRefusal> refusal;
    refusal.swap(here);
    return refusal;
}

namespace detail {
bool guarding() { return t_guarding; }

void refuse(const QString &path, FileRefusal::Reason reason) { refusalHere() = FileRefusal{path, reason}; }
} // namespace detail

} // namespace tolvan::platform
