#include "cli/ForegroundRun.h"

#include "app/App.h"
#include "app/LineEnd.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <thread>

namespace tolvan::cli {
namespace {

// A worker that reports many lines as fast as it can, the last one just before it ends.
class Talker : public platform::WorkerThread {
public:
    explicit Talker(int lines) : m_lines(lines) {}

    [[nodiscard]] static QString line(int i) { return QStringLiteral("ligne %1").arg(i); }

protected:
    void Run() override
    {
        for (int i = 0; i < m_lines; ++i) {
            App().appendLine(line(i));
            if (i % 100 == 0)
                std::this_thread::yield();
        }
    }

private:
    int m_lines;
};

// Whenever the pump takes the lines, each one is printed once, in order, and none is left behind.
TEST(ForegroundRun, HandsOverEveryLineOnceInOrder)
{
    App().reset();
    QString expected;
    constexpr int kLines = 5000;
    for (int i = 0; i < kLines; ++i)
        expected += Talker::line(i) + kLineEnd;

    Talker worker(kLines);
    QString printed;
    runInForeground(worker, [&printed](const QString &lines) { printed += lines; });
    EXPECT_EQ(printed, expected);
    EXPECT_TRUE(App().resultatStr().isEmpty());
}

} // namespace
} // namespace tolvan::cli
