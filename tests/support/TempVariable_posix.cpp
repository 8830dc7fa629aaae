/*
 * Gives the POSIX answer as a literal, valid for the whole run.
 */
#include "support/TempVariable.h"

namespace tolvan::test {

const char *tempVariable() { return "TMPDIR"; }

} // namespace tolvan::test
