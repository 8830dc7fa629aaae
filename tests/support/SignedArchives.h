#pragma once
#include "support/TempServer.h"
#include "support/TestKeys.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <cstdint>
#include <vector>

namespace tolvan::test {

// One day's archive and the text of its signature file.
struct SignedDay {
    QString day; // YYYY-MM-DD
    QByteArray csv;
    QByteArray sig;
};

// A small CSV export of the day, padded to about `bytes` bytes.
QByteArray archiveContent(const QString &day, int bytes = 96);

// Every day from first to last with its archive signed by key. Signing is the slow part, so each
// period, key and size is signed once per test program.
const std::vector<SignedDay> &signedDays(QDate first, QDate last, const TestKey &key = testKey(), int bytes = 96);

// D:\appsFilesPrivate\CODE of instance n (n below 1000), and an archive file in it.
QString archivesFolderPath(std::int64_t n);
QString archiveFileName(const QString &day, const char *extension);

// Fills the archive folder of instance n with the days' archive-fiscale-DAY.csv / .sig files.
void writeArchives(const TempServer &server, std::int64_t n, const std::vector<SignedDay> &days);

} // namespace tolvan::test
