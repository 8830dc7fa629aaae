#include "ui/winVerifArchiveExercice.h"

namespace tolvan::ui {

winVerifArchiveExercice::winVerifArchiveExercice(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Vérification des archives d'un exercice"));
}

} // namespace tolvan::ui
