/*
 * Pins down the main window as it opens and then as it is used. Two tables hold the expected
 * controls and menu items, and the tests walk them, finding widgets and actions by object name and
 * comparing place, state, order and text. Later tests work on the live window: they resize it, run
 * the edit items against the focused text area and the clipboard, and leave the event loop through
 * the menu. The fixture resets the application state and waits for a new window to be exposed
 * before a test begins.
 */
#include "ui/winMain.h"

#include "app/App.h"
#include "ui/UiTestSupport.h"
#include "ui/timerMaj.h"
#include "verify/ArchiveVerifier.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tolvan;

namespace {

// Selects which type-specific checks a row gets in EveryControlAsLaidDown.
enum class Kind { Button, Area, Field };

// Geometry is relative to the central widget, the parent of these controls. The tab value counts
// for its rank only, and visible and enabled describe the window as it opens.
struct ControlRow {
    const char *name;
    Kind kind;
    QRect geometry;
    int tab;
    const char *caption; // buttons only
    bool visible;
    bool enabled;
};

// Rows follow the layout, not the tab order: pbVerifArchive has index 1 and comes first when
// tabbing, while pbOuvrirCSV, the first row, has 63. Gaps between the indexes do not matter, but a
// duplicate would leave the expected order undefined.
const ControlRow kControls[] = {
    {"pbOuvrirCSV", Kind::Button, {97, 20, 265, 20}, 63, "Ouvrir le fichier d'archive (csv)", true, true},
    {"pbOuvrirSig", Kind::Button, {97, 52, 265, 20}, 64, "Ouvrir le fichier de signature (sig)", true, true},
    {"pbVerifSignature", Kind::Button, {97, 101, 265, 20}, 65, "Vérifier la signature", true, true},
    {"pbVerifArchive", Kind::Button, {537, 101, 265, 20}, 1, "Vérification d'une archive journalière ZIP", false, true},
    {"pbVerifArchives", Kind::Button, {520, 140, 313, 20}, 2, "Vérification des archives d'un exercice", false, true},
    {"TAclePublique", Kind::Area, {0, 174, 948, 187}, 62, "", true, true},
    {"TAresult", Kind::Area, {0, 373, 948, 225}, 3, "", true, true},
    {"TFappSpecial", Kind::Field, {21, 598, 27, 22}, 8, "", false, false},
    {"TFappSpecial2", Kind::Field, {111, 598, 93, 22}, 10, "", false, false},
    {"PBspecial", Kind::Button, {7, 620, 78, 34}, 9, "MAJ V50", false, false},
    {"PBspecial2", Kind::Button, {97, 620, 218, 34}, 11, "MAJ NUMCOMPTE CLIENT", false, false},
    {"PBmajSoldeClient", Kind::Button, {316, 620, 136, 34}, 20, "maj soldes clients", false, false},
    {"PBspecialUUID", Kind::Button, {474, 620, 218, 34}, 61, "MAJ UUID", false, false},
    {"PushButton1", Kind::Button, {742, 627, 80, 20}, 29, "sup timer", false, false},
};

class MainWindow : public test::GuiTest {
protected:
    void SetUp() override
    {
        App().reset();
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    // Gives null for an unknown name, which EveryControlAsLaidDown asserts against row by row.
    QWidget *control(const char *name) const { return m_window.findChild<QWidget *>(QString::fromLatin1(name)); }

    ui::winMain m_window{std::make_shared<test::ScriptedPicker>()};
};

TEST_F(MainWindow, EveryControlAsLaidDown)
{
    for (const ControlRow &row : kControls) {
        SCOPED_TRACE(row.name);
        QWidget *w = control(row.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget(), m_window.centralWidget());
        EXPECT_EQ(w->geometry(), row.geometry);
        // Asks whether the control would show along with the window, so the answer reflects its
        // own hidden flag and not the state of the window.
        EXPECT_EQ(w->isVisibleTo(&m_window), row.visible);
        EXPECT_EQ(w->isEnabled(), row.enabled);
        EXPECT_FALSE(w->font().bold() || w->font().italic() || w->font().underline());
        switch (row.kind) {
        case Kind::Button: {
            auto *b = qobject_cast<QPushButton *>(w);
            // An assertion rather than an expectation, since the lines below use the pointer.
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->text(), QString::fromUtf8(row.caption));
            EXPECT_TRUE(b->autoDefault()); // the default-button flag: Enter presses the focused button
            break;
        }
        case Kind::Area: {
            auto *a = qobject_cast<QPlainTextEdit *>(w);
            ASSERT_NE(a, nullptr);
            EXPECT_FALSE(a->isReadOnly());
            EXPECT_NE(a->frameShape(), QFrame::NoFrame);
            EXPECT_EQ(a->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            EXPECT_EQ(a->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            EXPECT_EQ(a->palette().color(QPalette::Base), QColor(Qt::white));
            EXPECT_EQ(a->palette().color(QPalette::Text), QColor(Qt::black));
            break;
        }
        case Kind::Field: {
            auto *f = qobject_cast<QLineEdit *>(w);
            ASSERT_NE(f, nullptr);
            EXPECT_TRUE(f->text().isEmpty());
            EXPECT_TRUE(f->placeholderText().isEmpty());
            EXPECT_TRUE(f->hasFrame());
            EXPECT_FALSE(f->isReadOnly());
            EXPECT_EQ(f->echoMode(), QLineEdit::Normal);
            break;
        }
        }
    }
    // Ten is the number of button rows in the table, so a button added to the window without a row
    // fails here.
    EXPECT_EQ(m_window.centralWidget()->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly).size(), 10);
}

TEST_F(MainWindow, TabOrderFollowsTheTabIndexes)
{
    std::vector<ControlRow> byTab(std::begin(kControls), std::end(kControls));
    // Sorts a copy, as the table itself is constant and stays in layout order.
    std::sort(byTab.begin(), byTab.end(), [](const auto &a, const auto &b) { return a.tab < b.tab; });
    QStringList expected;
    for (const auto &row : byTab)
        expected << QString::fromLatin1(row.name);

    // The named controls in focus-chain order, starting from the lowest index.
    QStringList chain;
    // The focus chain is a ring, so the walk starts at the lowest index to line up with the sorted
    // list and ends on coming back to it.
    QWidget *start = control(byTab.front().name);
    QWidget *w = start;
    do {
        // The chain also passes through widgets that are not in the table; they are skipped, and a
        // name is taken once.
        if (expected.contains(w->objectName()) && !chain.contains(w->objectName()))
            chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w != start);
    EXPECT_EQ(chain, expected);
}

TEST_F(MainWindow, WindowAndContentSize)
{
    EXPECT_EQ(m_window.windowTitle(), QStringLiteral("Vérification de signature électronique d'archives"));
    // This is just large enough for the controls: the areas are 948 wide, and the lowest buttons
    // end at 620 + 34 = 654.
    EXPECT_EQ(m_window.centralWidget()->size(), QSize(948, 654));
    const int menuHeight = m_window.menuBar()->height();
    // The limits are meant for the content, so the menu bar's height is added to them: with a bar
    // 22 high the minimum would be 64 by 86.
    EXPECT_EQ(m_window.minimumSize(), QSize(64, 64 + menuHeight));
    EXPECT_EQ(m_window.maximumSize(), QSize(32000, 32000 + menuHeight));
    EXPECT_TRUE(m_window.windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_TRUE(m_window.windowFlags() & Qt::WindowCloseButtonHint);
}

TEST_F(MainWindow, ResizingLeavesControlsInPlace)
{
    // One size cuts controls off, one leaves room to spare, and the last asks for less than the
    // minimum height, which resize() then raises to it.
    for (const QSize size : {QSize(300, 200), QSize(1500, 1100), QSize(64, 64)}) {
        m_window.resize(size);
        // Lets pending resize and layout work finish before the positions are read.
        QCoreApplication::processEvents();
        for (const ControlRow &row : kControls)
            EXPECT_EQ(control(row.name)->geometry(), row.geometry) << row.name << " at " << size.width() << "x" << size.height();
    }
}

TEST_F(MainWindow, OpensWithTheKeyTheInvitationAndThePump)
{
    EXPECT_EQ(m_window.TAclePublique()->toPlainText(), verify::defaultPublicKey());
    // The line above compares the area with its own source, so the length is checked separately to
    // notice a change in the key itself.
    EXPECT_EQ(m_window.TAclePublique()->toPlainText().size(), 450);
    EXPECT_EQ(m_window.TAresult()->toPlainText(),
              QStringLiteral("Sélectionnez un fichier CSV et un fichier de signature (.sig), puis cliquez sur Vérifier."));
    EXPECT_TRUE(m_window.fichierCSV.isNull());
    EXPECT_TRUE(m_window.fichierSIG.isNull());
    EXPECT_TRUE(m_window.dossierTemp.isNull());
    ASSERT_NE(m_window.timerMajResult, nullptr);
    EXPECT_TRUE(m_window.timerMajResult->isActive());
    EXPECT_FALSE(m_window.timerMajResult->isSingleShot());
    EXPECT_EQ(m_window.timerMajResult->interval(), 1000);
    // These two timers do not exist when the window opens, and their flags below are off.
    EXPECT_EQ(m_window.timerLancementMaintenanceAuto, nullptr);
    EXPECT_EQ(m_window.timerMajAppsAuto, nullptr);
    EXPECT_FALSE(m_window.timerLancementOK);
    EXPECT_FALSE(m_window.timerMajAppsAutoOK);
}

// A "-" row is checked for being a separator, and its text and shortcut are not compared.
struct MenuRow {
    const char *name;
    const char *menu;
    const char *text; // "-" for a separator
    const char *shortcut;
};

// Order matters: the names are compared as one list with the actions of both menus, so an added,
// missing or moved item fails.
const MenuRow kMenuItems[] = {
    {"FileQuit", "FileMenu", "E&xit", ""},
    {"EditUndo", "EditMenu", "&Undo", "Ctrl+Z"},
    {"EditSeparator1", "EditMenu", "-", ""},
    {"EditCut", "EditMenu", "Cu&t", "Ctrl+X"},
    {"EditCopy", "EditMenu", "&Copy", "Ctrl+C"},
    {"EditPaste", "EditMenu", "&Paste", "Ctrl+V"},
    {"EditClear", "EditMenu", "&Delete", ""},
    {"EditSeparator2", "EditMenu", "-", ""},
    {"EditSelectAll", "EditMenu", "Select &All", "Ctrl+A"},
};

TEST_F(MainWindow, MenuBarItems)
{
    QMenuBar *bar = m_window.menuBar();
    EXPECT_EQ(bar->objectName(), QStringLiteral("MainMenuBar"));
    QStringList menus;
    for (QAction *a : bar->actions())
        menus << a->menu()->objectName() + QLatin1Char('=') + a->text();
    EXPECT_EQ(menus, (QStringList{QStringLiteral("FileMenu=&File"), QStringLiteral("EditMenu=&Edit")}));

    QStringList listed;
    for (const char *menuName : {"FileMenu", "EditMenu"})
        for (QAction *a : bar->findChild<QMenu *>(QString::fromLatin1(menuName))->actions())
            listed << a->objectName();
    QStringList expected;
    for (const MenuRow &row : kMenuItems) {
        SCOPED_TRACE(row.name);
        expected << QString::fromLatin1(row.name);
        auto *menu = bar->findChild<QMenu *>(QString::fromLatin1(row.menu));
        ASSERT_NE(menu, nullptr);
        QAction *item = menu->findChild<QAction *>(QString::fromLatin1(row.name));
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(menu->actions().contains(item));
        if (QString::fromLatin1(row.text) == QStringLiteral("-")) {
            EXPECT_TRUE(item->isSeparator());
        } else {
            EXPECT_EQ(item->text(), QString::fromLatin1(row.text));
            // An empty string makes an empty key sequence, so rows without a shortcut also prove
            // that none is set.
            EXPECT_EQ(item->shortcut(), QKeySequence(QString::fromLatin1(row.shortcut)));
        }
    }
    EXPECT_EQ(listed, expected);
}

// The editing items act on the focused text control and are enabled where they apply.
TEST_F(MainWindow, EditItemsActOnTheFocusedControl)
{
    // The edit items work on the focus widget, and focus needs an active window.
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    auto item = [this](const char *name) { return m_window.menuBar()->findChild<QAction *>(QString::fromLatin1(name)); };
    auto *menu = m_window.menuBar()->findChild<QMenu *>(QStringLiteral("EditMenu"));
    // The items are brought up to date when the menu is about to open, so the signal is sent by
    // hand before their state is read.
    auto enabledItems = [&] {
        emit menu->aboutToShow();
        QStringList on;
        for (const char *name : {"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"})
            if (item(name)->isEnabled())
                on << QString::fromLatin1(name);
        return on;
    };
    // As from the menu: it opens (items updated), then the item is chosen.
    auto use = [&](const char *name) {
        // Without this refresh an item could still be disabled from an earlier state, and
        // trigger() would then do nothing.
        emit menu->aboutToShow();
        item(name)->trigger();
    };
    QPlainTextEdit *key = m_window.TAclePublique();
    QPlainTextEdit *result = m_window.TAresult();
    // An empty clipboard is what keeps Paste out of the lists expected below.
    QApplication::clipboard()->clear();

    m_window.pbOuvrirCSV()->setFocus();
    EXPECT_TRUE(enabledItems().isEmpty());

    result->setFocus();
    EXPECT_EQ(enabledItems(), QStringList{QStringLiteral("EditSelectAll")});
    use("EditSelectAll");
    // selectedText() puts a special separator in place of line breaks; the opening text is a
    // single line, so the two compare equal.
    EXPECT_EQ(result->textCursor().selectedText(), result->toPlainText());
    EXPECT_EQ(enabledItems(), (QStringList{QStringLiteral("EditCut"), QStringLiteral("EditCopy"), QStringLiteral("EditClear"),
                                           QStringLiteral("EditSelectAll")}));
    use("EditCopy");
    EXPECT_EQ(QApplication::clipboard()->text(), result->toPlainText());

    key->setFocus();
    const QString original = key->toPlainText();
    use("EditSelectAll");
    use("EditCut");
    EXPECT_TRUE(key->toPlainText().isEmpty());
    EXPECT_EQ(QApplication::clipboard()->text(), original);
    use("EditUndo");
    EXPECT_EQ(key->toPlainText(), original);
    use("EditSelectAll");
    use("EditClear");
    // Deleting leaves the clipboard alone: it still holds the text cut earlier, which is what the
    // paste below brings back.
    EXPECT_TRUE(key->toPlainText().isEmpty());
    use("EditPaste");
    EXPECT_EQ(key->toPlainText(), original);
}

TEST_F(MainWindow, FileExitQuits)
{
    QAction *quit = m_window.menuBar()->findChild<QAction *>(QStringLiteral("FileQuit"));
    // Queued for the first turn of the loop, because a quit before exec() has begun would have no
    // effect.
    QTimer::singleShot(0, quit, &QAction::trigger);
    QTimer guard; // ends the loop with another code should the item not quit
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(10000);
    // An ordinary quit returns 0 and the guard returns 99 after ten seconds, so a dead menu item
    // fails the test instead of hanging it.
    EXPECT_EQ(QApplication::exec(), 0);
}

} // namespace
