#pragma once
#include <QString>
#include <cstdint>
#include <optional>

struct sqlite3_vfs;

namespace tolvan::platform {

// SQLite opens an instance database and its companion files (-journal, -wal, -shm) itself, by
// name: an outside file given a second name there (a hard link), or a link, would receive the
// database's pages. The guard is an SQLite file layer over the system's own that opens every
// such file without following a link and then looks, on the descriptor or handle it opened (no
// race between a check and the open), at what it got: anything but a regular file with one name
// is closed at once, before a byte is read or written, and the open fails.
//
// POSIX: open(O_NOFOLLOW | O_NONBLOCK), then fstat: S_ISREG and st_nlink == 1. Windows:
// CreateFileW(FILE_FLAG_OPEN_REPARSE_POINT), then GetFileInformationByHandle and GetFileType: no
// reparse point, a disk file, nNumberOfLinks == 1. The system's layer does the rest (locks, shared
// memory, reads and writes): the guard replaces its open call (SQLite's xSetSystemCall) while it
// hands an open to it, on the calling thread only, so connections outside the guard are unchanged.
// The open of the shared memory (-shm), which SQLite makes at its first use, is guarded as well.
//
// Every connection of SqliteConnection uses this layer unless told otherwise; the copy's layer of
// the backup (SequentialVfs) stands on it.

// What the guard refused, and why.
struct FileRefusal {
    enum class Reason { Link, SeveralNames, NotRegular };
    QString path;
    Reason reason = Reason::NotRegular;

    // "<path> : inaccessible (plusieurs noms)", "(lien symbolique)", "(pas un fichier ordinaire)".
    [[nodiscard]] QString text() const;
};

// The name of the guarded layer, registered on first use.
[[nodiscard]] const char *guardedSqliteVfs();
// The layer that connections to instance databases use: the guarded one, or the system's own
// (nullptr) while the benchmark measures what the guard costs.
[[nodiscard]] const char *instanceDatabaseVfs();
// For bench_upgrade only, to measure the guard side by side: connections opened afterwards go
// straight to the system's layer.
void bypassSqliteGuardForBenchmark(bool bypass);

// The last file the guard refused on this thread since the last call; taken once.
[[nodiscard]] std::optional<FileRefusal> takeSqliteRefusal();

// The system's error that SQLite keeps for an open that failed (sqlite3_system_errno) says that
// nothing stands at the path: the file, or a folder on the way to it, is missing (or is a file).
[[nodiscard]] bool isMissingFileError(int systemError);

// A file created new, never an existing entry and never through a link, kept open so that its
// contents can be flushed to the disk once others (SQLite) have written them by its name.
class NewFile {
public:
    NewFile() = default;
    ~NewFile();
    NewFile(NewFile &&other) noexcept;
    NewFile &operator=(NewFile &&other) noexcept;
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    // Creates the file at path exclusively; error is 0, EEXIST when anything stands at the name
    // (a link included), or the system's error number.
    [[nodiscard]] static NewFile create(const QString &path, int &error);
    [[nodiscard]] bool isOpen() const { return m_handle != kNoHandle; }
    // Writes the file's contents and size through to the disk: 0 or the system's error number.
    [[nodiscard]] int sync() const;
    // The entry at path (not followed if it is a link) is still this file.
    [[nodiscard]] bool isAt(const QString &path) const;
    void close();

private:
    static constexpr std::intptr_t kNoHandle = -1;
    std::intptr_t m_handle = kNoHandle;
};

// Writes a folder's entries (a new name, a rename) through to the disk: 0 or the system's error
// number. On Windows, where a folder has no such flush, the file system's own journal keeps them;
// 0.
[[nodiscard]] int syncFolder(const QString &path);

namespace detail {
// Set while the guarded layer hands an open to the system's layer, on this thread.
[[nodiscard]] bool guarding();
void refuse(const QString &path, FileRefusal::Reason reason);
// Replaces the system layer's open call by the guarded one (per system); false when the layer
// offers no way to, and the guard then refuses every open.
[[nodiscard]] bool installOpenGuard(sqlite3_vfs *system);
} // namespace detail

} // namespace tolvan::platform
