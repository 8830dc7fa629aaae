#include "cli/Commands.h"

#include "app/App.h"
#include "app/ForegroundRun.h"
#include "audit/threadVerifArchiveExercice.h"

namespace tolvan::cli {
namespace {

const char kUsage[] = "usage : tolvanctl audit PREMIERE_INSTANCE DERNIERE_INSTANCE PREMIER_JOUR DERNIER_JOUR";

// Instance numbers on the command line are whole decimal numbers, nothing else.
bool parseInstance(const QString &text, const char *what, std::int64_t &n)
{
    bool ok = false;
    n = text.toLongLong(&ok);
    if (ok && !text.isEmpty() && text.trimmed() == text)
        return true;
    printError(QStringLiteral("%1 doit être un nombre entier : « %2 »").arg(QString::fromUtf8(what), text));
    return false;
}

int runAudit(const QStringList &args)
{
    if (args.size() != 4) {
        printError(QString::fromUtf8(kUsage));
        return kExitUsage;
    }
    std::int64_t first = 0;
    std::int64_t last = 0;
    if (!parseInstance(args.at(0), "PREMIERE_INSTANCE", first) || !parseInstance(args.at(1), "DERNIERE_INSTANCE", last)) {
        printError(QString::fromUtf8(kUsage));
        return kExitUsage;
    }
    // The days go to the worker as typed: it reports a day that is no date itself.
    threadVerifArchiveExercice worker(first, last, args.at(2), args.at(3));
    runInForeground(worker, printText);
    return worker.resultat == 1 ? kExitOk : kExitFailed;
}

const CommandRegistration registration{
    30, "audit", "audit PREMIERE_INSTANCE DERNIERE_INSTANCE PREMIER_JOUR DERNIER_JOUR  vérifie les archives d'un exercice",
    runAudit};

} // namespace
} // namespace tolvan::cli
