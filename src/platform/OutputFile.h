#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace tolvan::platform {

// A file the program writes for the operator outside the server's layout (an audit report): it is
// opened before the work, so that a place it cannot go is said at once, and only when nothing
// stands at its name or a regular file with one name does. Whatever else stands there (a link,
// even one to a regular file, a pipe, a device, a socket, a folder, a file with a second name) is
// refused and left as it is: the program never writes into nor replaces what it does not own. The
// check is made on what was opened, not on a name looked at before.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(OutputFile &&other) noexcept;
    OutputFile &operator=(OutputFile &&other) noexcept;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Opens path for writing, creating it when nothing stands there. Nothing of an existing file
    // changes before write(). When it fails, reason() says why.
    [[nodiscard]] static OutputFile open(const QString &path);

    [[nodiscard]] bool isOpen() const { return m_handle != kNoHandle; }
    // Why open() or write() failed: the system's own text, or what stood at the name.
    [[nodiscard]] const QString &reason() const { return m_reason; }

    // Makes bytes the whole content of the file and flushes it to the disk. When that fails the
    // file is left empty (or removed, when open() created it) and reason() says why.
    [[nodiscard]] bool write(const QByteArray &bytes);
    // Removes the file when open() created it (a run that did not end); leaves an existing one as
    // it was. Safe to call from the interruption's clean-up.
    void discard();

private:
    static constexpr std::intptr_t kNoHandle = -1;
    // What stood at the name instead of a file the program may write.
    enum class Refusal { Link, Folder, NotRegular, SecondName };
    [[nodiscard]] static QString reasonFor(Refusal refusal);
    // Closes the handles of this system (the file's and its folder's).
    void close();

    std::intptr_t m_handle = kNoHandle;
    std::intptr_t m_folder = kNoHandle; // the folder holding the file (POSIX), to remove it by name
    QString m_name;                     // its name in that folder (POSIX)
    bool m_created = false;
    QString m_reason;
};

} // namespace tolvan::platform
