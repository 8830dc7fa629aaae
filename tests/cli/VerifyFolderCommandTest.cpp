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

    ASSERT_TRUE(QDir().mkdir(file(QStringLiteral("archive-fiscale-2024-03-09.csv"))));
    tolvan::test::writeBytes(file(QStringLiteral("archive-fiscale-2024-03-09.sig")), "x");
    EXPECT_EQ(run().exitCode, 2); // the one archive is unreadable
    ASSERT_TRUE(QDir().rmdir(file(QStringLiteral("archive-fiscale-2024-03-09.csv"))));
    ASSERT_TRUE(QFile::remove(file(QStringLiteral("archive-fiscale-2024-03-09.sig"))));

    day("2024-03-01", "jour 1\r\n", "jour 1\r\n");
    day("2024-03-02", "\xEF\xBB\xBFjour 2\r\n", "jour 2\r\n");
    const FolderRun valid = run();
    EXPECT_EQ(valid.exitCode, 0) << qPrintable(valid.out);
    EXPECT_TRUE(valid.out.endsWith(QStringLiteral("Résumé : 2 archives, 2 valides, 0 invalide, 0 signature absente, 0 erreur, "
                                                  "0 signature sans archive.\n")));

    const FolderRun missing = tolvan::test::tolvanctl({QStringLiteral("verify-folder"), dir.filePath(QStringLiteral("absent"))});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.out.startsWith(QStringLiteral("Erreur : le dossier ")));
}

} // namespace
