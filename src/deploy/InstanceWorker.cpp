/*
 * Gives the workers their per-instance names and paths and the start of the web service.
 * definitDossiers has to run first, since startWebServicePerSetting uses the names and the
 * database path it fills. Both go through resultat: 1 lets the steps run, 2 records a failure.
 */
#include "deploy/InstanceWorker.h"

#include "app/App.h"
#include "common/SqliteConnection.h"
#include "common/cData.h"
#include "common/div.h"
#include "deploy/InstanceLayout.h"

namespace tolvan {

void InstanceWorker::report(const QString &line) { App().appendLine(line); }

void InstanceWorker::startWebServicePerSetting()
{
    SqliteConnection db;
    if (!cData::dbConnect(db, fichierDatabase)) {
        report(folderAppStr + QStringLiteral(" : base de données impossible à ouvrir, le service web ") + webStr
               + QStringLiteral(" reste arrêté."));
        return;
    }
    // Stays 0 when the query fails or when resultat was not 1 on entry, because the cData steps
    // then do nothing; the service is not started in either case.
    std::int64_t servWeb = 0;
    cData::debutTrans(db, resultat);
    cData::recupInteger2(QStringLiteral("SELECT servWeb FROM reglageMagasin "), servWeb, db, resultat);
    cData::finTrans(db, resultat);
    if (servWeb == 1)
        div::executeCommande(webStr, QStringLiteral("net start"));
}

void InstanceWorker::definitDossiers(std::int64_t n)
{
    // After a failure the names and paths keep their previous values.
    if (resultat != 1)
        return;
    appStr = layout::admServiceName(n);
    webStr = layout::webServiceName(n);
    if (!layout::hasFolderCode(n)) {
        // Never work on the previous instance's folders under this number's name.
        folderAppStr.clear();
        folderApp = {};
        fichierDatabase = {};
        resultat = 2;
        report(layout::outOfRangeLine(n));
        return;
    }
    folderAppStr = layout::folderCode(n);
    folderApp = layout::instanceFolder(folderAppStr);
    fichierDatabase = layout::databaseFile(folderAppStr);
    // Neither check returns early, so an instance lacking both folder and database gets both
    // lines.
    if (!folderApp.exists()) {
        resultat = 2;
        report(folderAppStr + QStringLiteral(" nil."));
    }
    if (!fichierDatabase.exists()) {
        resultat = 2;
        report(fichierDatabase.nativePath() + QStringLiteral(" nil."));
    }
}

} // namespace tolvan
