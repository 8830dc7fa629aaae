#include "cli/Commands.h"

#include "app/App.h"
#include "app/ForegroundRun.h"
#include "upgrade/threadSpecial.h"

namespace tolvan::cli {
namespace {

const QString kUsage = QStringLiteral("usage : tolvanctl upgrade INSTANCE ETAPE   (ETAPE : 1 colonnes echeance et numCompte, "
                                      "2 numéros de compte, 3 soldes clients, 4 UUID clients)");

int runUpgrade(const QStringList &args)
{
    if (args.size() != 2) {
        printError(kUsage);
        return kExitUsage;
    }
    bool ok = false;
    const qlonglong numApp = args.at(0).toLongLong(&ok);
    if (!ok || numApp < 1) {
        printError(QStringLiteral("numéro d'instance invalide : « ") + args.at(0) + QStringLiteral(" » (un entier positif)"));
        printError(kUsage);
        return kExitUsage;
    }
    const qlonglong numAction = args.at(1).toLongLong(&ok);
    if (!ok || numAction < 1 || numAction > 4) {
        printError(QStringLiteral("étape invalide : « ") + args.at(1) + QStringLiteral(" » (1 à 4)"));
        printError(kUsage);
        return kExitUsage;
    }

    // The worker runs on its own thread as from the window; its lines are printed as they come.
    threadSpecial worker(numApp, numAction);
    runInForeground(worker, printText);
    return worker.resultat == 1 ? kExitOk : kExitFailed;
}

const CommandRegistration registration{
    40, "upgrade", "upgrade INSTANCE ETAPE  met à jour la base d'une instance, ses services arrêtés (étapes 1 à 4)", runUpgrade};

} // namespace
} // namespace tolvan::cli
