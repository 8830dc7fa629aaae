#include "support/PseudoTerminal.h"

namespace tolvan::test {

// A console that a child's standard error can be pointed at by a path is what Windows lacks (its
// pseudo-consoles are handles given at process creation, which QProcess does not take): ok() is
// false and the terminal tests skip.
PseudoTerminal::PseudoTerminal(int) {}

PseudoTerminal::~PseudoTerminal() = default;

QByteArray PseudoTerminal::drain() const { return {}; }

} // namespace tolvan::test
