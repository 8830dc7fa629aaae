#pragma once
#include "platform/InputFile.h"
#include "verify/PssMessage.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace tolvan::verify {

// The daily archives (archive-fiscale-*.csv) of one folder, searched for the one a signature was
// made for when it is not the archive it came with. The folder is listed on the first search
// and each archive hashed at most once, so a search costs one SHA-256 pass over each archive
// and no RSA operation, and later searches in the same folder cost almost nothing.
class FolderArchives {
public:
    FolderArchives(QString folder, platform::InputFile::Accept accept);

    // The name (as listed) of the first archive in name order, other than `except`, whose bytes
    // the message signs: empty when none does, nothing when `stop` said so first. An archive that
    // cannot be read is passed over.
    [[nodiscard]] std::optional<QString> signedBy(const PssMessage &message, const QString &except,
                                                  const std::function<bool()> &stop = {});

private:
    struct Archive {
        QString name;
        QByteArray digest; // empty until hashed, or when it cannot be read
        bool hashed = false;
    };
    void list();

    QString m_folder;
    platform::InputFile::Accept m_accept;
    bool m_listed = false;
    std::vector<Archive> m_archives;
};

} // namespace tolvan::verify
