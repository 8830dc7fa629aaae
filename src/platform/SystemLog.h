#pragma once
#include <QString>
#include <functional>

namespace tolvan::platform {

// One line to the operating system's log at notice severity; tests install their own sink.
void systemLogNotice(const QString &line);
using SystemLogSink = std::function<void(const QString &line)>;
void setSystemLogSink(SystemLogSink sink); // an empty sink restores the system logger

} // namespace tolvan::platform
