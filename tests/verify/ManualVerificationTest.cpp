/*
 * Checks the verification of a CSV file and signature file picked by hand. A ManualPair is built
 * from two FileRefs; problem() gives the message of the first rule broken, or an empty string, and
 * verify() gives an outcome with the text to show. The fixture writes a correctly signed pair
 * before each test, so a case only has to spoil the part it is about. pick() turns the Pick values
 * of the tables into FileRefs for that pair or for paths beside it.
 */
#include "verify/ManualVerification.h"

#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "support/TestKeys.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utility>

namespace {
using tolvan::platform::FileRef;
namespace verify = tolvan::verify;

// None becomes a null FileRef, Missing a path with nothing behind it, Present the fixture's own
// file, and Folder a directory where a file is expected.
enum class Pick { None, Missing, Present, Folder };

struct PickCase {
    Pick csv;
    Pick sig;
    const char *key;
    const char *message; // UTF-8; empty when every check passes
};

class ManualVerification : public ::testing::Test {
protected:
    // Must stay declared above csv and sig: members are initialised in declaration order, and both
    // initialisers call dir.filePath(). Its destructor removes whatever the test wrote there.
    QTemporaryDir dir;
    const QByteArray data = "date;montant\r\n2024-01-05;3.10\r\n";
    FileRef csv{dir.filePath(QStringLiteral("archive-fiscale-2024-01-05.csv"))};
    FileRef sig{dir.filePath(QStringLiteral("archive-fiscale-2024-01-05.sig"))};
    QString key = QString::fromLatin1(tolvan::test::testKey().publicPem);

    static void write(const FileRef &f, const QByteArray &bytes) { tolvan::test::writeBytes(f.nativePath(), bytes); }
    void SetUp() override
    {
        write(csv, data);
        write(sig, tolvan::test::signatureFileText(data));
    }
    FileRef pick(Pick p, const FileRef &present) const
    {
        switch (p) {
        case Pick::None:
            return {};
        case Pick::Missing:
            // The path is set but no test writes it, so this differs from None: the first is
            // "chosen but gone", the second "not chosen".
            return FileRef(dir.filePath(QStringLiteral("supprime-") + present.name()));
        case Pick::Folder: {
            const QString folder = dir.filePath(QStringLiteral("dossier-") + present.name());
            // mkpath() also succeeds when the folder exists already, so several rows, or two calls
            // in one row, can pick the same folder.
            EXPECT_TRUE(QDir().mkpath(folder));
            return FileRef(folder);
        }
        case Pick::Present:
            break;
        }
        return present;
    }
};

TEST_F(ManualVerification, ChecksRunInTheirOrder)
{
    // Each row breaks the rule under test and every later one, so only the order picks the message.
    const PickCase table[] = {
        {Pick::None, Pick::None, "", "Erreur : veuillez d'abord sélectionner un fichier CSV."},
        {Pick::None, Pick::Present, "k", "Erreur : veuillez d'abord sélectionner un fichier CSV."},
        {Pick::Present, Pick::None, "", "Erreur : veuillez d'abord sélectionner un fichier de signature (.sig)."},
        {Pick::Missing, Pick::None, "", "Erreur : veuillez d'abord sélectionner un fichier de signature (.sig)."},
        {Pick::Missing, Pick::Missing, "", "Erreur : le fichier CSV n'existe pas."},
        {Pick::Present, Pick::Missing, "", "Erreur : le fichier de signature n'existe pas."},
        {Pick::Present, Pick::Present, " \r\n\t \n", "Erreur : veuillez saisir la clé publique."},
        {Pick::Present, Pick::Present, "", "Erreur : veuillez saisir la clé publique."},
        {Pick::Present, Pick::Present, "x", ""},
        // A folder is something there: it passes the checks, and its verification says why it
        // cannot be read (InputOutputFailureIsTheVerificationsResult).
        {Pick::Folder, Pick::Missing, "", "Erreur : le fichier de signature n'existe pas."},
        {Pick::Present, Pick::Folder, "", "Erreur : veuillez saisir la clé publique."},
        {Pick::Folder, Pick::Present, "x", ""},
    };
    for (const auto &row : table) {
        // A failing row prints its picks as numbers, in the order of the enum: "2 1" is a present
        // CSV with a missing signature.
        EXPECT_EQ(verify::ManualPair(pick(row.csv, csv), pick(row.sig, sig)).problem(QString::fromUtf8(row.key)),
                  QString::fromUtf8(row.message))
            << static_cast<int>(row.csv) << ' ' << static_cast<int>(row.sig) << " '" << row.key << "'";
    }
}

TEST_F(ManualVerification, VerdictIsTheSixLines)
{
    // These three lines are common to both verdicts and name the files without their directory.
    // The verdict, a blank line and the explanation bring the text to six lines, separated by CR
    // LF.
    const QString head = QStringLiteral("Fichier CSV : archive-fiscale-2024-01-05.csv\r\n"
                                        "Fichier SIG : archive-fiscale-2024-01-05.sig\r\n"
                                        "\r\n");
    // The key as pasted, with blank lines around it.
    const auto valid = verify::ManualPair(csv, sig).verify(QStringLiteral("\r\n  ") + key + QStringLiteral("\r\n"));
    EXPECT_EQ(valid.outcome, verify::Outcome::Valid);
    EXPECT_EQ(valid.text,
              head + QStringLiteral("✓ SIGNATURE VALIDE\r\n\r\nL'archive fiscale est authentique et n'a pas été modifiée."));

    // Only the archive changes; the signature file still covers the shorter data. The pair is
    // built again after this write, so that it opens the altered file.
    write(csv, data + "2024-01-05;99.00\r\n");
    const auto invalid = verify::ManualPair(csv, sig).verify(key);
    EXPECT_EQ(invalid.outcome, verify::Outcome::Invalid);
    EXPECT_EQ(
        invalid.text,
        head
            + QStringLiteral("✗ SIGNATURE INVALIDE\r\n\r\nATTENTION : L'archive a été modifiée ou la signature est incorrecte."));
}

TEST_F(ManualVerification, InputOutputFailureIsTheVerificationsResult)
{
    // A folder in place of either file, the archive's told first.
    for (const auto &[csvPick, sigPick] : {std::pair{Pick::Folder, Pick::Present}, std::pair{Pick::Present, Pick::Folder},
                                           std::pair{Pick::Folder, Pick::Folder}}) {
        const FileRef csvPicked = pick(csvPick, csv);
        // The file the message must name: the archive whenever it is a folder, so also when both
        // are, and the signature only for Present with Folder.
        const FileRef unreadable = csvPick == Pick::Folder ? csvPicked : pick(sigPick, sig);
        const auto report = verify::ManualPair(csvPicked, pick(sigPick, sig)).verify(key);
        EXPECT_EQ(report.outcome, verify::Outcome::Error);
        EXPECT_EQ(report.text, QStringLiteral("Erreur : impossible de lire ") + unreadable.nativePath()
                                   + QStringLiteral(" : c'est un dossier"));
    }
}

} // namespace
