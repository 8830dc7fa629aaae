#include "services/threadService.h"

#include "app/NameEscape.h"
#include "instance/InstanceLayout.h"
#include "platform/Clock.h"
#include "platform/SafeFolder.h"

#include <cerrno>
#include <system_error>
#include <vector>

namespace tolvan {
namespace {
constexpr std::int64_t kAgeLimitSeconds = std::int64_t{48} * 3600;

QString systemMessage(int error) { return QString::fromStdString(std::generic_category().message(error)); }
} // namespace

// Deletes the entries of the backup folder created more than 48 hours ago, files and folders
// alike, one entry at a time (a non-empty folder fails and is reported). The folder is listed
// whole before anything is deleted; it is reached without a link, and so are its entries.
void threadService::supAnciennesSauvegardes()
{
    const std::int64_t limite = platform::Clock::instance().now().toSecsSinceEpoch() - kAgeLimitSeconds;
    const platform::FileRef backup = folderApp.child(QStringLiteral("backup"));
    const auto folder = platform::SafeFolder::open(backup.nativePath());
    if (!folder.isOpen()) {
        report(QStringLiteral("Echec Suppression sauvegarde app: ") + folderAppStr + QStringLiteral(" folder backup nil : ")
               + escapedPath(backup.nativePath()));
        return;
    }
    std::vector<QString> anciennes;
    for (const QString &name : folder.entries()) {
        // Birth time where the file system keeps one; otherwise the status-change time, which is
        // never earlier than the creation, so nothing is deleted too early.
        if (const auto created = folder.creationTime(name); created && *created < limite)
            anciennes.push_back(name);
        yield();
    }
    for (const QString &name : anciennes) {
        if (simulation) {
            simule(QStringLiteral("suppression de ") + shownPath(folder.pathOf(name)));
            continue;
        }
        if (const int erreur = folder.remove(name); erreur != 0) {
            resultat = 2;
            report(QStringLiteral("Echec dans suppression sauvegarde app: ") + folderAppStr + QStringLiteral(" : erreur ")
                   + QString::number(erreur));
        } else {
            // Whatever the entry's name holds, it is one line: what could hide it or forge another is escaped.
            report(QStringLiteral("Suppression sauvegarde app: ") + folderAppStr + QStringLiteral(" : ")
                   + shownPath(folder.pathOf(name)));
        }
        yield();
    }
}

void threadService::supAncienDb() { supDossierEntier(QStringLiteral("db")); }
void threadService::supAncienBackup() { supDossierEntier(QStringLiteral("backup")); }
void threadService::supAncienEnvoi() { supDossierEntier(QStringLiteral("envoi")); }

// A failed deletion is reported, counted, and the run goes on: resultat is left as it is. A link
// in place of the folder is refused: what it points to is none of this run's business.
void threadService::supDossierEntier(const QString &subfolder)
{
    const platform::FileRef folder = folderApp.child(subfolder);
    QString name;
    const auto parent = platform::SafeFolder::openParent(folder.nativePath(), name);
    const auto kind = parent.kind(name);
    if (kind == platform::SafeFolder::Kind::Folder) {
        const QString prefix = QStringLiteral("Suppression dossier ") + subfolder + QStringLiteral(" app: ") + folderAppStr;
        if (simulation) {
            const auto size = parent.measure(name);
            simule(QStringLiteral("suppression de ") + folder.nativePath() + QStringLiteral(" (") + tailleArbre(size)
                   + QLatin1Char(')'));
            return;
        }
        // The system's own reason follows the line: a tree too deep for the open-file limit is no
        // longer a cause, but a file in use or a folder without permission still is.
        if (const int error = parent.removeTree(name); error != 0) {
            ++etapesEnEchec;
            report(prefix + QStringLiteral(" ERREUR (") + systemMessage(error) + QLatin1Char(')'));
        } else {
            report(prefix + QStringLiteral(" OK "));
        }
    } else if (kind == platform::SafeFolder::Kind::Link || (!parent.isOpen() && parent.error() == ELOOP)) {
        ++etapesEnEchec;
        report(layout::refusedPathLine(parent.isOpen() ? folder.nativePath() : parent.failedAt(), ELOOP));
    } else {
        report(QStringLiteral("Echec Suppression dossier ") + subfolder + QStringLiteral(" app: ") + folderAppStr
               + QStringLiteral(" folder ") + subfolder + QStringLiteral(" nil : ") + folder.nativePath());
    }
}

} // namespace tolvan
