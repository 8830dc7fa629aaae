#include "ui/timerMaj.h"

#include "app/App.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

namespace tolvan::ui {

timerMaj::timerMaj(QPlainTextEdit *resultArea, QObject *parent) : QTimer(parent), m_area(resultArea)
{
    setSingleShot(false);
    setInterval(1000);
    connect(this, &QTimer::timeout, this, &timerMaj::Action);
    start();
}

void timerMaj::Action()
{
    if (!m_area) // the window is going: the lines stay pending
        return;
    const QString batch = App().takeResultat();
    if (!batch.isEmpty())
        putInFront(m_area, batch);
}

void putInFront(QPlainTextEdit *area, const QString &text)
{
    QTextDocument *doc = area->document();
    QScrollBar *bar = area->verticalScrollBar();
    const int top = bar->value();
    const int linesBefore = bar->maximum();
    const QTextCursor caret = area->textCursor();
    const bool caretAtStart = !caret.hasSelection() && caret.position() == 0;

    // Replacing the text leaves nothing to undo; the undo history must not keep every batch.
    doc->setUndoRedoEnabled(false);
    QTextCursor(doc).insertText(text);
    doc->setUndoRedoEnabled(true);

    // A caret left at the start stays there; a selection moves with its text.
    if (caretAtStart) {
        QTextCursor start(doc);
        area->setTextCursor(start);
    }
    // An operator looking at the top sees the new batch; one who scrolled down keeps the
    // lines they were reading in view.
    bar->setValue(top == bar->minimum() ? bar->minimum() : top + bar->maximum() - linesBefore);
}

} // namespace tolvan::ui
