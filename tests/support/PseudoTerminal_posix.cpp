/*
 * Opens both ends of a pseudo-terminal, keeps them until destruction and reads from the master
 * what a child wrote to the slave's path. A setup that fails leaves m_slave negative, so ok() is
 * false.
 */
#include "support/PseudoTerminal.h"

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
    // Each wait starts anew, so reading ends after 200 ms of silence, not 200 ms in all.
    while (::poll(&pfd, 1, 200) > 0) {
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got <= 0)
            break;
        drawn.append(buffer, got);
    }
    return drawn;
}

} // namespace tolvan::test
