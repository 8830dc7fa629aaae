#pragma once
// What the file reader's tests of each system share.
#include "platform/InputFile.h"
#include "platform/IoError.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace tolvan::test {

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// What opening and reading everything (up to 1 MB) gives: the bytes, or "!" and the message.
inline QString outcome(const QString &path, platform::InputFile::Accept accept)
{
    try {
        platform::InputFile file = platform::InputFile::open(path, accept);
        return QString::fromUtf8(file.readAll(qsizetype(1024) * 1024, QStringLiteral("trop pour un test")));
    } catch (const platform::IoError &e) {
        return QLatin1Char('!') + e.message();
    }
}

} // namespace tolvan::test
