#pragma once
#include <QPointer>
#include <QTimer>

class QPlainTextEdit;

namespace tolvan::ui {

// The result pump: once a second, moves the lines the workers reported (App().resultatStr)
// to the top of the result area.
class timerMaj : public QTimer {
    Q_OBJECT
public:
    // Repeating, 1000 ms, started at once.
    explicit timerMaj(QPlainTextEdit *resultArea, QObject *parent = nullptr);

public slots:
    // One tick: take and empty the pending text; put it, when there is any, in front of the
    // area's text. An idle tick leaves the area untouched (no redraw, selection kept).
    void Action();

private:
    QPointer<QPlainTextEdit> m_area;
};

// Puts text in front of the area's text, as setting the text to text + the current text would,
// but without rebuilding the document, so the cost does not grow with what is already shown.
void putInFront(QPlainTextEdit *area, const QString &text);

} // namespace tolvan::ui
