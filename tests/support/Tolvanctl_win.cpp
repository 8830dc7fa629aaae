#include "support/Tolvanctl.h"

#include <gtest/gtest.h>

namespace tolvan::test {

// Windows creates a process in one call, with no moment between fork and exec to act in.
void setChildSetUp(QProcess &, const std::function<void()> &)
{
    ADD_FAILURE() << "a set-up in the child before tolvanctl starts needs a POSIX system";
}

} // namespace tolvan::test
