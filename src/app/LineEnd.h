#pragma once
#include <QString>

namespace tolvan {

// The line end of every text the system reports (the window's result, the pages, the reports):
// CR LF, as the server's own files have it.
inline const QString kLineEnd = QStringLiteral("\r\n");

} // namespace tolvan
