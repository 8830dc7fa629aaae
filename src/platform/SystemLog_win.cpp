/*
 * Writes the line as one information event, opening and closing the event source on each call;
 * without a source the line is dropped.
 */
#include "platform/SystemLog.h"

#include <windows.h>

namespace tolvan::platform {

void writeSystemLog(const QString &line)
{
    HANDLE source = RegisterEventSourceW(nullptr, L"tolvan-verif");
    if (!source)
        return;
    // Held in a variable because strings points into it until ReportEventW returns.
    const std::wstring text = line.toStdWString();
    LPCWSTR strings[] = {text.c_str()};
    ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(source);
}

} // namespace tolvan::platform
