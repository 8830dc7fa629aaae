#pragma once
#include <QByteArray>
#include <QString>
#include <QStringView>

namespace tolvan::platform {

// File names are bytes, mostly UTF-8, but anyone who can write into a folder can give a file a
// name that is not. Such a name must still be listed, opened, removed and copied, or one file
// could hide or block its whole folder. Each byte that is not part of a valid UTF-8 sequence is
// therefore carried as the lone surrogate U+DC00 + byte (as Python's "surrogateescape" does) and
// turned back into that byte when the name is used, so that every listed name can be given back.
// Valid UTF-8 never encodes a surrogate, so the two kinds of names cannot be confused.

// The name (or path) of these bytes.
[[nodiscard]] QString fileNameFromBytes(const QByteArray &bytes);
// The bytes of a name (or path) read by fileNameFromBytes.
[[nodiscard]] QByteArray fileNameBytes(QStringView name);
// The byte that the character at name[i] carries, or -1 when it is an ordinary character.
[[nodiscard]] int escapedByteAt(QStringView name, qsizetype i);

} // namespace tolvan::platform
