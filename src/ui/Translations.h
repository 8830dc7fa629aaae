#pragma once

class QCoreApplication;
class QTranslator;

namespace tolvan::ui {

// Installs Qt's own French translations (standard dialogs, buttons, context menus), so the whole
// window speaks French. The application owns the translator; deleting it uninstalls it. Null,
// with nothing installed, when Qt's French catalogue is not on this system: Qt then speaks English.
QTranslator *installQtTranslations(QCoreApplication &app);

} // namespace tolvan::ui
