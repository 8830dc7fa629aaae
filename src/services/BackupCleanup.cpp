#include "services/threadService.h"

#include "common/div.h"
#include "platform/Clock.h"

#include <vector>

namespace tolvan {
namespace {
constexpr std::int64_t kAgeLimitSeconds = std::int64_t{48} * 3600;
} // namespace

// Deletes the entries of the backup folder created more than 48 hours ago, files and folders
// alike, one entry at a time (a non-empty folder fails and is reported). The folder is listed
// whole before anything is deleted.
void threadService::supAnciennesSauvegardes()
{
    const std::int64_t limite = platform::Clock::instance().now().toSecsSinceEpoch() - kAgeLimitSeconds;
    const platform::FileRef backup = folderApp.child(QStringLiteral("backup"));
    if (!backup.exists() || !backup.isFolder()) {
        report(QStringLiteral("Echec Suppression sauvegarde app: ") + folderAppStr + QStringLiteral(" folder backup nil : ")
               + backup.nativePath());
        return;
    }
    std::vector<platform::FileRef> anciennes;
    const int count = backup.count();
    for (int i = 1; i <= count; ++i) {
        platform::FileRef entry = backup.item(i);
        // Birth time where the file system keeps one; otherwise the status-change time, which is
        // never earlier than the creation, so nothing is deleted too early.
        if (const auto created = entry.creationTime(); created && *created < limite)
            anciennes.push_back(std::move(entry));
        yield();
    }
    for (platform::FileRef &entry : anciennes) {
        entry.remove();
        if (const int erreur = entry.lastError(); erreur != 0) {
            resultat = 2;
            report(QStringLiteral("Echec dans suppression sauvegarde app: ") + folderAppStr + QStringLiteral(" : erreur ")
                   + QString::number(erreur));
        } else {
            report(QStringLiteral("Suppression sauvegarde app: ") + folderAppStr + QStringLiteral(" : ") + entry.nativePath());
        }
        yield();
    }
}

void threadService::supAncienDb() { supDossierEntier(QStringLiteral("db")); }
void threadService::supAncienBackup() { supDossierEntier(QStringLiteral("backup")); }
void threadService::supAncienEnvoi() { supDossierEntier(QStringLiteral("envoi")); }

// A failed deletion is reported and the run goes on: resultat is left as it is.
void threadService::supDossierEntier(const QString &subfolder)
{
    const platform::FileRef folder = folderApp.child(subfolder);
    if (folder.exists() && folder.isFolder()) {
        const QString prefix = QStringLiteral("Suppression dossier ") + subfolder + QStringLiteral(" app: ") + folderAppStr;
        report(prefix + (div::DeleteEntireFolder(folder, false) == 0 ? QStringLiteral(" OK ") : QStringLiteral(" ERREUR ")));
    } else {
        report(QStringLiteral("Echec Suppression dossier ") + subfolder + QStringLiteral(" app: ") + folderAppStr
               + QStringLiteral(" folder ") + subfolder + QStringLiteral(" nil : ") + folder.nativePath());
    }
}

} // namespace tolvan
