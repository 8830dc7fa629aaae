#include "platform/Display.h"

#include <QtGlobal>

namespace tolvan::platform {

// Qt takes its platform plugin from QT_QPA_PLATFORM, or else from the session: an X server
// (DISPLAY) or a Wayland compositor (WAYLAND_DISPLAY).
bool displayAvailable()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace tolvan::platform
