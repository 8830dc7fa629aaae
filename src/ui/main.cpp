#include "BuildConfig.h"
#include "app/App.h"
#include "ui/Translations.h"
#include "ui/winMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication qapp(argc, argv); // Qt 6 scales for high-DPI screens by itself
    // The names place the settings (the last folder of the file dialogs, among others).
    QApplication::setOrganizationName(QStringLiteral("tolvan"));
    QApplication::setApplicationName(QStringLiteral("tolvan-verif"));
    QApplication::setApplicationVersion(QString::fromLatin1(tolvan::build::kVersion));
    tolvan::ui::installQtTranslations(qapp);
    tolvan::ui::winMain window;
    window.show();
    tolvan::App().open();
    return QApplication::exec();
}
