#include "support/PseudoTerminal.h"

#include <QRegularExpression>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tolvan::test {

PseudoTerminal::PseudoTerminal(int columns)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    char name[256];
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 || ::ptsname_r(m_master, name, sizeof name) != 0)
        return;
    m_path = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(m_master, TIOCSWINSZ, &size);
}

PseudoTerminal::~PseudoTerminal()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

QByteArray PseudoTerminal::drain() const
{
    QByteArray drawn;
    pollfd pfd{m_master, POLLIN, 0};
    char buffer[4096];
    while (::poll(&pfd, 1, 200) > 0) {
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got <= 0)
            break;
        drawn.append(buffer, got);
    }
    return drawn;
}

QString progressLineFault(const QByteArray &drawn, const QString &start)
{
    const QString line = QString::fromUtf8(drawn);
    if (!line.startsWith(QLatin1Char('\r') + start))
        return QStringLiteral("does not start with the first drawing: ") + line;
    if (line.contains(QLatin1Char('\n')))
        return QStringLiteral("goes to a new line: ") + line;
    static const QRegularExpression erased(QStringLiteral("\r( +)\r$"));
    const auto m = erased.match(line);
    if (!m.hasMatch())
        return QStringLiteral("not erased at the end: ") + line;
    const QString lastDrawn = line.left(m.capturedStart()).section(QLatin1Char('\r'), -1).trimmed();
    if (m.capturedLength(1) < lastDrawn.size())
        return QStringLiteral("erased with fewer blanks than its last drawing: ") + line;
    return {};
}

} // namespace tolvan::test
