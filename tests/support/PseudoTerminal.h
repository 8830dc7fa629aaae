#pragma once
#include <QByteArray>
#include <QString>

namespace tolvan::test {

// A pseudo-terminal for a child's standard error (QProcess::setStandardErrorFile(path())), so
// that the child sees a terminal of the given width; what it drew is read back with drain().
class PseudoTerminal {
public:
    explicit PseudoTerminal(int columns = 100);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    [[nodiscard]] bool ok() const { return m_slave >= 0; }
    [[nodiscard]] const QString &path() const { return m_path; }
    // Everything written to the terminal since the last call (waits 200 ms for more).
    [[nodiscard]] QByteArray drain() const;

private:
    int m_master = -1;
    int m_slave = -1; // kept open so the terminal outlives the child
    QString m_path;
};

// The checks of a progress line drawn on a terminal: it starts with `start` right after a
// carriage return, never goes to a new line, and ends erased (blanks over the whole line, the
// cursor back at its start). Empty when all hold, the fault otherwise.
[[nodiscard]] QString progressLineFault(const QByteArray &drawn, const QString &start);

} // namespace tolvan::test
