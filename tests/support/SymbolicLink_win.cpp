#include "support/SymbolicLink.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

namespace tolvan::test {

// QFile::link makes a shortcut file on Windows, not a link.
bool makeSymbolicLink(const QString &target, const QString &link)
{
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    const std::wstring at = QDir::toNativeSeparators(link).toStdWString();
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (QFileInfo(target).isDir())
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    if (!CreateSymbolicLinkW(at.c_str(), to.c_str(), flags))
        return false;
    // Made only if it stands there as a reparse point (Wine's call succeeds without making it).
    const DWORD attrs = GetFileAttributesW(at.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

} // namespace tolvan::test
