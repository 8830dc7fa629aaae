#pragma once
#include <QMenuBar>

class QAction;
class QMenu;

namespace tolvan::ui {

// The application's menu bar: File › Exit, and the standard editing items, which act on the
// focused text control and are enabled only where they apply to it.
class MainMenuBar : public QMenuBar {
    Q_OBJECT
public:
    explicit MainMenuBar(QWidget *parent = nullptr);

    // Enables each editing item by what the focused control allows (run when the Edit menu
    // opens and when the focus moves).
    void updateEditItems();

private:
    QMenu *m_editMenu = nullptr;
    QList<QAction *> m_editItems; // each carries its editing command in data()
};

} // namespace tolvan::ui
