#include "support/TempVariable.h"

namespace tolvan::test {

// GetTempPath reads TMP first.
const char *tempVariable() { return "TMP"; }

} // namespace tolvan::test
