/*
 * Prints what running one upgrade step on one instance would do, without running it.
 * describeUpgrade resolves the instance through a threadSpecial in simulation mode, has
 * checkDatabase read the database, and prints the stages in the order of a run: lock, service
 * stops, backup, step, service starts. describeStep words the step's line from the check's
 * figures. The result is false when a run would stop at this instance.
 */
#include "upgrade/UpgradeDryRun.h"

#include "app/App.h"
#include "instance/InstanceLayout.h"
#include "platform/Clock.h"
#include "upgrade/DatabaseBackup.h"
#include "upgrade/UpgradeCheck.h"
#include "upgrade/threadSpecial.h"

namespace tolvan::upgrade {
namespace {

const QString kIndent = QStringLiteral("  ");

void say(const QString &line) { App().appendLine(line); }

// What the step would do to the database.
QString describeStep(std::int64_t step, const DatabaseCheck &check)
{
    // Steps count from 1 and the array from 0: step 3 reads steps[2]. at() throws outside 1 to 4,
    // so the default case below only ever means step 4.
    const StepCheck &s = check.steps.at(static_cast<std::size_t>(step - 1));
    // Tested before the figures, since a step can be both needed and bound to fail: a client table
    // with echeance but no numCompte sets needed, a count and a failure.
    if (s.wouldFail())
        return QStringLiteral("l'étape échouerait : ") + s.failure;
    const QString changing = QStringLiteral(", ") + QString::number(s.count) + QStringLiteral(" changeraient");
    switch (step) {
    case 1:
        return QStringLiteral("ajout des colonnes echeance et numCompte à client, puis numCompte rempli pour ")
               + QString::number(check.customers) + QStringLiteral(" client(s)");
    case 2:
        // Two figures: the rows rewritten, then those whose value differs. With 200 customers and
        // 3 wrong numbers, it announces 200 and ", 3 changeraient".
        return QStringLiteral("numCompte réécrit pour ") + QString::number(check.customers) + QStringLiteral(" client(s)")
               + changing;
    case 3:
        // Without a compte table step 3 is not counted as failing, so this line then shows zeros.
        return QStringLiteral("solde recalculé pour ") + QString::number(check.customerAccounts)
               + QStringLiteral(" compte(s) client sur ") + QString::number(check.journalLines)
               + QStringLiteral(" ligne(s) de journal") + changing;
    default:
        return QStringLiteral("un UUID donné à ") + QString::number(s.count) + QStringLiteral(" client(s) nommé(s)");
    }
}

} // namespace

bool describeUpgrade(std::int64_t numApp, std::int64_t numAction, bool backup)
{
    threadSpecial worker(numApp, numAction);
    worker.simulation = true; // looks at the lock without taking it
    const QString name = threadSpecial::nomEtape(numAction);
    worker.definitDossiers(numApp); // only looks: its " nil." lines say what is missing
    if (worker.resultat != 1) {
        say(kIndent + QStringLiteral("l'exécution s'arrêterait à cette instance."));
        return false;
    }
    say(QStringLiteral("Simulation de l'étape ") + QString::number(numAction) + QStringLiteral(" (") + name
        + QStringLiteral(") sur ") + worker.folderAppStr + QStringLiteral(" :"));
    say(kIndent + QStringLiteral("verrou : ") + layout::lockFile(worker.folderAppStr).nativePath());
    say(kIndent + QStringLiteral("sc stop ") + worker.appStr);
    say(kIndent + QStringLiteral("sc stop ") + worker.webStr);

    const QString database = worker.fichierDatabase.nativePath();
    // Checks all four steps, so a read error met while checking another step also makes the
    // database unreadable here.
    const DatabaseCheck check = checkDatabase(database);
    if (!check.readable) {
        say(kIndent + QStringLiteral("base de données ") + database + QStringLiteral(" illisible (") + check.error
            + QStringLiteral(") : l'étape ne serait pas exécutée"));
        say(kIndent + QStringLiteral("sc start ") + worker.appStr);
        say(kIndent + QStringLiteral("sc start ") + worker.webStr);
        say(kIndent + QStringLiteral("l'exécution s'arrêterait à cette instance."));
        return false;
    }
    say(kIndent + QStringLiteral("sauvegarde : ")
        + (backup ? backupFolder(worker.folderAppStr).child(backupName(name, platform::Clock::instance().now())).nativePath()
                  : QStringLiteral("aucune (--no-backup)")));
    say(kIndent + QStringLiteral("base de données ") + database + QStringLiteral(" : ") + describeStep(numAction, check));
    const StepCheck &s = check.steps.at(static_cast<std::size_t>(numAction - 1));
    if (!s.triggers.isEmpty())
        say(kIndent + s.triggerWarning());
    // The reason is already in the line from describeStep; only the consequence is added, and no
    // "sc start" line follows.
    if (s.wouldFail()) {
        say(kIndent + QStringLiteral("les services resteraient arrêtés ; l'exécution s'arrêterait à cette instance."));
        return false;
    }
    say(kIndent + QStringLiteral("sc start ") + worker.appStr);
    say(kIndent + QStringLiteral("sc start ") + worker.webStr);
    return true;
}

} // namespace tolvan::upgrade
