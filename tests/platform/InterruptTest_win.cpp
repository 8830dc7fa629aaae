// The console control handler, called as Windows calls it, in a process of its own (a death
// test): each console event ends the run with its own status once the grace period has run out,
// after the registered clean-ups, and a second event ends it at once. The events themselves,
// sent to a running tolvanctl, are in tests/cli/InterruptedRunTest_win.cpp.
#include "platform/Interrupt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <windows.h>

namespace tolvan {
namespace {

namespace interrupt = platform::interrupt;

// What the clean-up writes: the proof that the handler ran it before the process ended.
constexpr const char *kCleanedUp = "nettoyage fait";

void installWithCleanup(std::chrono::milliseconds grace)
{
    interrupt::install();
    interrupt::setGracePeriod(grace);
    static interrupt::Cleanup cleanup([] {
        std::fputs(kCleanedUp, stderr);
        std::fflush(stderr);
    });
}

struct ConsoleEvent {
    const char *name;
    DWORD event;
    int status;
};

void PrintTo(const ConsoleEvent &c, std::ostream *os) { *os << c.name; }

class ConsoleEventTest : public ::testing::TestWithParam<ConsoleEvent> {};

// The handler keeps the event until the grace period has run out (the run did not end by itself
// here), then runs the clean-ups and ends the process with 128 + the event's signal.
TEST_P(ConsoleEventTest, EndsWithItsStatusAfterTheCleanups)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ConsoleEvent &c = GetParam();
    EXPECT_EXIT(
        {
            installWithCleanup(std::chrono::milliseconds(50));
            static_cast<void>(interrupt::detail::onConsoleEvent(c.event));
            std::_Exit(0); // the handler returned: the test fails on this status
        },
        ::testing::ExitedWithCode(c.status), kCleanedUp);
}

INSTANTIATE_TEST_SUITE_P(Interrupt, ConsoleEventTest,
                         ::testing::Values(ConsoleEvent{"ctrlC", CTRL_C_EVENT, 128 + SIGINT},
                                           ConsoleEvent{"ctrlBreak", CTRL_BREAK_EVENT, 128 + SIGINT},
                                           ConsoleEvent{"consoleClosed", CTRL_CLOSE_EVENT, 128 + interrupt::kHangUp},
                                           ConsoleEvent{"logOff", CTRL_LOGOFF_EVENT, 128 + interrupt::kHangUp},
                                           ConsoleEvent{"shutDown", CTRL_SHUTDOWN_EVENT, 128 + SIGTERM}),
                         [](const auto &info) { return std::string(info.param.name); });

// A second event while the first one's handler waits out a grace period of an hour ends the
// process at once, with the first event's status; the second handler returns.
TEST(Interrupt, SecondConsoleEventEndsTheWaitAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            installWithCleanup(std::chrono::hours(1));
            std::thread first([] { static_cast<void>(interrupt::detail::onConsoleEvent(CTRL_CLOSE_EVENT)); });
            while (!interrupt::requested())
                std::this_thread::yield();
            if (interrupt::detail::onConsoleEvent(CTRL_C_EVENT) != TRUE)
                std::_Exit(1);
            first.join(); // the first handler ends the process
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(128 + interrupt::kHangUp), kCleanedUp);
}

// An event that is not an interruption is left to the next handler, and nothing is recorded.
TEST(Interrupt, OtherConsoleEventsAreLeftToTheNextHandler)
{
    interrupt::install();
    for (const DWORD event : {DWORD{3}, DWORD{4}, DWORD{7}, DWORD{0xffffffff}}) {
        EXPECT_EQ(interrupt::detail::onConsoleEvent(event), FALSE) << event;
        EXPECT_FALSE(interrupt::requested()) << event;
    }
}

} // namespace
} // namespace tolvan
