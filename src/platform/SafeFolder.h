#pragma once
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

namespace tolvan::platform {

// A folder opened without following any link: from the drive root down when its path lies below
// the root (every component below it must be a real folder), otherwise from its parent folder.
// Every operation acts on a name inside this folder through the folder's own descriptor, so a
// link put in place by someone else between a check and an action cannot redirect the action.
// Results are 0 or the OS error number; ELOOP means a link stood where a folder was expected.
class SafeFolder {
public:
    enum class Kind { Missing, File, Folder, Link, Other };
    struct Size {
        std::int64_t files = 0; // files and links
        std::int64_t folders = 0;
        std::int64_t bytes = 0;
        // The first reason a part of the tree was left out of the figures (a folder or file that
        // could not be read); 0 when they are whole. What went away meanwhile is no loss.
        int error = 0;
    };

    SafeFolder() = default;
    ~SafeFolder();
    SafeFolder(SafeFolder &&other) noexcept;
    SafeFolder &operator=(SafeFolder &&other) noexcept;
    SafeFolder(const SafeFolder &) = delete;
    SafeFolder &operator=(const SafeFolder &) = delete;

    // Opens the folder at path. When it fails, error() tells why and failedAt() names the
    // component where it stopped (a link, a file, or the first missing one).
    [[nodiscard]] static SafeFolder open(const QString &path);
    // The folder the path leads to as the system resolves it, every link followed (a folder the
    // operator names, links and all), and opened as open does from its resolved path, which
    // path() then gives. When it fails, error() tells why: ENOENT when nothing stands there.
    [[nodiscard]] static SafeFolder openResolved(const QString &path);
    // The folder holding the entry at path, and the entry's name in it.
    [[nodiscard]] static SafeFolder openParent(const QString &path, QString &name);
    // Opens the folder at path as open does, first creating the folders missing on the way below
    // the drive root (without one, below the drive's own root folder), each made in a folder
    // already open and opened without following a link. Where a link, a file or a failure
    // stands on the way, error() and failedAt() tell it as open does.
    [[nodiscard]] static SafeFolder openCreating(const QString &path);

    [[nodiscard]] bool isOpen() const;
    [[nodiscard]] int error() const { return m_error; }
    [[nodiscard]] const QString &path() const { return m_path; }
    // In the system's own form, for the operator's eyes (a backslash on Windows).
    [[nodiscard]] QString failedAt() const { return QDir::toNativeSeparators(m_failedAt); }
    // A root folder's path (/, C:/) already ends with its slash.
    [[nodiscard]] QString pathOf(const QString &name) const
    {
        return m_path.endsWith(QLatin1Char('/')) ? m_path + name : m_path + QLatin1Char('/') + name;
    }

    [[nodiscard]] SafeFolder child(const QString &name) const;
    [[nodiscard]] Kind kind(const QString &name) const;
    // Names of the entries, sorted by their bytes. A byte of a name that is not valid UTF-8 stands
    // as the character U+DC00 + byte, which every operation of this class turns back into it.
    [[nodiscard]] QStringList entries() const;
    [[nodiscard]] std::optional<std::int64_t> creationTime(const QString &name) const;

    // A new folder (an existing real folder is no error).
    [[nodiscard]] int makeFolder(const QString &name) const;
    // A file, a link or an empty folder.
    [[nodiscard]] int remove(const QString &name) const;
    // The entry with everything in it: its files in listing order, then its folders depth-first,
    // then itself. 0 when it is gone or was never there. Links are removed, never followed.
    [[nodiscard]] int removeTree(const QString &name, bool continueOnError = false) const;
    // Asked at the safe points of a long operation: true stops it there.
    using StopCheck = std::function<bool()>;

    // Copies the entry (a file, a link as a link, or a folder with everything in it) into target
    // under targetName, as cp -r run as root does: set-id and sticky bits dropped, the umask
    // applied, the holes of sparse files kept. Anything else (pipe, device, socket) is refused.
    // A file or link standing at the target name is replaced, never written through. stop, when
    // given, is asked before each entry and between the blocks of a large file: once it says so,
    // the copy ends with ECANCELED, what was copied so far left for the caller to remove.
    [[nodiscard]] int copyTo(const QString &name, const SafeFolder &target, const QString &targetName,
                             const StopCheck &stop = {}) const;
    // Renames the entry into target; never replaces what stands there (EEXIST).
    [[nodiscard]] int moveTo(const QString &name, const SafeFolder &target, const QString &targetName) const;
    // Writes a new file beside the old one and renames it over the name: a link standing there is
    // replaced, not written through, and a failed write leaves the old file whole.
    [[nodiscard]] int replaceFile(const QString &name, const QByteArray &bytes) const;
    // Files, folders and bytes of the entry's tree, links not followed; what cannot be read is
    // left out, and Size::error tells the first reason.
    [[nodiscard]] Size measure(const QString &name) const;

    // An exclusive lock on the file name in this folder (created when missing), held until the
    // handle goes; the system drops it when the holding process dies, however it dies.
    class Lock {
    public:
        Lock() = default;
        ~Lock();
        Lock(Lock &&other) noexcept;
        Lock &operator=(Lock &&other) noexcept;
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;
        [[nodiscard]] bool held() const;

    private:
        friend class SafeFolder;
        std::intptr_t m_handle = kNoHandle;
        QString m_path;
    };
    // Takes the lock, or tells in holder the process id written by the one holding it
    // (EWOULDBLOCK then). A file at the name that has a second name (a hard link to a file
    // elsewhere) is refused with EMLINK: taking the lock writes into the file.
    [[nodiscard]] Lock lock(const QString &name, int &error, QString &holder) const;
    // The process id written in a lock file, and whether a live process holds that lock; reads
    // only.
    [[nodiscard]] bool isLocked(const QString &name, QString &holder) const;
    // Removes the lock file at name when it is a file of one name that no process holds: 0 then,
    // or when nothing stands there. EWOULDBLOCK when a live process holds it (holder as for
    // lock); anything else (a link, a second name, a folder) is left in place with its error.
    [[nodiscard]] int removeUnheldLock(const QString &name, QString &holder) const;

private:
    // A walk down the tree below this folder over this system's own calls (SafeFolderWalk.h):
    // the tree operations are written once over it.
    class Walk;

    // Where open() starts: the base, opened as the system resolves it (the drive root, a drive's
    // own root folder X:/, or the parent of a path outside both), and the names below it, each
    // reached without a link. Paths are clean (QDir::cleanPath); drive roots compare by `cs`.
    struct Start {
        QString base;
        QStringList names;
    };
    [[nodiscard]] static Start startOf(const QString &path, const QString &root, Qt::CaseSensitivity cs);
    // How this system compares the drive root with a path: by case on POSIX, without on Windows.
    [[nodiscard]] static Qt::CaseSensitivity driveCase();
    // The folder that holds the entry at the clean path, and the entry's name.
    [[nodiscard]] static QString parentOf(const QString &path, QString &name);
    // The kind of the entry, and the size of a file in bytes (0 for anything else), from one look.
    [[nodiscard]] Kind kindAndSize(const QString &name, std::int64_t &bytes) const;
    // Closes a folder or lock handle of this system and sets it to kNoHandle.
    static void closeHandle(std::intptr_t &handle);
    static constexpr std::intptr_t kNoHandle = -1;

    std::intptr_t m_handle = kNoHandle;
    int m_error = 0;
    QString m_path;
    QString m_failedAt;
};

} // namespace tolvan::platform
