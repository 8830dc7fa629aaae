/*
 * Hands each line to the installed sink, or to the per-OS writer when there is none.
 */
#include "platform/SystemLog.h"

#include <mutex>

namespace tolvan::platform {

void writeSystemLog(const QString &line); // per-OS file

namespace {
std::mutex g_sinkMutex;
SystemLogSink g_sink;
} // namespace

void setSystemLogSink(SystemLogSink sink)
{
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

void systemLogNotice(const QString &line)
{
    // Copied under the lock and called outside it, so a sink may itself log or change the sink
    // without a deadlock.
    SystemLogSink sink;
    {
        std::lock_guard lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink)
        sink(line);
    else
        writeSystemLog(line);
}

} // namespace tolvan::platform
