/*
 * Holds the logging and text helpers. log writes on the calling thread, while logEtape measures
 * the time since its previous call and hands the finished line to a threadLog worker. The text
 * helpers keep no state: retEncode brings tagged text to UTF-8 and dateJourMoisAn2 rearranges the
 * characters of an SQL date.
 */
#include "common/cDiv.h"

#include "app/App.h"
#include "common/threadLog.h"
#include "platform/Clock.h"
#include "platform/SystemLog.h"

#include <QStringDecoder>
#include <cmath>
#include <cstdint>

namespace tolvan::cDiv {

void log(const QString &message)
{
    if (!App().ecritLog)
        return;
    platform::systemLogNotice(QStringLiteral("App") + App().codeApp() + QLatin1Char(' ') + message);
}

void logEtape(const QString &message)
{
    if (!App().ecritLog)
        return;
    // Read, measure and update the step clock as one critical section.
    App().withLogEtape([&](double &previous) {
        const auto now = static_cast<std::uint64_t>(platform::Clock::instance().microseconds() / 1000.0);
        const double elapsed = static_cast<double>(now) - previous;
        const double seconds = std::round(elapsed / 1000.0);
        const QString line = QStringLiteral("App") + App().codeApp() + QLatin1Char(' ') + message + QLatin1Char(' ')
                             + QString::number(static_cast<qint64>(elapsed)) + QStringLiteral(" microseconds, ")
                             + QString::number(static_cast<qint64>(seconds)) + QStringLiteral(" secondes");
        // The worker makes the system log call, so the critical section does not wait for that
        // write.
        platform::WorkerRegistry::instance().launch(std::make_unique<threadLog>(line));
        previous = static_cast<double>(now);
    });
}

TaggedText retEncode(const TaggedText &text)
{
    // Untagged bytes get the UTF-8 tag as they are, with no conversion or check of their content.
    if (!text.encoding)
        return {text.bytes, QStringConverter::Utf8};
    if (*text.encoding != QStringConverter::Utf8) {
        QStringDecoder decode(*text.encoding);
        const QString decoded = decode(text.bytes);
        return {decoded.toUtf8(), QStringConverter::Utf8};
    }
    return text;
}

QString dateJourMoisAn2(const QString &sqlDate)
{
    // "2024-03-15" becomes "24-03-15", from which 15, 03 and 24 are picked by position. The length
    // of 8 drops a time that follows the date; an empty date gives "//".
    const QString part = sqlDate.mid(2, 8);
    return part.right(2) + QLatin1Char('/') + part.mid(3, 2) + QLatin1Char('/') + part.left(2);
}

} // namespace tolvan::cDiv
