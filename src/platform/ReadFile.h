#pragma once
#include "platform/IoError.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace tolvan::platform {

// Reads a whole file as bytes; throws IoError with a message naming the file and the cause.
[[nodiscard]] QByteArray readWholeFile(const QString &path);

// The same, except that a path where nothing stands (not even a link) gives no value. Costs no
// status call when the file is there, which is what the audit's hundreds of thousands of days need.
[[nodiscard]] std::optional<QByteArray> readFileIfPresent(const QString &path);

} // namespace tolvan::platform
