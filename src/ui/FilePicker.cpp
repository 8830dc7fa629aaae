#include "ui/FilePicker.h"

#include <QFileDialog>

namespace tolvan::ui {

QString DialogFilePicker::pickFile(QWidget *parent, const QString &title, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

} // namespace tolvan::ui
