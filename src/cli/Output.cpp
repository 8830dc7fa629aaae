#include "cli/Commands.h"

#include <cstdio>

namespace tolvan::cli {
namespace {
void write(FILE *to, QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), to);
    std::fflush(to);
}
} // namespace

void printText(const QString &text) { write(stdout, text); }
void printError(const QString &text) { write(stderr, text); }

} // namespace tolvan::cli
