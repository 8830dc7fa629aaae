#pragma once
#include <QString>
#include <optional>
#include <stdexcept>

namespace tolvan::platform {

// The one failure the system lets travel to its callers: a file that exists but cannot be
// opened, read or written. what() holds the message shown after "Erreur : ".
class IoError : public std::runtime_error {
public:
    explicit IoError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    [[nodiscard]] const QString &message() const { return m_message; }

private:
    QString m_message;
};

// Reads a whole file as bytes; throws IoError with a message naming the file and the cause.
[[nodiscard]] QByteArray readWholeFile(const QString &path);

// The same, except that a path where nothing stands (not even a link) gives no value. Costs no
// status call when the file is there, which is what the audit's hundreds of thousands of days need.
[[nodiscard]] std::optional<QByteArray> readFileIfPresent(const QString &path);

} // namespace tolvan::platform
