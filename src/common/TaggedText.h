#pragma once
#include <QByteArray>
#include <QStringConverter>
#include <optional>

namespace tolvan {

// Bytes with an optional encoding tag: bytes read from a file carry none, the program's own
// texts are UTF-8.
struct TaggedText {
    QByteArray bytes;
    std::optional<QStringConverter::Encoding> encoding;
};

} // namespace tolvan
