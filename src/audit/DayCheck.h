#pragma once
#include "platform/FileRef.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tolvan::platform {
class InputFile;
}

namespace tolvan::audit {

// What a day came to, or an instance when the finding is its own (its folder, its period).
enum class Status : std::uint8_t { Valid, Invalid, ArchiveMissing, SignatureMissing, FolderMissing, Unreadable, InvalidDate };
inline constexpr std::size_t kStatusCount = 7;

// "valid", "invalid", "archive_missing", "signature_missing", "folder_missing", "unreadable",
// "invalid_date": the names of the JSON output and of the report.
[[nodiscard]] QString statusName(Status status);

// What one check found: its status and its line (without line end); for a day, its two files.
struct Check {
    Status status = Status::Valid;
    QString line;
    QString archivePath; // native paths, empty for a finding of the instance itself
    QString signaturePath;
    [[nodiscard]] bool isFault() const { return status != Status::Valid; }
};

// The archive folder of an instance, as the audit finds it on coming to the instance.
struct ArchiveFolder {
    QString code;               // c0005; empty for a number that has no folder code
    platform::FileRef folder;   // null for a number that has no folder code
    std::optional<Check> fault; // FolderMissing: no folder code, or no folder there ("c0005 nil.")
    // The fault's line as the command line and the report put it ("c0005 : dossier des archives
    // absent"); the window shows the fault's own line.
    QString faultSentence;
};
[[nodiscard]] ArchiveFolder archiveFolder(std::int64_t instance);

// The audit's check of one instance's days in one archive folder, against one public key (PEM,
// used as given): a day's archive and signature must both be there and the signature must verify
// over the archive's bytes. Each check gives a status and the line the audit shows for it,
// beginning "App" + the instance number + ": "; names from disk and typed days are escaped.
// Nothing is written anywhere: the caller shows the line.
class DayCheck {
public:
    DayCheck(std::int64_t instance, platform::FileRef folder, const QString &publicKey);

    // The day (written YYYY-MM-DD) of "archive-fiscale-" + day + ".csv" and ".sig" in the folder.
    [[nodiscard]] Check day(const QString &day) const;
    // A pair named by the caller: both files must open, then the signature must verify.
    [[nodiscard]] Check pair(const platform::FileRef &archive, const platform::FileRef &signature) const;
    // The ends of a period as typed: the first that is no date is a finding, and then no day
    // can be named; nothing when both are dates.
    [[nodiscard]] std::optional<Check> period(const QString &first, const QString &last) const;
    // The line of an archive folder that is not there.
    [[nodiscard]] QString folderAbsentLine() const;

    // A day as the audit accepts it: a real calendar date written YYYY-MM-DD.
    [[nodiscard]] static bool isSqlDate(const QString &text);

private:
    [[nodiscard]] Check verified(Check check, platform::InputFile &data, platform::InputFile &sigFile) const;
    [[nodiscard]] Check unreadable(Check check, const QString &message) const;

    QString m_prefix;
    platform::FileRef m_folder;
    QByteArray m_key;
};

} // namespace tolvan::audit
