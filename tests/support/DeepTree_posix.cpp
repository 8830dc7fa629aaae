/*
 * Sets RLIMIT_NOFILE for the guard, reporting a failed call as a test failure.
 */
#include "support/DeepTree.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace tolvan::test {

OpenFileLimit::OpenFileLimit(std::uint64_t files)
{
    rlimit old{};
    EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    m_oldSoft = old.rlim_cur;
    m_oldHard = old.rlim_max;
    rlimit lowered = old;
    // Only the soft limit changes; lowering the hard one could not be undone without privileges.
    lowered.rlim_cur = static_cast<rlim_t>(files);
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
}

OpenFileLimit::~OpenFileLimit()
{
    const rlimit old{static_cast<rlim_t>(m_oldSoft), static_cast<rlim_t>(m_oldHard)};
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
}

} // namespace tolvan::test
