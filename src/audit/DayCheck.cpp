#include "audit/DayCheck.h"

#include "app/NameEscape.h"
#include "common/cDiv.h"
#include "instance/InstanceLayout.h"
#include "instance/MissingLine.h"
#include "platform/InputFile.h"
#include "platform/IoError.h"
#include "verify/ArchiveVerifier.h"
#include "verify/ManualVerification.h"

#include <QDate>

namespace tolvan::audit {

QString statusName(Status status)
{
    switch (status) {
    case Status::Valid:
        return QStringLiteral("valid");
    case Status::Invalid:
        return QStringLiteral("invalid");
    case Status::ArchiveMissing:
        return QStringLiteral("archive_missing");
    case Status::SignatureMissing:
        return QStringLiteral("signature_missing");
    case Status::FolderMissing:
        return QStringLiteral("folder_missing");
    case Status::Unreadable:
        return QStringLiteral("unreadable");
    case Status::InvalidDate:
        break;
    }
    return QStringLiteral("invalid_date");
}

ArchiveFolder archiveFolder(std::int64_t instance)
{
    // A number without folder code never borrows another instance's folder.
    if (!layout::hasFolderCode(instance)) {
        const QString line = layout::outOfRangeLine(instance);
        return {{}, {}, Check{Status::FolderMissing, line, {}, {}}, line};
    }
    ArchiveFolder found{layout::folderCode(instance), {}, std::nullopt, {}};
    found.folder = layout::archivesFolder(found.code);
    // A finding of the instance, made before its days are handed out; nothing is done with the
    // folder itself, and each day's open tells a file missing on its own.
    if (!found.folder.exists()) {
        found.fault = Check{Status::FolderMissing, missing::windowLine(missing::Kind::ArchiveFolder, found.code), {}, {}};
        found.faultSentence = missing::sentence(missing::Kind::ArchiveFolder, found.code);
    }
    return found;
}

DayCheck::DayCheck(std::int64_t instance, platform::FileRef folder, const QString &publicKey)
    : m_prefix(QStringLiteral("App") + QString::number(instance) + QStringLiteral(": ")), m_folder(std::move(folder)),
      m_key(publicKey.toUtf8())
{
}

bool DayCheck::isSqlDate(const QString &text)
{
    // QDate alone would also take "2024-01-01T..." or a signed year; the file names need exactly this form.
    if (text.size() != 10)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if ((i == 4 || i == 7) ? c != QLatin1Char('-') : (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return false;
    }
    return QDate::fromString(text, Qt::ISODate).isValid();
}

std::optional<Check> DayCheck::period(const QString &first, const QString &last) const
{
    // The days come as typed; a day that is no date would name no archive file.
    for (const QString *day : {&first, &last})
        if (!isSqlDate(*day))
            return Check{Status::InvalidDate, m_prefix + QStringLiteral("Date invalide : ") + escapedName(*day), {}, {}};
    return std::nullopt;
}

QString DayCheck::folderAbsentLine() const
{
    return m_prefix + QStringLiteral("Dossier d'archives ") + escapedPath(m_folder.nativePath()) + QStringLiteral(" absent.");
}

Check DayCheck::unreadable(Check check, const QString &message) const
{
    // A day that cannot be read is a fault of the audit, never a day passed over.
    check.status = Status::Unreadable;
    check.line = m_prefix + verify::kErrorPrefix + escapedPath(message);
    return check;
}

Check DayCheck::day(const QString &day) const
{
    const QString name = QStringLiteral("archive-fiscale-") + day;
    const platform::FileRef archive = m_folder.child(name + QStringLiteral(".csv"));
    const platform::FileRef signature = m_folder.child(name + QStringLiteral(".sig"));
    Check check{Status::Valid, {}, archive.nativePath(), signature.nativePath()};
    // Each file is opened straight away and found missing only when that fails: the days that
    // pass cost no status call. An archive that exists proves its folder does, so the folder is
    // looked at only when the archive is missing (the open's failure does not say which is). Only regular files are read: a pipe,
    // device, socket or folder in their place is an unreadable file, found without waiting on it.
    std::optional<platform::InputFile> data;
    std::optional<platform::InputFile> sigFile;
    try {
        data = platform::InputFile::openIfPresent(check.archivePath, platform::InputFile::Accept::RegularOnly);
        if (!data) {
            if (!m_folder.exists()) {
                check.status = Status::FolderMissing;
                check.line = folderAbsentLine();
            } else {
                check.status = Status::ArchiveMissing;
                check.line
                    = m_prefix + QStringLiteral("L'archive du ") + cDiv::dateJourMoisAn2(day) + QStringLiteral(" est absente.");
            }
            return check;
        }
        sigFile = platform::InputFile::openIfPresent(check.signaturePath, platform::InputFile::Accept::RegularOnly);
        if (!sigFile) {
            check.status = Status::SignatureMissing;
            check.line = m_prefix + QStringLiteral("La signature de l'archive du ") + cDiv::dateJourMoisAn2(day)
                         + QStringLiteral(" est absente.");
            return check;
        }
    } catch (const platform::IoError &e) {
        return unreadable(std::move(check), e.message());
    }
    return verified(std::move(check), *data, *sigFile);
}

Check DayCheck::pair(const platform::FileRef &archive, const platform::FileRef &signature) const
{
    Check check{Status::Valid, {}, archive.nativePath(), signature.nativePath()};
    try {
        platform::InputFile data = platform::InputFile::open(check.archivePath, platform::InputFile::Accept::RegularOnly);
        platform::InputFile sigFile = platform::InputFile::open(check.signaturePath, platform::InputFile::Accept::RegularOnly);
        return verified(std::move(check), data, sigFile);
    } catch (const platform::IoError &e) {
        return unreadable(std::move(check), e.message());
    }
}

Check DayCheck::verified(Check check, platform::InputFile &data, platform::InputFile &sigFile) const
{
    // The archive is hashed as it is read, its byte-order mark dropped. The key is used as
    // passed: the built-in key already has LF line ends and no blanks around it.
    const verify::PairCheck result = verify::checkOpenPair(data, sigFile, m_key);
    if (result.outcome == verify::Outcome::Error)
        return unreadable(std::move(check), result.error);
    const QString what = m_prefix + QStringLiteral("La signature de ") + escapedPath(check.archivePath);
    if (result.outcome == verify::Outcome::Valid) {
        check.line = what + QStringLiteral(" est valide.");
    } else {
        check.status = Status::Invalid;
        check.line = what + QStringLiteral(" n'est pas valide.");
    }
    return check;
}

} // namespace tolvan::audit
