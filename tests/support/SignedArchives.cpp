/*
 * Builds signed daily archives and puts them on a test server. signedDays() signs the exact bytes
 * it stores as each day's CSV, and writeArchives() saves both under names that differ only in
 * their extension.
 */
#include "support/SignedArchives.h"

#include <map>
#include <mutex>
#include <tuple>

namespace tolvan::test {

QByteArray archiveContent(const QString &day, int bytes)
{
    QByteArray csv = "date;ticket;montant\r\n";
    // Whole rows are added until the size is reached, so the result may exceed it by part of a
    // row; the header is there even for 0 bytes.
    for (int ticket = 1; csv.size() < bytes; ++ticket)
        csv += day.toLatin1() + ';' + QByteArray::number(ticket) + ';' + QByteArray::number(ticket * 137 % 10000) + ",00\r\n";
    return csv;
}

const std::vector<SignedDay> &signedDays(QDate first, QDate last, const TestKey &key, int bytes)
{
    using Key = std::tuple<qint64, qint64, const TestKey *, int>;
    static std::mutex mutex;
    static std::map<Key, std::vector<SignedDay>> made;
    std::lock_guard lock(mutex);
    // The key counts by its address, not its content. Map entries do not move and a filled one is
    // not changed again, so the returned reference stays good after the lock is released.
    auto &days = made[Key{first.toJulianDay(), last.toJulianDay(), &key, bytes}];
    if (days.empty()) {
        for (QDate d = first; d <= last; d = d.addDays(1)) {
            const QString day = d.toString(Qt::ISODate);
            QByteArray csv = archiveContent(day, bytes);
            QByteArray sig = signatureFileText(csv, key);
            days.push_back({day, std::move(csv), std::move(sig)});
        }
    }
    return days;
}

// Pads to four digits: 7 gives c0007.
QString archivesFolderPath(std::int64_t n) { return QStringLiteral("D:\\appsFilesPrivate\\c%1").arg(n, 4, 10, QLatin1Char('0')); }

QString archiveFileName(const QString &day, const char *extension)
{
    return QStringLiteral("archive-fiscale-") + day + QLatin1Char('.') + QLatin1String(extension);
}

void writeArchives(const TempServer &server, std::int64_t n, const std::vector<SignedDay> &days)
{
    const QString folder = archivesFolderPath(n) + QLatin1Char('\\');
    server.makeFolder(archivesFolderPath(n));
    for (const auto &d : days) {
        server.writeFile(folder + archiveFileName(d.day, "csv"), d.csv);
        server.writeFile(folder + archiveFileName(d.day, "sig"), d.sig);
    }
}

} // namespace tolvan::test
