#pragma once
#include <QByteArray>
#include <QString>
#include <vector>

namespace tolvan::test {

struct ZipEntry {
    QByteArray name; // stored as given (folders, "../" and back-slashes included)
    QByteArray data;
    QByteArray password = {}; // encrypts the entry when not empty
    qint64 repeat = 1;        // the entry holds data this many times over (large entries, little memory)
};

// Writes a ZIP holding the entries in this order (deflated); throws on failure.
void writeZip(const QString &path, const std::vector<ZipEntry> &entries);

} // namespace tolvan::test
