#include "cli/Commands.h"

#include <algorithm>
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

std::vector<Command> &registry()
{
    static std::vector<Command> list;
    return list;
}

CommandRegistration::CommandRegistration(int order, const char *name, const char *usage, CommandFunction run)
{
    registry().push_back({order, name, usage, run});
}

const std::vector<Command> &commands()
{
    std::sort(registry().begin(), registry().end(), [](const Command &a, const Command &b) { return a.order < b.order; });
    return registry();
}

void printText(const QString &text) { write(stdout, text); }
void printError(const QString &text) { write(stderr, text); }

} // namespace tolvan::cli
