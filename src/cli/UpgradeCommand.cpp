#include "cli/Arguments.h"
#include "cli/Commands.h"

#include "app/App.h"
#include "cli/ForegroundRun.h"
#include "instance/Interruption.h"
#include "platform/Interrupt.h"
#include "upgrade/UpgradeDryRun.h"
#include "upgrade/threadSpecial.h"

#include <chrono>

namespace tolvan::cli {
namespace {

// The longest --step-timeout: a week.
constexpr std::int64_t kMaxStepTimeoutS = std::int64_t{7} * 24 * 3600;

QString stepLabel(std::int64_t step)
{
    return QStringLiteral("Étape ") + QString::number(step) + QStringLiteral(" (") + threadSpecial::nomEtape(step)
           + QLatin1Char(')');
}

// --step-timeout SECONDES: digits only, 1 to kMaxStepTimeoutS; threadSpecial's 1800 s when absent.
std::optional<std::chrono::milliseconds> parseStepTimeout(const Arguments &args, QString &error)
{
    const auto value = args.value(QStringLiteral("step-timeout"));
    if (!value)
        return threadSpecial::kDureeMaxEtape;
    bool digits = !value->isEmpty() && value->size() <= 7;
    for (const QChar c : *value)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const std::int64_t seconds = digits ? value->toLongLong() : 0;
    if (seconds < 1 || seconds > kMaxStepTimeoutS) {
        error
            = QStringLiteral("durée maximale d'une étape invalide : « %1 » (un nombre entier de secondes de 1 à %2 est attendu)")
                  .arg(*value)
                  .arg(kMaxStepTimeoutS);
        return std::nullopt;
    }
    return std::chrono::seconds(seconds);
}

// Prints what the run would do on each instance, in the order the run would take them, up to
// the first instance where it would stop.
int dryRun(const InstanceRange &range, std::int64_t step, bool backup)
{
    bool wouldStop = false;
    for (std::int64_t n = range.first; n <= range.last && !wouldStop; ++n) {
        wouldStop = !upgrade::describeUpgrade(n, step, backup);
        printRunText(App().takeResultat());
    }
    printDryRunEnd();
    return wouldStop ? kExitFailed : kExitOk;
}

} // namespace

int runUpgrade(const Invocation &call)
{
    const Arguments &arguments = call.args();
    QString error;
    const auto range = parseRange(arguments.positional().at(0), error);
    if (!range)
        return call.wrongUsage(error);
    const QString &stepText = arguments.positional().at(1);
    if (stepText.size() != 1 || stepText.at(0) < QLatin1Char('1') || stepText.at(0) > QLatin1Char('4'))
        return call.wrongUsage(QStringLiteral("étape invalide : « ") + stepText + QStringLiteral(" » (1 à 4)"));
    const std::int64_t step = stepText.toLongLong();
    const auto stepTimeout = parseStepTimeout(arguments, error);
    if (!stepTimeout)
        return call.wrongUsage(error);
    const bool backup = !arguments.has(QStringLiteral("no-backup"));
    (void)App().takeResultat();
    if (arguments.has(QStringLiteral("dry-run")))
        return dryRun(*range, step, backup);

    // One worker per instance, in ascending order, each on its own thread as from the window;
    // the first instance that fails ends the run, and so does a signal (no new instance; the
    // instance under way is put back as it was unless its step was committed).
    std::int64_t done = 0;
    std::optional<std::int64_t> failedAt;
    int failedCommands = 0;
    std::int64_t next = range->first; // the first instance not gone through
    for (std::int64_t n = range->first; n <= range->last && !failedAt && !platform::interrupt::requested(); ++n) {
        threadSpecial worker(n, step);
        worker.sauvegarde = backup;
        worker.dureeMaxEtape = *stepTimeout;
        const platform::interrupt::Cleanup coupure([&worker, n, last = range->last] {
            if (const QString lines = App().takeResultat(); !lines.isEmpty())
                printRunText(lines);
            printError(interruption::ligneCoupure(n, last, worker.servicesArretes()));
        });
        runInForeground(worker, printRunText);
        failedCommands += worker.commandesEnEchec;
        if (worker.interrompu())
            break;
        next = n + 1;
        if (worker.resultat != 1 || worker.etapeNonExecutee)
            failedAt = n;
        else
            ++done;
    }
    const std::int64_t total = range->last - range->first + 1;
    if (total > 1) {
        QString summary = stepLabel(step) + QStringLiteral(" : ") + QString::number(done) + QStringLiteral(" instance(s) sur ")
                          + QString::number(total) + QStringLiteral(" mise(s) à jour (instances ") + QString::number(range->first)
                          + QStringLiteral(" à ") + QString::number(range->last) + QLatin1Char(')');
        if (failedAt)
            summary += QStringLiteral(", arrêt sur l'échec de l'instance ") + QString::number(*failedAt);
        printText(summary + QLatin1Char('.'));
    }
    if (platform::interrupt::requested()) {
        printError(interruption::ligneFin(range->first, range->last, next)); // main exits with 128 + N
        return kExitFailed;
    }
    return exitForRun(failedAt ? 2 : 1, failedCommands);
}

} // namespace tolvan::cli
