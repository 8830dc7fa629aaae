#include "support/LogCapture.h"

#include "app/App.h"
#include "platform/SystemLog.h"

namespace tolvan::test {

LogCapture::LogCapture()
{
    App().ecritLog = true;
    platform::setSystemLogSink([this](const QString &line) {
        std::lock_guard lock(m_mutex);
        m_lines << line;
    });
}

LogCapture::~LogCapture()
{
    platform::setSystemLogSink({});
    App().ecritLog = false;
}

QStringList LogCapture::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

} // namespace tolvan::test
