#include "ui/WindowIcon.h"

#include <QDirIterator>

namespace tolvan::ui {

QIcon windowIcon()
{
    // One PNG a size (:/icons/48x48/tolvan-verif.png…); each file gives its size as it is read.
    QIcon icon;
    QDirIterator files(QStringLiteral(":/icons"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        icon.addFile(files.next());
    return icon;
}

} // namespace tolvan::ui
