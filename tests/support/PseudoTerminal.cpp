/*
 * Checks a drawn progress line step by step and returns the first fault found, followed by the
 * line.
 */
#include "support/PseudoTerminal.h"

#include <QRegularExpression>

namespace tolvan::test {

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
    // The text after the last return before the erasure: "\rab\rabcd\r    \r" gives "abcd", whose
    // 4 characters the 4 blanks just cover.
    const QString lastDrawn = line.left(m.capturedStart()).section(QLatin1Char('\r'), -1).trimmed();
    if (m.capturedLength(1) < lastDrawn.size())
        return QStringLiteral("erased with fewer blanks than its last drawing: ") + line;
    return {};
}

} // namespace tolvan::test
