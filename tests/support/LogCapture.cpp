/*
 * Gathers each system log line under a mutex and hands tests a copy, so lines can arrive while a
 * test reads.
 */
#include "support/LogCapture.h"

#include "app/App.h"

namespace tolvan::test {

LogCapture::LogCapture()
    : m_sink(&platform::setSystemLogSink, [this](const QString &line) {
          std::lock_guard lock(m_mutex);
          m_lines << line;
      })
{
    App().ecritLog = true;
}

LogCapture::~LogCapture() { App().ecritLog = false; }

QStringList LogCapture::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

} // namespace tolvan::test
