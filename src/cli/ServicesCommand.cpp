#include "cli/Commands.h"

#include "app/App.h"
#include "app/ForegroundRun.h"
#include "services/threadService.h"

namespace tolvan::cli {
namespace {

constexpr std::int64_t kPremiereInstance = 1;
constexpr std::int64_t kDerniereInstance = 999; // the last number that has an instance folder

// An instance number as typed: digits only, within the instances a server can hold.
bool parseInstance(const QString &text, std::int64_t &n, QString &error)
{
    bool ok = false;
    n = text.toLongLong(&ok);
    if (!ok || text.startsWith(QLatin1Char('+')) || n < kPremiereInstance || n > kDerniereInstance) {
        error = QStringLiteral("numéro d'instance invalide : « ") + text
                + QStringLiteral(" » (un nombre entier de 1 à 999 est attendu)");
        return false;
    }
    return true;
}

int usage(const QString &reason)
{
    if (!reason.isEmpty())
        printError(reason);
    printError(QStringLiteral("usage : tolvanctl services PREMIERE DERNIERE ACTION\nactions : ")
               + threadService::actionsConnues().join(QStringLiteral(", ")));
    return kExitUsage;
}

int runServices(const QStringList &args)
{
    if (args.size() != 3)
        return usage({});
    std::int64_t premiere = 0;
    std::int64_t derniere = 0;
    QString error;
    if (!parseInstance(args.at(0), premiere, error) || !parseInstance(args.at(1), derniere, error))
        return usage(error);
    // An unknown name would resolve every instance and do nothing: tell the operator instead.
    if (!threadService::actionConnue(args.at(2)))
        return usage(QStringLiteral("action inconnue : « ") + args.at(2) + QStringLiteral(" »"));

    threadService worker(premiere, derniere, args.at(2));
    runInForeground(worker, printText);
    return worker.resultat == 1 ? kExitOk : kExitFailed;
}

const CommandRegistration registration{
    60, "services",
    "services PREMIERE DERNIERE ACTION  applique une action de service aux instances (redemAdmWeb, lance, stop, ...)",
    runServices};

} // namespace
} // namespace tolvan::cli
