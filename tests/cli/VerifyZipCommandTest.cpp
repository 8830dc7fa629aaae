#include "TestPaths.h"
#include "support/QtPrinters.h"
#include "support/TempVariable.h"
#include "support/TestKeys.h"
#include "support/Tolvanctl.h"
#include "support/ZipBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using tolvan::test::Tolvanctl;
using CliRun = tolvan::test::TolvanctlRun;

// The label also becomes the test's name, so it must be unique and hold only characters that
// GoogleTest accepts in names.
struct CliCase {
    const char *label;
    QStringList args; // "@" stands for the test folder
    int exitCode;
    QString stdoutText; // empty: not checked
};
// GoogleTest finds this by argument lookup and shows the label when it prints a case, instead of
// the raw bytes of the struct.
void PrintTo(const CliCase &c, std::ostream *os) { *os << c.label; }

class VerifyZipCommand : public ::testing::TestWithParam<CliCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("tmp")));
        const QByteArray data = "date;montant\r\n2024-01-01;1.00\r\n";
        tolvan::test::writeZip(m_dir.filePath(QStringLiteral("ok.zip")),
                               {{"archive-fiscale-2024-01-01.csv", data},
                                {"archive-fiscale-2024-01-01.sig", tolvan::test::signatureFileText(data)}});
        write(QStringLiteral("test.pem"), tolvan::test::testKey().publicPem);
        write(QStringLiteral("other.pem"), tolvan::test::otherTestKey().publicPem);
        write(QStringLiteral("not.zip"), "texte");
    }

    void write(const QString &name, const QByteArray &bytes) const
    {
        // The file is closed, and so flushed, when f goes out of scope, before the command can
        // read it.
        QFile f(m_dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Takes its own copy of the arguments because it rewrites them: "@/ok.zip" becomes the path of
    // ok.zip in this case's folder, which is not known when the table is built.
    CliRun run(QStringList args) const
    {
        for (QString &a : args)
            a.replace(QLatin1Char('@'), m_dir.path());
        return Tolvanctl()
            .withEnv(QString::fromLatin1(tolvan::test::tempVariable()), m_dir.filePath(QStringLiteral("tmp")))
            .run(QStringList{QStringLiteral("verify-zip")} + args);
    }

    QTemporaryDir m_dir;
};

TEST_P(VerifyZipCommand, PrintsTheResultWithItsExitCode)
{
    const CliCase &c = GetParam();
    const CliRun r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    if (!c.stdoutText.isEmpty()) {
        EXPECT_EQ(r.out, c.stdoutText);
    }
    // Checked after failing runs too, so an error path that leaves extracted files behind fails
    // the test.
    EXPECT_TRUE(QDir(m_dir.filePath(QStringLiteral("tmp"))).isEmpty()); // the extraction folder is gone
}

const QString kValid = QStringLiteral("Fichier : ok.zip\n\nArchive : archive-fiscale-2024-01-01\n\n✓ SIGNATURE VALIDE\n\n"
                                      "L'archive fiscale est authentique et n'a pas été modifiée.\n");

// The codes are 0 for a valid signature, 1 for one that does not match, 2 when the ZIP or key
// cannot be opened, and 64 for no ZIP or more than one, even the same one twice. "Invalid" also
// puts --key before the ZIP, so both argument orders are covered.
INSTANTIATE_TEST_SUITE_P(
    Cli, VerifyZipCommand,
    ::testing::Values(
        CliCase{"Valid", {QStringLiteral("@/ok.zip"), QStringLiteral("--key"), QStringLiteral("@/test.pem")}, 0, kValid},
        CliCase{"BuiltInKeyOnTheSample",
                {QStringLiteral(TOLVAN_SOURCE_DIR "/samples/archive-fiscale-2024-01-02.zip")},
                0,
                QStringLiteral("Fichier : archive-fiscale-2024-01-02.zip\n\nArchive : archive-fiscale-2024-01-02\n\n"
                               "✓ SIGNATURE VALIDE\n\nL'archive fiscale est authentique et n'a pas été modifiée.\n")},
        CliCase{"Invalid",
                {QStringLiteral("--key"), QStringLiteral("@/other.pem"), QStringLiteral("@/ok.zip")},
                1,
                QStringLiteral("Fichier : ok.zip\n\nArchive : archive-fiscale-2024-01-01\n\n✗ SIGNATURE INVALIDE\n\n"
                               "ATTENTION : L'archive a été modifiée ou la signature est incorrecte.\n")},
        CliCase{"NotAZip", {QStringLiteral("@/not.zip")}, 2, QStringLiteral("Erreur : impossible d'ouvrir le fichier ZIP.\n")},
        CliCase{"KeyFileMissing", {QStringLiteral("@/ok.zip"), QStringLiteral("--key"), QStringLiteral("@/absent.pem")}, 2, {}},
        CliCase{"NoZip", {}, 64, {}}, CliCase{"TwoZips", {QStringLiteral("@/ok.zip"), QStringLiteral("@/ok.zip")}, 64, {}}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
