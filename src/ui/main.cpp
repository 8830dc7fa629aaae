#include "app/App.h"
#include "ui/winMain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication qapp(argc, argv); // Qt 6 scales for high-DPI screens by itself
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    tolvan::ui::winMain window;
    window.show();
    tolvan::App().open();
    return QApplication::exec();
}
