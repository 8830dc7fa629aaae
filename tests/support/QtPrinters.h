#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <ostream>

// Readable failure messages for Qt values in GoogleTest assertions (found by argument lookup).
// The one definition for the whole test suite: every test program includes this header rather
// than printing Qt values its own way.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

// Long byte arrays (whole files) are cut after 200 bytes, with their size.
inline void PrintTo(const QByteArray &b, std::ostream *os)
{
    constexpr qsizetype kShown = 200;
    if (b.size() <= kShown)
        *os << '"' << b.toStdString() << '"';
    else
        *os << '"' << b.left(kShown).toStdString() << "\"... (" << b.size() << " bytes)";
}

// One item a line: lists of report lines are read more easily that way.
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '{';
    for (const QString &s : l)
        *os << "\n  \"" << s.toStdString() << '"';
    *os << "\n}";
}
