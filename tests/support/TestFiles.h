#pragma once
#include <QByteArray>
#include <QString>

namespace tolvan::test {

// Writes bytes to a host path (replacing the file) and gives the path back; throws on failure.
QString writeBytes(const QString &path, const QByteArray &bytes);

} // namespace tolvan::test
