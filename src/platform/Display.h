#pragma once

namespace tolvan::platform {

// Whether a window can open in this session: false where Qt would find no screen to show it on
// (no display server named, no platform plugin chosen), so that the window program can say so in
// its own words instead of Qt's.
[[nodiscard]] bool displayAvailable();

} // namespace tolvan::platform
