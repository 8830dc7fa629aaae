/*
 * Forwards to Qt, which keeps its own copy of the function.
 */
#include "support/Tolvanctl.h"

namespace tolvan::test {

void setChildSetUp(QProcess &process, const std::function<void()> &setUp) { process.setChildProcessModifier(setUp); }

} // namespace tolvan::test
