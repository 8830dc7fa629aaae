/*
 * Takes the audit window from its layout to the worker it starts. The tests type into its fields
 * with simulated keys and confirm by OK or Return, while the overridden launch hook records the
 * instance range and the two days given to the worker. The window deletes itself after closing, so
 * the fixture follows it through a QPointer and delivers the deferred deletion by hand. The last
 * test removes the hook and lets the audit really run against a temporary server.
 */
#include "ui/winVerifArchiveExercice.h"

#include "app/App.h"
#include "audit/threadVerifArchiveExercice.h"
#include "platform/WorkerThread.h"
#include "support/CaughtWorkers.h"
#include "support/ScopedOverride.h"
#include "support/TempServer.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace tolvan::ui {
namespace {

// Holds copies of the worker's values, so the tests do not need the worker itself once the hook
// has returned.
struct Started {
    std::int64_t first, last;
    QString firstDay, lastDay;
};

class AuditWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps references to argc and argv, so they must last as long as it does.
        static int argc = 1;
        static char name[] = "test_ui";
        static char *argv[] = {name, nullptr};
        if (!QApplication::instance())
            ownApp = new QApplication(argc, argv);
    }

    static void TearDownTestSuite()
    {
        // Null when another suite had already made the application; deleting null does nothing,
        // and that application is left alone.
        delete ownApp;
        ownApp = nullptr;
    }

    static inline QApplication *ownApp = nullptr;

    void SetUp() override
    {
        App().reset();
        fresh();
    }

    // Gives the looping tests an untouched window per round. If the previous one has already
    // deleted itself, the QPointer is null and the delete has no effect.
    void fresh()
    {
        delete window.data();
        window = new winVerifArchiveExercice;
        window->show();
    }

    void TearDown() override { delete window.data(); }

    // Closing deletes the window once deferred deletions run.
    bool deleted()
    {
        // Closing posts a deferred deletion; this delivers it without running an event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    }

    // Simulated keys add to what a field already holds, so this expects a window with empty
    // fields.
    void type(const QString &num, const QString &first, const QString &last)
    {
        QTest::keyClicks(window->TFnumAppDebut, num);
        QTest::keyClicks(window->TFdateDebut, first);
        QTest::keyClicks(window->TFdateFin, last);
    }

    // Declared before the hook that fills it, and so destroyed after it.
    std::vector<Started> started;
    test::ScopedOverride<platform::WorkerRegistry::LaunchHook> starter{
        &platform::WorkerRegistry::setLaunchHook,
        test::catchWorkers<threadVerifArchiveExercice>([this](threadVerifArchiveExercice &w) {
            started.push_back({w.appDebut, w.appFin, w.dateSQLarchiveDebut, w.dateSQLarchiveFin});
        })};
    QPointer<winVerifArchiveExercice> window;
};

TEST_F(AuditWindow, SettingsAndControls)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vérification des archives d'un exercice"));
    EXPECT_EQ(window->size(), QSize(600, 254));
    EXPECT_EQ(window->minimumSize(), QSize(64, 64));
    EXPECT_EQ(window->maximumSize(), QSize(32000, 32000));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowFullscreenButtonHint);

    struct Control {
        const char *name;
        QRect geometry;
        const char *text;
    };
    const Control controls[] = {
        {"Label14", {107, 12, 91, 20}, "N° App"},
        {"TFnumAppDebut", {107, 31, 384, 22}, ""},
        {"Label13", {108, 69, 297, 20}, "Début d'exercice au format YYYY-MM-DD"},
        {"TFdateDebut", {108, 89, 384, 22}, ""},
        {"Label16", {108, 124, 297, 20}, "Fin d'exercice au format YYYY-MM-DD"},
        {"TFdateFin", {108, 145, 384, 22}, ""},
        {"ConfirmBT", {238, 202, 123, 20}, "OK"},
    };
    // The same positions are expected at the opening size, a larger one and one too small to show
    // them, so nothing may move with the window.
    for (const QSize size : {QSize(600, 254), QSize(1200, 900), QSize(200, 100)}) {
        window->resize(size);
        for (const auto &c : controls) {
            SCOPED_TRACE(c.name);
            auto *w = window->findChild<QWidget *>(QString::fromLatin1(c.name));
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->geometry(), c.geometry);
            QString text;
            if (auto *l = qobject_cast<QLabel *>(w)) {
                text = l->text();
                EXPECT_EQ(l->focusPolicy(), Qt::NoFocus);
                EXPECT_FALSE(l->autoFillBackground());
            } else if (auto *f = qobject_cast<QLineEdit *>(w)) {
                text = f->text();
                EXPECT_TRUE(f->hasFrame() && !f->isReadOnly() && f->inputMask().isEmpty());
            } else if (auto *b = qobject_cast<QPushButton *>(w)) {
                text = b->text();
                EXPECT_TRUE(b->isDefault());
            }
            EXPECT_EQ(text, QString::fromUtf8(c.text));
        }
    }

    // Tab goes field to field, then to OK.
    std::vector<QWidget *> order;
    QWidget *w = window->TFnumAppDebut;
    do {
        // Labels take no focus and are passed over, as is anything else in the ring that Tab does
        // not stop at.
        if (w->focusPolicy() & Qt::TabFocus)
            order.push_back(w);
        w = w->nextInFocusChain();
    } while (w != window->TFnumAppDebut);
    EXPECT_EQ(order, (std::vector<QWidget *>{window->TFnumAppDebut, window->TFdateDebut, window->TFdateFin, window->ConfirmBT}));
}

// The typed number becomes both ends of the range, so "12abc" audits 12 to 12. Unlike the upgrade
// buttons, this window starts a worker for 0 and negative numbers too. The days are handed on
// untouched, as the leading space and slashes of the second one show.
TEST_F(AuditWindow, InstanceIsTheLeadingNumberAndDaysPassAsTyped)
{
    struct Case {
        const char *typed;
        std::int64_t n;
    };
    for (const Case c : {Case{"12abc", 12}, Case{"7.9", 7}, Case{"", 0}, Case{"abc", 0}, Case{"-3", -3}}) {
        SCOPED_TRACE(c.typed);
        started.clear();
        fresh();
        type(QString::fromLatin1(c.typed), QStringLiteral("2024-01-01"), QStringLiteral(" 31/12/2024"));
        QTest::mouseClick(window->ConfirmBT, Qt::LeftButton);
        ASSERT_EQ(started.size(), 1U);
        EXPECT_EQ(started[0].first, c.n);
        EXPECT_EQ(started[0].last, c.n);
        EXPECT_EQ(started[0].firstDay, QStringLiteral("2024-01-01"));
        EXPECT_EQ(started[0].lastDay, QStringLiteral(" 31/12/2024"));
        EXPECT_TRUE(deleted());
    }
}

TEST_F(AuditWindow, ReturnInAnyFieldConfirmsAndTheWindowClosesAtOnce)
{
    // Indexes 0 to 2 are the three fields and 3 is the OK button itself.
    for (int field = 0; field < 4; ++field) {
        SCOPED_TRACE(field);
        started.clear();
        fresh();
        type(QStringLiteral("5"), QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31"));
        // Rebuilt in the loop because fresh() has replaced the window and its fields.
        QWidget *target[] = {window->TFnumAppDebut, window->TFdateDebut, window->TFdateFin, window->ConfirmBT};
        QTest::keyClick(target[field], Qt::Key_Return);
        ASSERT_EQ(started.size(), 1U);
        EXPECT_EQ(started[0].first, 5);
        // Gone before any event loop turn, so before the pump could show a line.
        ASSERT_FALSE(window.isNull());
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(deleted());
    }
}

TEST_F(AuditWindow, ClosingStartsNothing)
{
    type(QStringLiteral("5"), QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31"));
    window->close();
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(deleted());
}

TEST_F(AuditWindow, ByDefaultTheAuditRunsAsARegisteredWorker)
{
    const test::TempServer server; // no archive folder: the audit ends with its one line
    // With no hook set, the registry starts the worker itself; the override puts the earlier hook
    // back when the fixture goes.
    starter.set(nullptr);
    // The registry is shared by the whole process, so the count is compared with its earlier
    // value.
    const std::size_t before = platform::WorkerRegistry::instance().launchedCount();
    type(QStringLiteral("12"), QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31"));
    QTest::mouseClick(window->ConfirmBT, Qt::LeftButton);
    EXPECT_EQ(platform::WorkerRegistry::instance().launchedCount(), before + 1);
    // Waits for the worker to end; before that its line might not be there to take.
    platform::WorkerRegistry::instance().joinAll();
    // The instance number is padded to four digits, 12 giving 0012.
    EXPECT_EQ(App().takeResultat(), QStringLiteral("c0012 nil.\r\n"));
}

} // namespace
} // namespace tolvan::ui
