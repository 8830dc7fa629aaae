#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

namespace tolvan::platform {

// A path object of the platform: tests existence, lists folders, deletes and copies single entries.
// A symbolic link is an entry of its own: it is never followed when listing, deleting or copying.
// Every mutating operation records the OS error number of its outcome (0 = success) in lastError().
class FileRef {
public:
    FileRef() = default;
    explicit FileRef(QString nativePath);
    // The file a name given on the command line stands for: absolute from the current folder,
    // "." and ".." taken away, in the system's form. Made from the name's own bytes, so that a
    // name that is not UTF-8 still names its file.
    [[nodiscard]] static FileRef fromArgument(const QString &typed);

    [[nodiscard]] bool isNull() const { return m_path.isEmpty(); }
    [[nodiscard]] bool exists() const;
    [[nodiscard]] bool isFolder() const; // a real folder, not a link to one
    [[nodiscard]] bool isLink() const;
    [[nodiscard]] QString name() const;
    [[nodiscard]] QString nativePath() const { return m_path; }

    // Entries of a folder in listing order (by name, byte order); 1-based like the system expects.
    [[nodiscard]] int count() const;
    [[nodiscard]] FileRef item(int index) const;
    [[nodiscard]] FileRef child(const QString &name) const;
    [[nodiscard]] FileRef parent() const;

    bool createFolder();
    bool remove(); // a file, a link, or an empty folder
    // Copies this file (or link, as a link) into the folder `destination` under its own name.
    bool copyFileTo(const FileRef &destination);

    [[nodiscard]] int lastError() const { return m_lastError; }
    // Creation time in seconds since the epoch (birth time where the file system keeps one,
    // otherwise the last status change, which is never earlier than the creation).
    [[nodiscard]] std::optional<std::int64_t> creationTime() const;

    // Fault injection for tests: called before remove() and copyFileTo(), and by SafeFolder before
    // it removes, copies, moves or lists (a tree walk's folder), with the path in the system's
    // form; a non-zero result is taken as the OS error of that operation and nothing is done.
    // Pass nullptr to restore.
    using FaultHook = std::function<int(const QString &operation, const QString &path)>;
    static void setFaultHook(FaultHook hook);

    bool operator==(const FileRef &other) const { return m_path == other.m_path; }

private:
    QString m_path;
    mutable std::optional<QStringList> m_entries; // cached listing, refreshed by count()
    int m_lastError = 0;
};

// The fault the test hook asks for on this operation ("remove", "copy", "move", "list") of path; 0 when
// none (always, outside tests).
[[nodiscard]] int injectedFault(const QString &operation, const QString &path);

} // namespace tolvan::platform
