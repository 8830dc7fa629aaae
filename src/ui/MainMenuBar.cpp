/*
 * Builds the menu bar and routes its editing items to whichever text control has the focus. Each
 * editing item stores its command as an integer; the same test of the focused control decides
 * whether the item is enabled and, once triggered, whether the command runs. Line edits and the
 * two multi-line editors need separate tests because their classes differ, but one template sends
 * the command to them. No target is kept between calls: the focus is looked up afresh each time.
 */
#include "ui/MainMenuBar.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace tolvan::ui {
namespace {

enum class EditCommand { Undo, Cut, Copy, Paste, Clear, SelectAll };

// The text control that has the focus, if any.
QWidget *focusedEditor()
{
    QWidget *w = QApplication::focusWidget();
    if (qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w))
        return w;
    return nullptr;
}

bool clipboardHasText()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    return data && data->hasText();
}

// QPlainTextEdit and QTextEdit offer the same editing calls without a common base.
template <typename Edit> bool editApplies(Edit *e, EditCommand command)
{
    const bool writable = !e->isReadOnly();
    const bool selection = e->textCursor().hasSelection();
    switch (command) {
    case EditCommand::Undo:
        return writable && e->document()->isUndoAvailable();
    case EditCommand::Cut:
        return writable && selection;
    case EditCommand::Copy:
        return selection;
    case EditCommand::Paste:
        return writable && e->canPaste();
    case EditCommand::Clear:
        return writable && selection;
    case EditCommand::SelectAll:
        return !e->document()->isEmpty();
    }
    // Reached only by a value outside the enum, since each listed command returns above.
    return false;
}

// The command on an editor; the editors differ only in how a selection is cleared.
template <typename Edit, typename Clear> void perform(Edit *e, EditCommand command, Clear clear)
{
    switch (command) {
    case EditCommand::Undo:
        e->undo();
        break;
    case EditCommand::Cut:
        e->cut();
        break;
    case EditCommand::Copy:
        e->copy();
        break;
    case EditCommand::Paste:
        e->paste();
        break;
    case EditCommand::Clear:
        clear();
        break;
    case EditCommand::SelectAll:
        e->selectAll();
        break;
    }
}

template <typename Edit> void editPerform(Edit *e, EditCommand command)
{
    // textCursor() returns a copy, but the copy edits the same document, so removing its selection
    // changes the editor.
    perform(e, command, [e] { e->textCursor().removeSelectedText(); });
}

bool lineApplies(QLineEdit *e, EditCommand command)
{
    const bool writable = !e->isReadOnly();
    const bool selection = e->hasSelectedText();
    // In a password-like echo mode the text must not reach the clipboard: Cut and Copy are off,
    // while Clear stays available since it copies nothing.
    const bool revealed = e->echoMode() == QLineEdit::Normal;
    switch (command) {
    case EditCommand::Undo:
        return writable && e->isUndoAvailable();
    case EditCommand::Cut:
        return writable && selection && revealed;
    case EditCommand::Copy:
        return selection && revealed;
    case EditCommand::Paste:
        return writable && clipboardHasText();
    case EditCommand::Clear:
        return writable && selection;
    case EditCommand::SelectAll:
        return !e->text().isEmpty();
    }
    return false;
}

void linePerform(QLineEdit *e, EditCommand command)
{
    // del() without a selection would delete the character right of the caret; applies() lets
    // Clear through only when there is a selection.
    perform(e, command, [e] { e->del(); });
}

bool applies(EditCommand command)
{
    // With no editor focused w is null, the casts give null too, and no command applies.
    QWidget *w = focusedEditor();
    if (auto *line = qobject_cast<QLineEdit *>(w))
        return lineApplies(line, command);
    if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
        return editApplies(plain, command);
    if (auto *rich = qobject_cast<QTextEdit *>(w))
        return editApplies(rich, command);
    return false;
}

void perform(EditCommand command)
{
    // The enabled state dates from the last focus change or menu opening, and the selection or
    // clipboard may have changed since, so the test is repeated.
    if (!applies(command))
        return;
    QWidget *w = focusedEditor();
    if (auto *line = qobject_cast<QLineEdit *>(w))
        linePerform(line, command);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
        editPerform(plain, command);
    else if (auto *rich = qobject_cast<QTextEdit *>(w))
        editPerform(rich, command);
}

} // namespace

MainMenuBar::MainMenuBar(QWidget *parent) : QMenuBar(parent)
{
    setObjectName(QStringLiteral("MainMenuBar"));

    QMenu *file = addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("FileMenu"));
    QAction *quit = file->addAction(QStringLiteral("E&xit"));
    quit->setObjectName(QStringLiteral("FileQuit"));
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);

    m_editMenu = addMenu(QStringLiteral("&Edit"));
    m_editMenu->setObjectName(QStringLiteral("EditMenu"));
    // Adds one item from its object name, label, shortcut and command; the inner lambda captures
    // the command by value, so it stays valid after this call.
    const auto addEditItem = [this](const char *name, const QString &text, const QKeySequence &shortcut, EditCommand command) {
        QAction *action = m_editMenu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(shortcut);
        action->setData(static_cast<int>(command));
        connect(action, &QAction::triggered, this, [command] { perform(command); });
        m_editItems.append(action);
    };
    addEditItem("EditUndo", QStringLiteral("&Undo"), QKeySequence(QStringLiteral("Ctrl+Z")), EditCommand::Undo);
    m_editMenu->addSeparator()->setObjectName(QStringLiteral("EditSeparator1"));
    addEditItem("EditCut", QStringLiteral("Cu&t"), QKeySequence(QStringLiteral("Ctrl+X")), EditCommand::Cut);
    addEditItem("EditCopy", QStringLiteral("&Copy"), QKeySequence(QStringLiteral("Ctrl+C")), EditCommand::Copy);
    addEditItem("EditPaste", QStringLiteral("&Paste"), QKeySequence(QStringLiteral("Ctrl+V")), EditCommand::Paste);
    // An empty shortcut leaves the Delete key to the editor, which also uses it to erase one
    // character when nothing is selected.
    addEditItem("EditClear", QStringLiteral("&Delete"), QKeySequence(), EditCommand::Clear);
    m_editMenu->addSeparator()->setObjectName(QStringLiteral("EditSeparator2"));
    addEditItem("EditSelectAll", QStringLiteral("Select &All"), QKeySequence(QStringLiteral("Ctrl+A")), EditCommand::SelectAll);

    connect(m_editMenu, &QMenu::aboutToShow, this, &MainMenuBar::updateEditItems);
    connect(qApp, &QApplication::focusChanged, this, &MainMenuBar::updateEditItems);
    // Sets the items once at the start, before any focus or menu signal has come.
    updateEditItems();
}

void MainMenuBar::updateEditItems()
{
    // The cast undoes the one made when the item was added; as_const keeps the loop from detaching
    // the shared list.
    for (QAction *action : std::as_const(m_editItems))
        action->setEnabled(applies(static_cast<EditCommand>(action->data().toInt())));
}

} // namespace tolvan::ui
