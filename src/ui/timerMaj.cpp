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
    const QString batch = App().takeResultat();
    if (batch.isEmpty() || !m_area)
        return;
    putInFront(m_area, batch);
}

void putInFront(QPlainTextEdit *area, const QString &text)
{
    QTextDocument *doc = area->document();
    QScrollBar *bar = area->verticalScrollBar();
    const bool showingTop = bar->value() == bar->minimum();
    // Replacing the text leaves nothing to undo; the undo history must not keep every batch.
    doc->setUndoRedoEnabled(false);
    QTextCursor(doc).insertText(text);
    doc->setUndoRedoEnabled(true);
    // The newest batch stands on top: an operator looking at the top keeps seeing it.
    if (showingTop)
        bar->setValue(bar->minimum());
}

} // namespace tolvan::ui
