#include "deploy/InstanceWorker.h"

#include "app/App.h"
#include "deploy/InstanceLayout.h"

namespace tolvan {

void InstanceWorker::report(const QString &line) { App().appendLine(line); }

void InstanceWorker::definitDossiers(std::int64_t n)
{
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
