/*
 * Checks the verification of a ZIP: its entries are extracted into a temporary folder, the archive
 * and signature among them are verified, and the folder is gone once the report is returned. Most
 * cases are rows of one table; a parameterised test writes the ZIP of each row, runs it, and
 * compares the text, the outcome and the directory tree before and after. Separate tests cover the
 * extraction limit, the folder's name, an unusable temporary directory and the reduction of stored
 * names. The limit and the temporary-directory variable outlast a run, so they are put back after
 * the tests that change them.
 */
#include "verify/ZipVerification.h"

#include "app/LineEnd.h"
#include "support/TempVariable.h"
#include "support/TestKeys.h"
#include "support/ZipBuilder.h"
#include "verify/ZipVerificationFixture.h"

#include <functional>

using namespace tolvan;
using test::ZipEntry;
using test::ZipVerification;
using verify::Outcome;

namespace {

// The two contents differ so that a signature of one is wrong for the other, which the table uses
// to tell which pair was verified.
const QByteArray kData01 = "date;caisse;montant\r\n2024-01-01;1;12.50\r\n2024-01-01;2;7.00\r\n";
const QByteArray kData02 = "date;caisse;montant\r\n2024-01-02;1;3.20\r\n";

ZipEntry entry(const char *name, const QByteArray &data) { return {name, data}; }
// Takes the bytes to sign, not the signature's text: passing other bytes than the archive's makes
// a well-formed signature that does not match.
ZipEntry sigOf(const char *name, const QByteArray &data) { return {name, test::signatureFileText(data)}; }

// The verdict's wording comes from verdictText() itself, so this compares which verdict was chosen
// and where it stands, not its words.
QString expectedResult(const QString &zipName, const QString &base, bool valid)
{
    return QStringLiteral("Fichier : ") + zipName + kLineEnd + kLineEnd + QStringLiteral("Archive : ") + base + kLineEnd
           + kLineEnd + verify::verdictText(valid);
}

// Blank and BlankLines are white space but not empty strings, so a plain test for emptiness on the
// raw text would let them through.
enum class Key { Signer, OtherSigner, Blank, BlankLines };

QString keyText(Key key)
{
    switch (key) {
    case Key::Signer:
        return QString::fromLatin1(test::testKey().publicPem);
    case Key::OtherSigner:
        return QString::fromLatin1(test::otherTestKey().publicPem);
    case Key::Blank:
        return QStringLiteral(" \r\n\t");
    case Key::BlankLines:
        return QStringLiteral("\n\n");
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new key is not handled.
    return {};
}

// Entries are made when the case runs: signing needs the keys, made once per test program.
using Entries = std::function<std::vector<ZipEntry>()>;

struct ZipCase {
    const char *label;
    Entries entries; // none: the file is not a ZIP
    Key key;
    QString expected; // whole text, or its beginning when prefixOnly
    Outcome outcome;
    bool prefixOnly = false;
};
// GoogleTest finds this through the type's namespace and prints the label where it would otherwise
// dump the bytes of the struct.
void PrintTo(const ZipCase &c, std::ostream *os) { *os << c.label; }

std::vector<ZipEntry> validPair()
{
    return {entry("archive-fiscale-2024-01-01.csv", kData01), sigOf("archive-fiscale-2024-01-01.sig", kData01)};
}

std::vector<ZipCase> zipCases()
{
    // The lambdas run long after this function has returned, so they must capture this local and
    // tooLong by copy, as [=] does. With its line end it is 250,003 bytes.
    const QByteArray big = QByteArray(250001, 'x') + "\r\n"; // several chunks
    // 304 characters, beyond the 255 that common file systems allow for one name.
    const QByteArray tooLong = QByteArray(300, 'n') + ".txt";
    return {
        {"ValidPair", validPair, Key::Signer,
         expectedResult(QStringLiteral("case.zip"), QStringLiteral("archive-fiscale-2024-01-01"), true), Outcome::Valid},
        {"ArchiveLargerThanOneChunk",
         [=] {
             // The signature is stored ahead of its archive, so the pair has to be found whatever
             // the order of the two.
             return std::vector<ZipEntry>{sigOf("archive-fiscale-2024-01-01.sig", big),
                                          entry("archive-fiscale-2024-01-01.csv", big)};
         },
         Key::Signer, expectedResult(QStringLiteral("case.zip"), QStringLiteral("archive-fiscale-2024-01-01"), true),
         Outcome::Valid},
        {"UpperCaseCsvEnding",
         [=] {
             // The name is matched in capitals and the report keeps them. The signature's ending
             // stays in lower case after the same base.
             return std::vector<ZipEntry>{entry("ARCHIVE-FISCALE-2024-01-01.CSV", kData01),
                                          sigOf("ARCHIVE-FISCALE-2024-01-01.sig", kData01)};
         },
         Key::Signer, expectedResult(QStringLiteral("case.zip"), QStringLiteral("ARCHIVE-FISCALE-2024-01-01"), true),
         Outcome::Valid},
        {"AlteredArchive",
         [=] {
             // One byte is added after signing, so the signature is well formed but covers other
             // content.
             return std::vector<ZipEntry>{entry("archive-fiscale-2024-01-01.csv", kData01 + "x"),
                                          sigOf("archive-fiscale-2024-01-01.sig", kData01)};
         },
         Key::Signer, expectedResult(QStringLiteral("case.zip"), QStringLiteral("archive-fiscale-2024-01-01"), false),
         Outcome::Invalid},
        {"KeyOfAnotherSigner", validPair, Key::OtherSigner,
         expectedResult(QStringLiteral("case.zip"), QStringLiteral("archive-fiscale-2024-01-01"), false), Outcome::Invalid},
        // Listed by name, 01 comes before 02: the last listed (02, the valid pair) is used,
        // whatever the order inside the ZIP.
        {"TwoArchivesLastListedWins",
         [=] {
             // The ZIP stores 02 first and gives 01 a signature made over the data of 02. Taking
             // the last stored archive would therefore pick 01 and report it invalid; only the
             // order by name gives 02 and a valid verdict.
             return std::vector<ZipEntry>{
                 entry("archive-fiscale-2024-01-02.csv", kData02), sigOf("archive-fiscale-2024-01-02.sig", kData02),
                 entry("archive-fiscale-2024-01-01.csv", kData01), sigOf("archive-fiscale-2024-01-01.sig", kData02)};
         },
         Key::Signer, expectedResult(QStringLiteral("case.zip"), QStringLiteral("archive-fiscale-2024-01-02"), true),
         Outcome::Valid},
        {"MissingSignature",
         [=] {
             // The second entry shows that another file beside the archive is not taken for its
             // signature.
             return std::vector<ZipEntry>{entry("archive-fiscale-2024-01-01.csv", kData01), entry("notes.txt", "x")};
         },
         Key::Signer, verify::kZipNoSignature, Outcome::Error},
        {"NoArchive",
         [=] {
             // This pair is correctly signed, so the error can only come from its name.
             return std::vector<ZipEntry>{entry("rapport-2024-01-01.csv", kData01), sigOf("rapport-2024-01-01.sig", kData01)};
         },
         Key::Signer, verify::kZipNoArchive, Outcome::Error},
        {"NotAZip", nullptr, Key::Signer, verify::kZipNotOpened, Outcome::Error},
        {"NotAZipIsToldBeforeAMissingKey", nullptr, Key::BlankLines, verify::kZipNotOpened, Outcome::Error},
        {"BlankKeyAfterExtraction", validPair, Key::Blank, verify::kNoKey, Outcome::Error},
        // Stored names never place a file outside the extraction folder.
        {"ParentFolderNames",
         [=] {
             // Cut to their last component, the first two names land side by side and form a pair.
             // The two ending in ".." come to nothing and are passed over, without counting as two
             // entries of the same name.
             return std::vector<ZipEntry>{entry("../archive-fiscale-2024-01-01.csv", kData01),
                                          sigOf("../../archive-fiscale-2024-01-01.sig", kData01), entry("..", "dots"),
                                          entry("sub/..", "dots")};
         },
         Key::Signer, expectedResult(QStringLiteral("case.zip"), QStringLiteral("archive-fiscale-2024-01-01"), true),
         Outcome::Valid},
        {"FolderPaths",
         [=] {
             // A folder entry, a backslash path and an absolute path in one ZIP: "sub/" and
             // "/abs/." give no file, and the pair is found although its two names use different
             // separators.
             return std::vector<ZipEntry>{entry("sub/", {}), entry("sub/dir/archive-fiscale-2024-01-01.csv", kData01),
                                          sigOf("sub\\dir\\archive-fiscale-2024-01-01.sig", kData01), entry("/abs/.", "dot")};
         },
         Key::Signer, expectedResult(QStringLiteral("case.zip"), QStringLiteral("archive-fiscale-2024-01-01"), true),
         Outcome::Valid},
        // Entries that need a password cannot be opened: they are skipped.
        {"EncryptedEntriesSkipped",
         [=] {
             // The third field is the entry's password. The signature stays readable, so the
             // message about a missing archive shows that the locked entry was skipped rather than
             // ending the run with an error of its own.
             return std::vector<ZipEntry>{{"archive-fiscale-2024-01-01.csv", kData01, "secret"},
                                          sigOf("archive-fiscale-2024-01-01.sig", kData01)};
         },
         Key::Signer, verify::kZipNoArchive, Outcome::Error},
        // Two entries under one name: which one is verified would depend on their order, so the
        // ZIP is refused before anything is extracted, in either order, letter case aside.
        {"SameNameAlteredCopyFirst",
         [=] {
             // The stored paths differ and clash only once their folders are dropped. If a later
             // entry simply replaced an earlier one, the genuine copy would win here and the ZIP
             // would pass as valid.
             return std::vector<ZipEntry>{entry("other/archive-fiscale-2024-01-01.csv", kData01 + "x"),
                                          entry("archive-fiscale-2024-01-01.csv", kData01),
                                          sigOf("archive-fiscale-2024-01-01.sig", kData01)};
         },
         Key::Signer, verify::zipDuplicateText(QStringLiteral("archive-fiscale-2024-01-01.csv")), Outcome::Error},
        {"SameNameAlteredCopyLast",
         [=] {
             // The opposite order: a later entry replacing an earlier one would give an invalid
             // verdict here, where the refusal is expected.
             return std::vector<ZipEntry>{entry("archive-fiscale-2024-01-01.csv", kData01),
                                          sigOf("archive-fiscale-2024-01-01.sig", kData01),
                                          entry("other/archive-fiscale-2024-01-01.csv", kData01 + "x")};
         },
         Key::Signer, verify::zipDuplicateText(QStringLiteral("archive-fiscale-2024-01-01.csv")), Outcome::Error},
        {"SameNameInAnotherCase",
         [=] {
             // The message spells the name as the later of the two entries does, without its
             // folder.
             return std::vector<ZipEntry>{entry("archive-fiscale-2024-01-01.csv", kData01),
                                          sigOf("archive-fiscale-2024-01-01.sig", kData01),
                                          entry("x\\ARCHIVE-FISCALE-2024-01-01.SIG", "AAAA")};
         },
         Key::Signer, verify::zipDuplicateText(QStringLiteral("ARCHIVE-FISCALE-2024-01-01.SIG")), Outcome::Error},
        // A name the file system refuses: an input/output failure after files were extracted.
        {"EntryThatCannotBeWritten",
         [=] {
             // The pair comes first and is complete, so a valid verdict here would mean that the
             // failed write had been ignored.
             return std::vector<ZipEntry>{entry("archive-fiscale-2024-01-01.csv", kData01),
                                          sigOf("archive-fiscale-2024-01-01.sig", kData01),
                                          {tooLong, "x"}};
         },
         Key::Signer, QStringLiteral("Erreur : impossible d'écrire "), Outcome::Error, true},
    };
}

// ZipVerification already derives from Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ZipCases : public ZipVerification, public ::testing::WithParamInterface<ZipCase> {};

TEST_P(ZipCases, ResultAndNothingLeftBehind)
{
    const ZipCase &c = GetParam();
    const QString zipPath = input("case.zip");
    if (!c.entries) {
        // The block closes the file, and so flushes it, before the run opens it.
        QFile f(zipPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Begins with "PK" as real ZIP files do, so a look at the first two bytes is not enough to
        // refuse it.
        f.write("PK ce fichier n'est pas une archive ZIP");
    } else {
        test::writeZip(zipPath, c.entries());
    }
    // Taken once the ZIP is written, so that the input itself is in both lists.
    const QStringList before = tree();

    platform::FileRef dossierTemp;
    const auto report = verify::verifyZipArchive(platform::FileRef(zipPath), keyText(c.key), &dossierTemp);

    if (c.prefixOnly)
        EXPECT_TRUE(report.text.startsWith(c.expected)) << report.text.toStdString();
    else
        EXPECT_EQ(report.text, c.expected);
    EXPECT_EQ(report.outcome, c.outcome);
    // The name and the parent show that this run did choose a folder, even for a file that is no
    // ZIP. Without them, a folder that does not exist would say nothing about the clean-up.
    EXPECT_TRUE(dossierTemp.name().startsWith(QLatin1String("verif_archive_"))) << dossierTemp.nativePath().toStdString();
    EXPECT_EQ(dossierTemp.parent().nativePath(), tmp());
    EXPECT_FALSE(dossierTemp.exists());
    EXPECT_EQ(tree(), before); // nothing added anywhere, the folder named like a run's kept
}

// The labels become part of the test names, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Zip, ZipCases, ::testing::ValuesIn(zipCases()),
                         [](const auto &info) { return std::string(info.param.label); });

// What a run extracts is bounded, all entries together: past the bound the run is an error and
// leaves nothing behind; up to it the pair verifies as usual.
TEST_F(ZipVerification, ExtractionStopsAtItsBound)
{
    const QByteArray padding(qsizetype(400) * 1024, 'z'); // inflates from a few hundred bytes
    struct Restore {
        // Setting a limit returns the one before it. The destructor puts that back however the
        // test ends, and the second limit set further down does not touch it, so the original
        // value is the one restored.
        qint64 previous = verify::setZipExtractionLimit(qint64(300) * 1024);
        ~Restore() { verify::setZipExtractionLimit(previous); }
    } restore;
    const QString key = QString::fromLatin1(test::testKey().publicPem);

    // The pair fits under the limit of 307,200 bytes and is stored first; the padding alone is
    // 409,600 bytes once inflated, though the ZIP itself is far smaller than the limit. What
    // counts is therefore the size extracted, not the size of the ZIP.
    test::writeZip(input("bomb.zip"), {entry("archive-fiscale-2024-01-01.csv", kData01),
                                       sigOf("archive-fiscale-2024-01-01.sig", kData01), entry("padding.bin", padding)});
    const QStringList before = tree();
    platform::FileRef dossierTemp;
    const auto report = verify::verifyZipArchive(platform::FileRef(input("bomb.zip")), key, &dossierTemp);
    EXPECT_TRUE(report.text.startsWith(QStringLiteral("Erreur : le contenu du ZIP dépasse "))) << report.text.toStdString();
    EXPECT_EQ(report.outcome, Outcome::Error);
    EXPECT_FALSE(dossierTemp.exists());
    EXPECT_EQ(tree(), before);

    // Exactly the pair's size: a bound reached but not passed.
    verify::setZipExtractionLimit(kData01.size() + test::signatureFileText(kData01).size());
    // The sum counts the signature file as well as the archive, so a limit that refused an equal
    // total would fail this run.
    test::writeZip(input("pair.zip"),
                   {entry("archive-fiscale-2024-01-01.csv", kData01), sigOf("archive-fiscale-2024-01-01.sig", kData01)});
    EXPECT_EQ(verify::verifyZipArchive(platform::FileRef(input("pair.zip")), key).outcome, Outcome::Valid);
}

// The first folder is already removed when the second run starts, so its path would be free again:
// the names must differ by themselves, not because one was still taken.
TEST_F(ZipVerification, EachRunHasItsOwnFolder)
{
    test::writeZip(input("a.zip"),
                   {entry("archive-fiscale-2024-01-01.csv", kData01), sigOf("archive-fiscale-2024-01-01.sig", kData01)});
    const QString key = QString::fromLatin1(test::testKey().publicPem);
    platform::FileRef first;
    platform::FileRef second;
    (void)verify::verifyZipArchive(platform::FileRef(input("a.zip")), key, &first);
    (void)verify::verifyZipArchive(platform::FileRef(input("a.zip")), key, &second);
    EXPECT_NE(first.nativePath(), second.nativePath());
}

// A temporary directory that is absent, or a file, fails the run; nothing is made elsewhere.
TEST_F(ZipVerification, TemporaryDirectoryUnusableIsAnInputOutputFailure)
{
    test::writeZip(input("a.zip"),
                   {entry("archive-fiscale-2024-01-01.csv", kData01), sigOf("archive-fiscale-2024-01-01.sig", kData01)});
    // Closed at once and left empty: it serves as a path that exists but cannot hold a folder.
    QFile plainFile(m_root.path() + QStringLiteral("/in/plain-file"));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    // tree() sees only the fixture's own root. A folder name joined to an empty base path would
    // land in the root of the file system, so that is listed too, before and after, in case such
    // names were there already.
    const QStringList rootBefore = QDir::root().entryList({QStringLiteral("verif_archive_*")}, QDir::AllEntries | QDir::Hidden);
    const QStringList before = tree();
    for (const QString &tmpdir : {m_root.path() + QStringLiteral("/absent"), plainFile.fileName()}) {
        // Replaces the directory set by SetUp for this pass; TearDown puts back the value from
        // before the test.
        qputenv(test::tempVariable(), tmpdir.toUtf8());
        // Starts out set, as if left from an earlier run, so the null check below proves that a
        // failed run clears it.
        platform::FileRef dossierTemp(QStringLiteral("/earlier/run"));
        const auto report = verify::verifyZipArchive(platform::FileRef(input("a.zip")),
                                                     QString::fromLatin1(test::testKey().publicPem), &dossierTemp);
        EXPECT_TRUE(report.text.startsWith(verify::kErrorPrefix)) << report.text.toStdString();
        EXPECT_EQ(report.outcome, Outcome::Error);
        EXPECT_TRUE(dossierTemp.isNull());
    }
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(QDir::root().entryList({QStringLiteral("verif_archive_*")}, QDir::AllEntries | QDir::Hidden), rootBefore);
}

TEST(ZipEntryName, LastComponentOrNothing)
{
    // An empty result means that the entry has no file to write. A name ending in a separator
    // leaves nothing after it, and "." or ".." would name a folder. The slash and the backslash
    // both separate, whatever the platform, so "a\\b\\archive.csv" is cut to "archive.csv" on
    // POSIX systems too.
    const std::pair<const char *, const char *> cases[] = {
        {"archive.csv", "archive.csv"},
        {"a/b/archive.csv", "archive.csv"},
        {"a\\b\\archive.csv", "archive.csv"},
        {"../archive.csv", "archive.csv"},
        {"a/b/", ""},
        {"a\\", ""},
        {".", ""},
        {"..", ""},
        {"a/..", ""},
        {"a\\.", ""},
        {"", ""},
    };
    for (const auto &[stored, expected] : cases)
        EXPECT_EQ(verify::extractedName(QString::fromUtf8(stored)), QString::fromUtf8(expected)) << stored;
}

} // namespace
