#pragma once
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace tolvan::test {

// "d/d/.../d": depth nested folders, relative (a tree's key for writeTree).
[[nodiscard]] inline QString deepPath(int depth) { return QStringList(depth, QStringLiteral("d")).join(QLatin1Char('/')); }

// Lowers the process's limit of open files while it lives, then gives the old one back.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t files)
    {
        EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &m_old), 0);
        rlimit lowered = m_old;
        lowered.rlim_cur = files;
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~OpenFileLimit() { EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &m_old), 0); }
    OpenFileLimit(const OpenFileLimit &) = delete;
    OpenFileLimit &operator=(const OpenFileLimit &) = delete;
    OpenFileLimit(OpenFileLimit &&) = delete;
    OpenFileLimit &operator=(OpenFileLimit &&) = delete;

private:
    rlimit m_old{};
};

} // namespace tolvan::test
