#pragma once

#include <QIcon>

namespace tolvan::ui {

// The program's icon in every size the build rendered from packaging/tolvan-verif.svg: the
// window carries it, so the title bar and the task bar show it on every system, installed or not.
QIcon windowIcon();

} // namespace tolvan::ui
