#pragma once
#include "platform/SystemLog.h"
#include "support/ScopedOverride.h"

#include <QString>
#include <QStringList>
#include <mutex>

namespace tolvan::test {

// Takes the system log lines for its lifetime (and switches App().ecritLog on).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
    [[nodiscard]] QStringList lines() const;

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
    ScopedOverride<platform::SystemLogSink> m_sink;
};

} // namespace tolvan::test
