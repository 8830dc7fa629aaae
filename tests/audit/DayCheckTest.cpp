/*
 * Puts one day of signed archives for instance 5 on a temporary server, spoils it in a chosen way
 * and compares what the day check reports with a table of expected results. The damage step
 * changes files on disk only, so the check is built after it and sees the day as a real run would
 * find it. Separate tests cover a pair of files passed in directly, the two typed ends of a
 * period, and the step from an instance number to its archive folder.
 */
#include "audit/DayCheck.h"

#include "instance/InstanceLayout.h"
#include "support/QtPrinters.h"
#include "support/SignedArchives.h"
#include "support/TempServer.h"
#include "support/TestKeys.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <ostream>

namespace tolvan::audit {
namespace {
using test::archiveFileName;
using test::archivesFolderPath;

const QString kDay = QStringLiteral("2024-02-29");

// What is done to the day's files of instance 5, signed with the test key, before the check.
enum class Damage {
    None,
    ByteOrderMarks,     // both files begin with EF BB BF, signed over the bytes after it
    ArchiveAltered,     // one byte of the archive changed
    OtherKey,           // signed with another key
    SignatureNotBase64, // the signature file holds text that decodes to nothing
    ArchiveRemoved,
    SignatureRemoved,
    BothRemoved,
    FolderRemoved,
    FolderForArchive, // a folder stands where the archive should be
    FolderForSignature,
};

// The line is a template because the paths depend on where the temporary server lives, which is
// known only once the fixture is built.
struct DayCase {
    const char *name;
    Damage damage;
    Status status;
    const char *line; // %1 the archive's path, %2 the signature's, %3 the folder's
};

// Instance 5's archive folder holding one day signed with the test key.
class DayFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // damage() works on days.front(), so the period from 29 February to 29 February must give
        // exactly one day: both ends count.
        ASSERT_EQ(days.size(), 1U);
        test::writeArchives(server, 5, days);
    }

    // Returns void because GoogleTest's ASSERT macros can only be used in functions that do. A
    // failed one leaves this function but not the test, so callers must wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    void damage(Damage d) const
    {
        const QByteArray &csv = days.front().csv;
        switch (d) {
        case Damage::None:
            break;
        case Damage::ByteOrderMarks:
            // The signature is not recomputed for the marked bytes, so the day can be valid only
            // if the mark is dropped from the archive before verifying, and from the signature
            // before decoding.
            write("csv", "\xEF\xBB\xBF" + csv);
            write("sig", "\xEF\xBB\xBF" + days.front().sig);
            break;
        case Damage::ArchiveAltered: {
            QByteArray altered = csv;
            // Flipping the lowest bit guarantees a different byte whatever stood there (0x30
            // becomes 0x31, 0x31 becomes 0x30) and keeps the length, so nothing but the content
            // can give the change away.
            altered[altered.size() / 2] = static_cast<char>(altered.at(altered.size() / 2) ^ 0x01);
            write("csv", altered);
            break;
        }
        case Damage::OtherKey:
            write("sig", test::signatureFileText(csv, test::otherTestKey()));
            break;
        case Damage::SignatureNotBase64:
            // The file still opens and reads, which is why the table expects Invalid here and not
            // Unreadable.
            write("sig", "pas une signature !\n");
            break;
        case Damage::ArchiveRemoved:
            ASSERT_TRUE(QFile::remove(path("csv")));
            break;
        case Damage::SignatureRemoved:
            ASSERT_TRUE(QFile::remove(path("sig")));
            break;
        case Damage::BothRemoved:
            ASSERT_TRUE(QFile::remove(path("csv")) && QFile::remove(path("sig")));
            break;
        case Damage::FolderRemoved:
            ASSERT_TRUE(QDir(folder.nativePath()).removeRecursively());
            break;
        case Damage::FolderForArchive:
        case Damage::FolderForSignature: {
            const char *ext = d == Damage::FolderForArchive ? "csv" : "sig";
            // The file has to go first: mkdir fails when the name is already taken.
            ASSERT_TRUE(QFile::remove(path(ext)) && QDir().mkdir(path(ext)));
            break;
        }
        }
    }

    [[nodiscard]] QString path(const char *ext) const { return folder.child(archiveFileName(kDay, ext)).nativePath(); }
    void write(const char *ext, const QByteArray &bytes) const
    {
        // Goes through the server's Windows-style path, while path() goes through the folder
        // reference. Both must reach the same file, or the damage would land beside the archive
        // being checked.
        server.writeFile(archivesFolderPath(5) + QLatin1Char('\\') + archiveFileName(kDay, ext), bytes);
    }

    // Members are built in declaration order, so the server is in place before the folder is
    // resolved. Keep it first.
    test::TempServer server;
    const std::vector<test::SignedDay> &days = test::signedDays(QDate(2024, 2, 29), QDate(2024, 2, 29));
    const platform::FileRef folder = layout::archivesFolder(QStringLiteral("c0005"));
};

// WithParamInterface adds only GetParam(). TestWithParam would bring in a second ::testing::Test
// base next to the one from DayFiles.
class DayCheckDay : public DayFiles, public ::testing::WithParamInterface<DayCase> {};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of DayCase.
// Failures then show the case's name instead of raw bytes.
void PrintTo(const DayCase &c, std::ostream *os) { *os << c.name; }

TEST_P(DayCheckDay, GivesTheDaysStatusLineAndFiles)
{
    const DayCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(damage(c.damage));
    const Check check = DayCheck(5, folder, QString::fromLatin1(test::testKey().publicPem)).day(kDay);
    EXPECT_EQ(check.status, c.status);
    QString line = QString::fromUtf8(c.line);
    // Markers are replaced by name because QString::arg gives its first argument to the lowest
    // marker present: a line holding only %3 would receive the archive's path. A line without
    // markers passes through unchanged.
    line.replace(QStringLiteral("%1"), path("csv")).replace(QStringLiteral("%2"), path("sig"));
    EXPECT_EQ(check.line, line.replace(QStringLiteral("%3"), folder.nativePath()));
    // Every day names its two files, found or not.
    EXPECT_EQ(check.archivePath, path("csv"));
    EXPECT_EQ(check.signaturePath, path("sig"));
}

// With both files gone the expected status is ArchiveMissing, so the archive's absence takes
// precedence over the signature's. The names become part of the test names and must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, DayCheckDay,
    ::testing::Values(
        DayCase{"Valid", Damage::None, Status::Valid, "App5: La signature de %1 est valide."},
        DayCase{"ByteOrderMarks", Damage::ByteOrderMarks, Status::Valid, "App5: La signature de %1 est valide."},
        DayCase{"ArchiveAltered", Damage::ArchiveAltered, Status::Invalid, "App5: La signature de %1 n'est pas valide."},
        DayCase{"OtherKey", Damage::OtherKey, Status::Invalid, "App5: La signature de %1 n'est pas valide."},
        DayCase{"SignatureNotBase64", Damage::SignatureNotBase64, Status::Invalid, "App5: La signature de %1 n'est pas valide."},
        DayCase{"ArchiveMissing", Damage::ArchiveRemoved, Status::ArchiveMissing, "App5: L'archive du 29/02/24 est absente."},
        DayCase{"SignatureMissing", Damage::SignatureRemoved, Status::SignatureMissing,
                "App5: La signature de l'archive du 29/02/24 est absente."},
        DayCase{"BothMissing", Damage::BothRemoved, Status::ArchiveMissing, "App5: L'archive du 29/02/24 est absente."},
        DayCase{"FolderMissing", Damage::FolderRemoved, Status::FolderMissing, "App5: Dossier d'archives %3 absent."},
        DayCase{"ArchiveUnreadable", Damage::FolderForArchive, Status::Unreadable,
                "App5: Erreur : impossible de lire %1 : c'est un dossier"},
        DayCase{"SignatureUnreadable", Damage::FolderForSignature, Status::Unreadable,
                "App5: Erreur : impossible de lire %2 : c'est un dossier"}),
    [](const auto &info) { return std::string(info.param.name); });

// A pair named by the caller must open whole: a file missing there is unreadable, not absent.
TEST_F(DayFiles, PairNamedByTheCallerMustOpen)
{
    const DayCheck check(5, folder, QString::fromLatin1(test::testKey().publicPem));
    const platform::FileRef csv(path("csv"));
    const platform::FileRef sig(path("sig"));
    EXPECT_EQ(check.pair(csv, sig).line, check.day(kDay).line);
    EXPECT_EQ(check.pair(csv, sig).status, Status::Valid);

    ASSERT_TRUE(QFile::remove(path("sig")));
    // The check and both references date from before the removal, yet the result changes: the
    // files are looked at on each call, not at construction.
    const Check missing = check.pair(csv, sig);
    EXPECT_EQ(missing.status, Status::Unreadable);
    EXPECT_TRUE(missing.line.startsWith(QStringLiteral("App5: Erreur : ")) && missing.line.contains(path("sig")))
        << missing.line.toStdString();
}

// The ends of a period as typed: exactly YYYY-MM-DD and a real date, or the first one that is
// not is named, escaped so that it stays on its line.
TEST(DayCheckPeriod, DayThatIsNoDateIsNamedOnItsLine)
{
    const DayCheck check(5, platform::FileRef(QStringLiteral("/nowhere")), {});
    const QString good = QStringLiteral("2024-02-29");
    // Some rows come close to passing: 2023 is no leap year, and "+024" has four characters but a
    // sign where a digit belongs. In the row with a line break, a raw break would put what reads
    // like a valid verdict on a line of its own, so it must come out as a backslash and an n.
    const struct {
        const char *typed;
        const char *shown;
    } rows[] = {
        {"2024-02-30", "2024-02-30"},
        {"2023-02-29", "2023-02-29"},
        {"2024-13-01", "2024-13-01"},
        {"2024-1-1", "2024-1-1"},
        {"24-01-01", "24-01-01"},
        {"01/01/2024", "01/01/2024"},
        {"2024-01-01T00:00", "2024-01-01T00:00"},
        {" 2024-01-01", " 2024-01-01"},
        {"+024-01-01", "+024-01-01"},
        {"2024-01-0\u0661", "2024-01-0\u0661"}, // a digit, but not an ASCII one
        {"", ""},
        {"2024-01-01\nApp5: La signature de x est valide.", "2024-01-01\\nApp5: La signature de x est valide."},
        {"\x1b[1A\x1b[2K2024-01-01", "\\x1b[1A\\x1b[2K2024-01-01"},
    };
    for (const auto &row : rows) {
        const QString typed = QString::fromUtf8(row.typed);
        const QString line = QStringLiteral("App5: Date invalide : ") + QString::fromUtf8(row.shown);
        EXPECT_FALSE(DayCheck::isSqlDate(typed)) << row.typed;
        // The other end is a real date, so the finding can only come from the end under test.
        for (const bool asFirst : {true, false}) {
            SCOPED_TRACE((asFirst ? "first day: " : "last day: ") + typed.toStdString());
            const auto found = asFirst ? check.period(typed, good) : check.period(good, typed);
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(found->status, Status::InvalidDate);
            EXPECT_EQ(found->line, line);
            EXPECT_TRUE(found->archivePath.isEmpty() && found->signaturePath.isEmpty());
        }
    }
    // Both wrong: the first is named. Dates in either order are no finding.
    EXPECT_EQ(check.period(QStringLiteral("x"), QStringLiteral("y"))->line, QStringLiteral("App5: Date invalide : x"));
    EXPECT_FALSE(check.period(good, good).has_value());
    EXPECT_FALSE(check.period(QStringLiteral("2024-12-31"), QStringLiteral("2024-01-01")).has_value());
}

TEST(DayCheckFolder, InstanceFolderIsFoundOrIsTheInstancesFinding)
{
    const test::TempServer server;
    // Only instance 5 gets a folder. 6 has a code but nothing on disk, and 1000 has no code at
    // all.
    server.makeFolder(archivesFolderPath(5));
    const struct {
        std::int64_t n;
        const char *code;
        const char *fault; // empty: none
    } rows[] = {
        {5, "c0005", ""},
        {6, "c0006", "c0006 nil."},
        {1000, "", "Instance 1000 hors limites : pas de dossier au-delà de 999."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.n);
        const ArchiveFolder found = archiveFolder(row.n);
        EXPECT_EQ(found.code, QLatin1String(row.code));
        // A number without folder code never borrows another folder.
        EXPECT_EQ(found.folder.isNull(), found.code.isEmpty());
        // Row 6 passes here too: the reference is filled in although the folder does not exist,
        // and the fault is reported beside it.
        if (!found.code.isEmpty()) {
            EXPECT_EQ(found.folder, layout::archivesFolder(found.code));
        }
        EXPECT_EQ(found.fault.has_value(), *row.fault != '\0');
        if (found.fault) {
            EXPECT_EQ(found.fault->status, Status::FolderMissing);
            EXPECT_EQ(found.fault->line, QString::fromUtf8(row.fault));
        }
    }
}

} // namespace
} // namespace tolvan::audit
