/*
 * Puts text and bytes on standard output and standard error, and settles the exit status of a run.
 * A failed write to standard output does not stop the command: it sets a flag that nothing here
 * clears, and finishOutput turns that flag into kExitError. finishOutput therefore has to come
 * after the last print, or a later failure goes unreported.
 */
#include "cli/Commands.h"
#include "instance/MissingLine.h"

#include <atomic>
#include <cstdio>

namespace tolvan::cli {
namespace {
std::atomic<bool> g_outputLost{false};

[[nodiscard]] bool writeBytes(FILE *to, const QByteArray &bytes)
{
    const auto size = static_cast<size_t>(bytes.size());
    const bool written = std::fwrite(bytes.constData(), 1, size, to) == size;
    // Buffered bytes may fail only when flushed, on a full disk for example, so both results
    // count.
    const bool flushed = std::fflush(to) == 0;
    return written && flushed;
}

[[nodiscard]] bool write(FILE *to, QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Empty text still gives one line break.
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    return writeBytes(to, text.toUtf8());
}
} // namespace

void printText(const QString &text)
{
    if (!write(stdout, text))
        g_outputLost = true;
}

// Drops each underscore and capitalizes the character after it: "table_missing" gives
// "tableMissing".
QString jsonKey(const QString &snakeCase)
{
    QString key;
    key.reserve(snakeCase.size());
    bool upper = false;
    for (const QChar c : snakeCase) {
        if (c == QLatin1Char('_')) {
            upper = true;
            continue;
        }
        key += upper ? c.toUpper() : c;
        upper = false;
    }
    return key;
}

void printRunText(const QString &text) { printText(missing::sentences(text)); }

void printUtf8(const QByteArray &bytes)
{
    if (!writeBytes(stdout, bytes))
        g_outputLost = true;
}

// Standard error is the last place to report to: a failure there has nowhere to go.
void printError(const QString &text) { static_cast<void>(write(stderr, text)); }

int finishOutput(int status)
{
    if (!g_outputLost)
        return status;
    printError(QStringLiteral("Erreur : la sortie standard n'a pas pu être écrite en entier."));
    return kExitError;
}

int exitForRun(std::int64_t resultat, std::int64_t failedSteps)
{
    // A failed run returns here, so its failed steps are neither announced nor turned into
    // kExitPartial.
    if (resultat != 1)
        return kExitFailed;
    if (failedSteps == 0)
        return kExitOk;
    printError(QStringLiteral("Exécution terminée avec %1 étape(s) en échec.").arg(failedSteps));
    return kExitPartial;
}

void printDryRunEnd() { printText(QStringLiteral("Simulation : rien n'a été modifié.")); }

} // namespace tolvan::cli
