/*
 * Sends the line to syslog through a "%s" format, so percent signs in it stay plain text.
 */
#include "platform/SystemLog.h"

#include <syslog.h>

namespace tolvan::platform {

void writeSystemLog(const QString &line) { syslog(LOG_NOTICE, "%s", line.toUtf8().constData()); }

} // namespace tolvan::platform
