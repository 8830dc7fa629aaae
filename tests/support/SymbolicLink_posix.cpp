/*
 * Makes the link with QFile::link, a true symbolic link on POSIX.
 */
#include "support/SymbolicLink.h"

#include <QFile>

namespace tolvan::test {

bool makeSymbolicLink(const QString &target, const QString &link) { return QFile::link(target, link); }

} // namespace tolvan::test
