// The result pump's tick against a large result area (offscreen platform by default).
#include "app/App.h"
#include "ui/timerMaj.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <benchmark/benchmark.h>

using namespace tolvan;

namespace {

constexpr int kShownLines = 1'000'000;
constexpr int kBatchLines = 10'000;

// One area holding a million report lines, shown as in the window, built once.
QPlainTextEdit &bigArea()
{
    // Held by pointer and never deleted: a static widget would be destroyed after main's
    // QApplication, which Qt does not allow. The first call must likewise come after the
    // QApplication exists.
    static QPlainTextEdit *area = [] {
        auto *a = new QPlainTextEdit;
        a->resize(948, 225);
        QString text;
        text.reserve(qsizetype{kShownLines} * 48);
        for (int i = 0; i < kShownLines; ++i)
            text += QStringLiteral("c%1 : service tolvanAdm%1 démarré, ligne %2\n").arg(i % 800, 4, 10, QLatin1Char('0')).arg(i);
        a->setPlainText(text);
        a->show();
        // Lets the first show and layout happen here, so that no measured tick pays for them.
        QCoreApplication::processEvents();
        return a;
    }();
    return *area;
}

// The number wraps at 800 and is padded to four digits: i = 805 gives "c0005 : base mise à jour,
// ligne 805".
void reportBatch()
{
    for (int i = 0; i < kBatchLines; ++i)
        App().appendLine(QStringLiteral("c%1 : base mise à jour, ligne %2").arg(i % 800, 4, 10, QLatin1Char('0')).arg(i));
}

// Takes the batch off the top again, so every tick meets the same area.
void removeBatch(QPlainTextEdit &area)
{
    QTextDocument *doc = area.document();
    // Turning undo off drops the history and keeps the removed text out of it; otherwise the
    // document would grow with every iteration.
    doc->setUndoRedoEnabled(false);
    QTextCursor c(doc);
    // The anchor stays at position 0 and the cursor goes to the start of block 10000, so blocks 0
    // to 9999 go with their line ends. This holds only if exactly kBatchLines lines were put on
    // top.
    c.setPosition(doc->findBlockByNumber(kBatchLines).position(), QTextCursor::KeepAnchor);
    c.removeSelectedText();
    doc->setUndoRedoEnabled(true);
}

void BM_TickBatchOnTop(benchmark::State &state)
{
    QPlainTextEdit &area = bigArea();
    ui::timerMaj pump(&area);
    pump.stop();
    const bool withRedraw = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        reportBatch();
        state.ResumeTiming();
        pump.Action();
        if (withRedraw)
            QCoreApplication::processEvents(); // the layout and paint that follow the tick
        state.PauseTiming();
        removeBatch(area);
        // Drains what the removal queued, and without redraw the tick's own repaint too, so
        // neither falls into the next timed tick.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel(withRedraw ? "10000 lines onto 1000000, with redraw" : "10000 lines onto 1000000");
}
BENCHMARK(BM_TickBatchOnTop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TickIdle(benchmark::State &state)
{
    QPlainTextEdit &area = bigArea();
    ui::timerMaj pump(&area);
    pump.stop();
    for (auto _ : state)
        pump.Action();
    state.SetLabel("nothing pending, 1000000 lines shown");
}
BENCHMARK(BM_TickIdle)->Repetitions(5)->ReportAggregatesOnly(true);

// For comparison: setting the whole text to batch + current text.
void BM_RebuildWholeText(benchmark::State &state)
{
    QPlainTextEdit &area = bigArea();
    for (auto _ : state) {
        state.PauseTiming();
        reportBatch();
        state.ResumeTiming();
        area.setPlainText(App().takeResultat() + area.toPlainText());
        state.PauseTiming();
        removeBatch(area);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RebuildWholeText)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // Must precede the QApplication, which picks its platform plugin on construction; a value
    // already set wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
