/*
 * Checks how lines passed to App().appendLine() reach the window's result area. They gather in
 * App() until the timer's Action() puts them, as one batch, above the text already shown and
 * empties the store. The fixture resets that shared store and shows the window, then the tests
 * call tick() themselves and look at the text, the view, the selection and the timer's state.
 */
#include "ui/timerMaj.h"
#include "ui/winMain.h"

#include "app/App.h"
#include "ui/UiTestSupport.h"

#include <QHash>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace tolvan;

namespace {

// What the area holds before anything is reported. Batches go above it, so the expected texts end
// with it.
const QString kInvitation
    = QStringLiteral("Sélectionnez un fichier CSV et un fichier de signature (.sig), puis cliquez sur Vérifier.");

// The ticks are run by hand: no test waits for the timer.
class ResultPump : public test::GuiTest {
protected:
    void SetUp() override
    {
        // App() outlives a test, so lines left by an earlier one would otherwise come out in this
        // one's first tick.
        App().reset();
        m_window.show();
        // The view tests need a window that is laid out and on screen; a failed assertion here
        // keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    // Calls the timer's action directly, so it works even while the timer is stopped.
    void tick() { m_window.timerMajResult->Action(); }
    [[nodiscard]] QString shown() const { return m_window.TAresult()->toPlainText(); }

    ui::winMain m_window{std::make_shared<test::ScriptedPicker>()};
};

TEST_F(ResultPump, BatchesGoOnTopInTheOrderReported)
{
    App().appendLine(QStringLiteral("c0001 : arrêt du service"));
    App().appendLine(QStringLiteral("c0001 : démarrage du service"));
    tick();
    EXPECT_EQ(shown(), QStringLiteral("c0001 : arrêt du service\nc0001 : démarrage du service\n") + kInvitation);
    // The tick has taken the lines out, which is why the second batch below does not repeat them.
    EXPECT_TRUE(App().resultatStr().isEmpty());
    App().appendLine(QStringLiteral("c0002 : ok"));
    tick();
    EXPECT_EQ(shown(), QStringLiteral("c0002 : ok\nc0001 : arrêt du service\nc0001 : démarrage du service\n") + kInvitation);
}

TEST_F(ResultPump, BatchStandsAboveAVerdict)
{
    const QString verdict = QStringLiteral("Fichier CSV : a.csv\nFichier SIG : a.sig\n\n✗ SIGNATURE INVALIDE\n\nATTENTION : "
                                           "L'archive a été modifiée ou la signature est incorrecte.");
    m_window.TAresult()->setPlainText(verdict);
    App().appendLine(QStringLiteral("c0007 : base mise à jour"));
    tick();
    EXPECT_EQ(shown(), QStringLiteral("c0007 : base mise à jour\n") + verdict);
}

// A batch arriving while the operator reads the top is seen there; one arriving while they
// read further down leaves those lines in view; a selection stays on its text.
TEST_F(ResultPump, BatchLeavesTheOperatorsViewAndSelection)
{
    QPlainTextEdit *area = m_window.TAresult();
    // The point lies just inside the top left corner of the viewport, so this gives the text of
    // the first visible line.
    const auto topLine = [area] { return area->cursorForPosition(QPoint(2, 2)).block().text(); };
    for (const int scrolledTo : {0, 100}) {
        SCOPED_TRACE(scrolledTo);
        QString many;
        for (int i = 0; i < 200; ++i)
            many += QStringLiteral("ligne %1\n").arg(i);
        area->setPlainText(many);
        QTextCursor c = area->textCursor();
        // Lines run from 0 to 199, so the first match is the line numbered 150 itself, and the
        // selection covers exactly its text.
        c.setPosition(static_cast<int>(many.indexOf(QLatin1String("ligne 150"))));
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        area->setTextCursor(c);
        // Set after the cursor, because placing the cursor may itself scroll the view.
        area->verticalScrollBar()->setValue(scrolledTo);
        QCoreApplication::processEvents();
        const QString before = topLine();
        // Fifty lines on top push "ligne 100" from index 100 to index 150. A scroll bar left at
        // 100 would then show "ligne 50", so the view has to move with the text.
        for (int i = 0; i < 50; ++i)
            App().appendLine(QStringLiteral("nouvelle %1").arg(i));
        tick();
        QCoreApplication::processEvents();
        EXPECT_EQ(topLine(), scrolledTo == 0 ? QStringLiteral("nouvelle 0") : before);
        EXPECT_EQ(area->textCursor().selectedText(), QStringLiteral("ligne 150"));
    }
}

TEST_F(ResultPump, IdleTicksTouchNothing)
{
    QPlainTextEdit *area = m_window.TAresult();
    QTextCursor c = area->textCursor();
    c.setPosition(5);
    c.setPosition(20, QTextCursor::KeepAnchor);
    area->setTextCursor(c);
    int changes = 0;
    // This signal also fires when text is replaced by identical text, so it catches a needless
    // rewrite that comparing the contents would miss.
    QObject::connect(area->document(), &QTextDocument::contentsChange, [&changes](int, int, int) { ++changes; });
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(shown(), kInvitation);
    EXPECT_EQ(area->textCursor().selectionStart(), 5);
    EXPECT_EQ(area->textCursor().selectionEnd(), 20);
}

TEST_F(ResultPump, SwitchedOffAndOnShowsOneBatch)
{
    QPushButton *sw = m_window.PushButton1();
    sw->setEnabled(true); // hidden and disabled in the window; the switch itself is under test
    sw->click();
    EXPECT_FALSE(m_window.timerMajResult->isActive());
    // Lines reported while the timer is stopped stay in App(); the tick after the restart shows
    // them together, in order.
    App().appendLine(QStringLiteral("pendant l'arrêt 1"));
    App().appendLine(QStringLiteral("pendant l'arrêt 2"));
    EXPECT_EQ(shown(), kInvitation);
    sw->click();
    EXPECT_TRUE(m_window.timerMajResult->isActive());
    EXPECT_EQ(m_window.timerMajResult->interval(), 1000);
    tick();
    EXPECT_EQ(shown(), QStringLiteral("pendant l'arrêt 1\npendant l'arrêt 2\n") + kInvitation);
}

TEST_F(ResultPump, WritersOnSeveralThreadsLoseAndDoubleNothing)
{
    constexpr int kWriters = 4;
    constexpr int kLines = 400;
    std::atomic<int> running{kWriters};
    std::vector<std::thread> writers;
    writers.reserve(kWriters);
    // w is captured by value since the loop changes it, and running by reference, which holds
    // because the threads are joined before it goes out of scope.
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([w, &running] {
            for (int i = 0; i < kLines; ++i)
                App().appendLine(QStringLiteral("t%1-%2").arg(w).arg(i));
            --running;
        });
    // Ticks run on this thread while the others append, so lines can arrive in the middle of a
    // tick. A writer lowers running only after its last line.
    while (running > 0)
        tick();
    for (auto &t : writers)
        t.join();
    // The last lines may have come in after the loop's final tick, so one more is needed once the
    // writers have ended.
    tick();

    QHash<QString, int> seen;
    for (const QString &line : shown().split(QLatin1Char('\n')))
        if (line != kInvitation)
            ++seen[line];
    // 4 writers of 400 lines give 1600 different texts: a lost line makes the count too low, and a
    // doubled one shows as a value of 2 below.
    EXPECT_EQ(seen.size(), kWriters * kLines);
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
}

} // namespace
