/*
 * Runs verify-folder over folders built file by file and checks its exit status and French report.
 * The fixture's day() stores one set of bytes and signs another, so giving it two different
 * contents makes a mismatch. Each run() sees what the earlier steps of its test left in the folder
 * and uses the current key, so the order of steps matters.
 */
#include "cli/VerifyFolderFixture.h"

namespace {

using FolderRun = tolvan::test::TolvanctlRun;
using tolvan::test::VerifyFolder;

TEST_F(VerifyFolder, ExitStatusSaysWhetherAllAreValidOrNothingWasChecked)
{
    const FolderRun empty = run();
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_EQ(empty.out, QStringLiteral("Résumé : 0 archive, 0 valide, 0 invalide, 0 signature absente, 0 erreur, "
                                        "0 signature sans archive.\n"));

    // A directory under an archive's name counts as an archive but cannot be read as a file. It is
    // removed again because the next run expects exactly two archives.
    ASSERT_TRUE(QDir().mkdir(file(QStringLiteral("archive-fiscale-2024-03-09.csv"))));
    tolvan::test::writeBytes(file(QStringLiteral("archive-fiscale-2024-03-09.sig")), "x");
    EXPECT_EQ(run().exitCode, 2); // the one archive is unreadable
    ASSERT_TRUE(QDir().rmdir(file(QStringLiteral("archive-fiscale-2024-03-09.csv"))));
    ASSERT_TRUE(QFile::remove(file(QStringLiteral("archive-fiscale-2024-03-09.sig"))));

    day("2024-03-01", "jour 1\r\n", "jour 1\r\n");
    // The stored file starts with a UTF-8 byte order mark that the signed bytes lack, and must
    // still be valid.
    day("2024-03-02", "\xEF\xBB\xBFjour 2\r\n", "jour 2\r\n");
    const FolderRun valid = run();
    EXPECT_EQ(valid.exitCode, 0) << qPrintable(valid.out);
    EXPECT_TRUE(valid.out.endsWith(QStringLiteral("Résumé : 2 archives, 2 valides, 0 invalide, 0 signature absente, 0 erreur, "
                                                  "0 signature sans archive.\n")));

    const FolderRun missing = tolvan::test::tolvanctl({QStringLiteral("verify-folder"), dir.filePath(QStringLiteral("absent"))});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.out.startsWith(QStringLiteral("Erreur : le dossier ")));
}

// An invalid archive's line ends with its cause in brief; a signature that is another archive's
// of the folder names that archive, wherever it stands in name order.
TEST_F(VerifyFolder, InvalidLinesEndWithTheirCause)
{
    using tolvan::test::signatureFileText;
    using tolvan::test::writeBytes;
    // Replaces the signature day() wrote for the same date, so it must be called after it.
    const auto sig = [this](const char *date, const QByteArray &text) {
        writeBytes(file(QStringLiteral("archive-fiscale-%1.sig").arg(QLatin1String(date))), text);
    };
    day("2024-03-01", "jour 1\r\n", "jour 1\r\n");
    // Signed over the content of 03-09, which comes last in name order; 03-03 gets the signature
    // of 03-01, so the search is tested in both directions.
    day("2024-03-02", "jour 2\r\n", "jour 9\r\n");
    day("2024-03-03", "jour 3\r\n", "jour 3\r\n");
    day("2024-03-04", "jour 4 modifié\r\n", "jour 4\r\n");
    day("2024-03-05", "jour 5\r\n", "jour 5\r\n");
    sig("2024-03-05", signatureFileText("jour 5\r\n", tolvan::test::otherTestKey()));
    day("2024-03-06", "jour 6\r\n", "jour 6\r\n");
    // A 256-byte signature takes 342 Base64URL characters without padding; cutting 12 leaves 330,
    // which hold 247 whole bytes (330 × 6 / 8 = 247.5).
    sig("2024-03-06", signatureFileText("jour 6\r\n").chopped(12));
    day("2024-03-07", "jour 7\r\n", "jour 7\r\n");
    sig("2024-03-07", "");
    day("2024-03-08", "jour 8\r\n", "jour 8\r\n");
    // Five characters replace five, so the length is unchanged; the plus sign, absent from the
    // Base64URL alphabet, is the fifth, counted from 1.
    sig("2024-03-08", "QUJD+" + signatureFileText("jour 8\r\n").mid(5));
    day("2024-03-09", "\xEF\xBB\xBFjour 9\r\n", "jour 9\r\n");
    sig("2024-03-03", signatureFileText("jour 1\r\n"));

    const FolderRun text = run();
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_EQ(text.out,
              QStringLiteral("archive-fiscale-2024-03-01.csv : valide\n"
                             "archive-fiscale-2024-03-02.csv : INVALIDE (signature de archive-fiscale-2024-03-09.csv)\n"
                             "archive-fiscale-2024-03-03.csv : INVALIDE (signature de archive-fiscale-2024-03-01.csv)\n"
                             "archive-fiscale-2024-03-04.csv : INVALIDE (archive modifiée après sa signature)\n"
                             "archive-fiscale-2024-03-05.csv : INVALIDE (signature faite avec une autre clé)\n"
                             "archive-fiscale-2024-03-06.csv : INVALIDE (signature tronquée, 247 octets sur 256)\n"
                             "archive-fiscale-2024-03-07.csv : INVALIDE (signature vide)\n"
                             "archive-fiscale-2024-03-08.csv : INVALIDE (signature hors Base64URL, position 5 (« + »))\n"
                             "archive-fiscale-2024-03-09.csv : valide\n"
                             "Résumé : 9 archives, 2 valides, 7 invalides, 0 signature absente, 0 erreur, "
                             "0 signature sans archive.\n"));

    // A key that cannot verify anything says so on every line.
    key = writeBytes(dir.filePath(QStringLiteral("privee.pem")), tolvan::test::testKey().privatePem);
    const FolderRun privateKey = run();
    EXPECT_EQ(privateKey.exitCode, 1);
    // All nine lines, even those with an empty or cut signature: the key's problem is reported
    // ahead of theirs.
    EXPECT_EQ(privateKey.out.count(QStringLiteral(" : INVALIDE (clé privée au lieu de la clé publique)\n")), 9)
        << qPrintable(privateKey.out);
}

} // namespace
