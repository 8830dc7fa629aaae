#pragma once
#include <QString>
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

} // namespace tolvan::platform
