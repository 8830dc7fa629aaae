/*
 * Writes msg to the system log, prefixed with the application code.
 */
#include "common/threadLog.h"

#include "app/App.h"
#include "platform/SystemLog.h"

namespace tolvan {

void threadLog::Run() { platform::systemLogNotice(App().codeApp() + QStringLiteral(": ") + msg); }

} // namespace tolvan
