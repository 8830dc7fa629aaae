/*
 * Puts given bytes in a file for a test, turning a failed open or short write into an exception.
 */
#include "support/TestFiles.h"

#include <QFile>
#include <stdexcept>

namespace tolvan::test {

QString writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file " + path.toStdString());
    return path;
}

} // namespace tolvan::test
