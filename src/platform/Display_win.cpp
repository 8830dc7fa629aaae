#include "platform/Display.h"

namespace tolvan::platform {

// A Windows session always has a desktop for its windows.
bool displayAvailable() { return true; }

} // namespace tolvan::platform
