#pragma once
#include "platform/IoError.h"

#include <QByteArray>
#include <QString>

namespace tolvan::platform {

// Reads a whole file as bytes; throws IoError with a message naming the file and the cause.
[[nodiscard]] QByteArray readWholeFile(const QString &path);

} // namespace tolvan::platform
