#include "BuildConfig.h"
#include "app/App.h"
#include "platform/Display.h"
#include "platform/Interrupt.h"
#include "ui/Translations.h"
#include "ui/WindowIcon.h"
#include "ui/winMain.h"

#include <QApplication>
#include <QMetaObject>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (!tolvan::platform::displayAvailable()) {
        // Qt would end the program with a message of its own, in English.
        static_cast<void>(
            std::fputs("tolvan-verif : aucun écran n'a été trouvé, la fenêtre ne peut pas s'ouvrir. tolvanctl fait le même "
                       "travail sans fenêtre (tolvanctl --help).\n",
                       stderr));
        return 2;
    }
    QApplication qapp(argc, argv); // Qt 6 scales for high-DPI screens by itself
    // The names place the settings (the last folder of the file dialogs, among others).
    QApplication::setOrganizationName(QStringLiteral("tolvan"));
    QApplication::setApplicationName(QStringLiteral("tolvan-verif"));
    QApplication::setApplicationVersion(QString::fromLatin1(tolvan::build::kVersion));
    QApplication::setWindowIcon(tolvan::ui::windowIcon());
    // The desktop entry's name: a Wayland desktop finds the window's entry, and its icon, by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("tolvan-verif"));
    tolvan::ui::installQtTranslations(qapp);
    // A signal (a session ending, kill) ends the event loop with 128 + its number; a ZIP
    // verification under way stops at its next chunk and removes its folder first.
    namespace interrupt = tolvan::platform::interrupt;
    interrupt::install();
    interrupt::setWakeUp([&qapp] {
        QMetaObject::invokeMethod(
            &qapp, [] { QCoreApplication::exit(interrupt::exitStatus(0)); }, Qt::QueuedConnection);
    });
    tolvan::ui::winMain window;
    window.show();
    tolvan::App().open();
    return interrupt::exitStatus(QApplication::exec());
}
