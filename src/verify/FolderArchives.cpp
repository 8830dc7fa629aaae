#include "verify/FolderArchives.h"

#include "platform/IoError.h"
#include "platform/SafeFolder.h"
#include "verify/ArchiveVerifier.h"

#include <QDir>
#include <utility>

namespace tolvan::verify {

FolderArchives::FolderArchives(QString folder, platform::InputFile::Accept accept) : m_folder(std::move(folder)), m_accept(accept)
{
}

void FolderArchives::list()
{
    m_listed = true;
    // Listed as the bytes the names are, like the folder check does: a name that is not UTF-8
    // is an archive like any other. The folder is reached as the system resolves it.
    const platform::SafeFolder folder = platform::SafeFolder::openResolved(m_folder);
    if (!folder.isOpen())
        return;
    m_folder = folder.path();
    const QStringList names = folder.entries();
    for (const QString &name : names)
        if (name.startsWith(QLatin1String("archive-fiscale-"), Qt::CaseInsensitive)
            && name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
            m_archives.push_back({name, {}, false});
}

std::optional<QString> FolderArchives::signedBy(const PssMessage &message, const QString &except,
                                                const std::function<bool()> &stop)
{
    if (!m_listed)
        list();
    const QDir folder(m_folder);
    PssMessageMatch match(message);
    for (Archive &archive : m_archives) {
        if (archive.name == except)
            continue;
        if (!archive.hashed) {
            try {
                platform::InputFile file = platform::InputFile::open(folder.filePath(archive.name), m_accept);
                const std::optional<QByteArray> digest = archiveSha256(file, stop);
                if (!digest)
                    return std::nullopt;
                archive.digest = *digest;
            } catch (const platform::IoError &) {
                archive.digest.clear(); // unreadable: it signs nothing that can be shown
            }
            archive.hashed = true;
        }
        if (!archive.digest.isEmpty() && match.signs(archive.digest))
            return archive.name;
    }
    return QString();
}

} // namespace tolvan::verify
