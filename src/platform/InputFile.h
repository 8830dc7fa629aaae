#pragma once
#include "platform/IoError.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace tolvan::platform {

struct OpenAttempt;

// A file opened for reading piece by piece, so that its size never decides the memory taken.
// Opening never waits: a named pipe nobody writes to opens at once. Every failure is an IoError
// whose message names the file and the cause.
class InputFile {
public:
    enum class Accept {
        AnyStream,  // a regular file, or a pipe or device read to its end (what a user names)
        RegularOnly // anything else (pipe, device, socket, folder) is refused at opening, unread
    };

    // Throws IoError when the file cannot be opened, is a folder, or is refused by `accept`.
    [[nodiscard]] static InputFile open(const QString &path, Accept accept);
    // The same, except that a path where nothing stands (not even a link) gives no value.
    [[nodiscard]] static std::optional<InputFile> openIfPresent(const QString &path, Accept accept);
    // The same without throwing: the file, or the IoError that open throws together with whether
    // nothing stands at the path, so that a caller can run other checks before it tells the failure.
    [[nodiscard]] static OpenAttempt tryOpen(const QString &path, Accept accept);

    InputFile(InputFile &&) noexcept;
    InputFile &operator=(InputFile &&) noexcept;
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    ~InputFile();

    [[nodiscard]] const QString &path() const { return m_path; }
    // A regular file: its length when it was opened; -1 for a stream.
    [[nodiscard]] qint64 size() const { return m_size; }

    // Up to `max` bytes into buffer; 0 at the end. A regular file ends at the length it had when
    // opened; a stream at its end, or with an IoError once it has given more than 256 MB.
    [[nodiscard]] qsizetype read(char *buffer, qsizetype max);
    // Up to `max` bytes from `offset` into buffer, for a reader that goes back and forth (a ZIP is
    // read from its end); 0 at or past the length the file had when opened. read() goes on where
    // it was. A stream cannot be read so: an IoError.
    [[nodiscard]] qsizetype readAt(qint64 offset, char *buffer, qsizetype max);
    // Everything left, when it is at most `limit` bytes; beyond, an IoError saying the file is
    // more than `limit` and, after " : ", `what` (what such a file should be).
    [[nodiscard]] QByteArray readAll(qsizetype limit, const QString &what);

    struct Handle;

private:
    InputFile(QString path, std::unique_ptr<Handle> handle, qint64 size);

    QString m_path;
    std::unique_ptr<Handle> m_handle;
    qint64 m_size = -1;
    qint64 m_read = 0;
};

// What InputFile::tryOpen came to: the file, or the failure to open it.
struct OpenAttempt {
    std::optional<InputFile> file;
    std::optional<IoError> error; // as InputFile::open throws it
    bool absent = false;          // the failure is that nothing stands at the path, not even a link
};

} // namespace tolvan::platform
