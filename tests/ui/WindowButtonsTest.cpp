/*
 * Presses the upgrade buttons and the exercise audit button of the main window and checks what
 * they set going. For the upgrade buttons the registry's launch hook is overridden, so a started
 * threadSpecial has its two numbers recorded for comparison with the table. The audit button needs
 * no hook: the windows it opens are looked up among the main window's children.
 */
#include "ui/winMain.h"

#include "app/App.h"
#include "platform/WorkerThread.h"
#include "support/CaughtWorkers.h"
#include "support/ScopedOverride.h"
#include "ui/UiTestSupport.h"
#include "ui/winVerifArchiveExercice.h"
#include "upgrade/threadSpecial.h"

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace tolvan;

namespace {

// The number is the leading integer of what was typed: "12abc" gives 12 and "3.9" gives 3. Zero,
// negative, empty or non-numeric input must start nothing, and its rows carry 0. The action
// depends on the button alone.
struct UpgradeCase {
    const char *button;
    const char *field;
    const char *typed;
    std::int64_t numApp; // 0: nothing is started
    std::int64_t numAction;
};
void PrintTo(const UpgradeCase &c, std::ostream *os) { *os << c.button << " " << c.typed; }

class UpgradeButtons : public test::GuiTest, public ::testing::WithParamInterface<UpgradeCase> {
protected:
    void SetUp() override { App().reset(); }

    // Declared before the hook that fills it and the hook before the window, so the window is
    // destroyed first, then the hook is put back, and the list goes last.
    std::vector<std::pair<std::int64_t, std::int64_t>> m_started;
    test::ScopedOverride<platform::WorkerRegistry::LaunchHook> m_starter{
        &platform::WorkerRegistry::setLaunchHook,
        test::catchWorkers<threadSpecial>([this](threadSpecial &w) { m_started.emplace_back(w.numApp, w.numAction); })};
    ui::winMain m_window{std::make_shared<test::ScriptedPicker>()};
};

TEST_P(UpgradeButtons, StartOneWorkerForAPositiveNumber)
{
    const UpgradeCase &c = GetParam();
    // The fields and buttons are hidden and disabled in the window; their handlers are under test.
    for (const char *name : {"TFappSpecial", "TFappSpecial2", "PBspecial", "PBspecial2", "PBmajSoldeClient", "PBspecialUUID"})
        m_window.findChild<QWidget *>(QString::fromLatin1(name))->setEnabled(true);
    // Enabled just above because click() does nothing on a disabled button.
    m_window.findChild<QLineEdit *>(QString::fromLatin1(c.field))->setText(QString::fromUtf8(c.typed));
    const QString before = m_window.TAresult()->toPlainText();

    m_window.findChild<QPushButton *>(QString::fromLatin1(c.button))->click();

    if (c.numApp > 0) {
        ASSERT_EQ(m_started.size(), 1U);
        EXPECT_EQ(m_started[0], std::make_pair(c.numApp, c.numAction));
    } else {
        EXPECT_TRUE(m_started.empty());
    }
    EXPECT_EQ(m_window.TAresult()->toPlainText(), before); // the button shows nothing itself
    EXPECT_TRUE(App().resultatStr().isEmpty());
}

// Buttons recur in the table, so the row's index is added to keep the test names unique.
INSTANTIATE_TEST_SUITE_P(Window, UpgradeButtons,
                         ::testing::Values(UpgradeCase{"PBspecial2", "TFappSpecial2", "12abc", 12, 2},
                                           UpgradeCase{"PBspecial", "TFappSpecial", "7", 7, 1},
                                           UpgradeCase{"PBmajSoldeClient", "TFappSpecial2", "3.9", 3, 3},
                                           UpgradeCase{"PBspecialUUID", "TFappSpecial2", "800", 800, 4},
                                           UpgradeCase{"PBspecial", "TFappSpecial2", "5", 0,
                                                       0}, // reads its own field, left empty
                                           UpgradeCase{"PBspecial2", "TFappSpecial2", "0", 0, 0},
                                           UpgradeCase{"PBspecial2", "TFappSpecial2", "-3", 0, 0},
                                           UpgradeCase{"PBmajSoldeClient", "TFappSpecial2", "abc", 0, 0},
                                           UpgradeCase{"PBspecialUUID", "TFappSpecial2", "", 0, 0}),
                         [](const auto &info) { return std::string(info.param.button) + "_" + std::to_string(info.index); });

class AuditWindows : public test::GuiTest {
protected:
    ui::winMain m_window{std::make_shared<test::ScriptedPicker>()};
};

TEST_F(AuditWindows, EachPressOpensAnotherModelessWindow)
{
    m_window.show();
    // The button is hidden in the window, but click() asks only that it be enabled.
    m_window.pbVerifArchives()->click();
    m_window.pbVerifArchives()->click();
    const auto opened = m_window.findChildren<ui::winVerifArchiveExercice *>();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_NE(opened[0], opened[1]);
    for (auto *w : opened) {
        // They are children of the main window and are destroyed with it, yet they are windows of
        // their own.
        EXPECT_TRUE(w->isWindow());
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(w->isModal());
    }
}

} // namespace
