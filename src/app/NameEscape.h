#pragma once
#include <QString>
#include <QStringView>

namespace tolvan {

// A name from disk printed in a line of text shows everything that could hide it or forge
// another line as an escape, so that one file is one line whatever its name holds:
//   \n \r \t, \xHH for any other control character below U+0080 and for each byte that is not
//   UTF-8 (carried as U+DC00 + byte, see platform/FileName.h), \u{HHHH} for the other control
//   and format characters (C1 controls, bidirectional overrides, zero-width characters, line and
//   paragraph separators) and for a lone surrogate, and \\ for a backslash itself.
// Everything else, accented letters included, stays as it is: an ordinary name prints unchanged.
[[nodiscard]] QString escapedName(QStringView name);
// The same for a path or a message holding one: the platform's own separator (a backslash on
// Windows) stays as it is.
[[nodiscard]] QString escapedPath(QStringView path);
// A path this program made (its folders are kept with '/' inside) as the operator reads it: in
// the system's own form, a backslash on Windows, and escaped as escapedPath does.
[[nodiscard]] QString shownPath(const QString &path);

// A name as a JSON string: each byte that is not UTF-8 (and any lone surrogate) becomes U+FFFD.
[[nodiscard]] QString jsonName(QStringView name);
// The exact bytes of a name, in lowercase hexadecimal, when jsonName does not keep them; empty
// when it does.
[[nodiscard]] QString nameBytesHex(QStringView name);

} // namespace tolvan
