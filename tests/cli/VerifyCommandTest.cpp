#include "support/QtPrinters.h"
#include "support/TempServer.h"
#include "support/TestFiles.h"
#include "support/TestKeys.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct CtlRun {
    int exitCode = -1;
    QString out;
    QString err;
};

CtlRun tolvanctl(const QStringList &args, const QString &workingDir = {})
{
    QProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(QStringLiteral(TOLVANCTL_PATH), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

const QString kSamples = QStringLiteral(TOLVAN_SOURCE_DIR "/samples");
QString sample(const QString &name) { return kSamples + QLatin1Char('/') + name; }

class TolvanctlVerify : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        return tolvan::test::writeBytes(dir.filePath(name), bytes);
    }
};

TEST_F(TolvanctlVerify, SamplesPrintTheSixLinesAndExitZero)
{
    for (const char *day : {"2024-01-01", "2024-01-02", "2024-01-03"}) {
        const QString csv = QStringLiteral("archive-fiscale-%1.csv").arg(QLatin1String(day));
        const QString sig = QStringLiteral("archive-fiscale-%1.sig").arg(QLatin1String(day));
        // Relative names, as typed in the samples folder.
        const CtlRun r = tolvanctl({QStringLiteral("verify"), csv, sig}, kSamples);
        EXPECT_EQ(r.exitCode, 0) << day << qPrintable(r.err);
        EXPECT_EQ(r.out,
                  QStringLiteral("Fichier CSV : ") + csv + QStringLiteral("\nFichier SIG : ") + sig
                      + QStringLiteral("\n\n✓ SIGNATURE VALIDE\n\nL'archive fiscale est authentique et n'a pas été modifiée.\n"));
        EXPECT_TRUE(r.err.isEmpty());
    }
}

TEST_F(TolvanctlVerify, AnotherDaysSignatureExitsOne)
{
    const CtlRun r = tolvanctl({QStringLiteral("verify"), sample(QStringLiteral("archive-fiscale-2024-01-01.csv")),
                                sample(QStringLiteral("archive-fiscale-2024-01-02.sig"))});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              QStringLiteral("Fichier CSV : archive-fiscale-2024-01-01.csv\nFichier SIG : archive-fiscale-2024-01-02.sig\n\n"
                             "✗ SIGNATURE INVALIDE\n\nATTENTION : L'archive a été modifiée ou la signature est incorrecte.\n"));
}

TEST_F(TolvanctlVerify, KeyOption)
{
    const QString csv = sample(QStringLiteral("archive-fiscale-2024-01-02.csv"));
    const QString sig = sample(QStringLiteral("archive-fiscale-2024-01-02.sig"));

    const QString otherKey = writeFile(QStringLiteral("autre.pem"), tolvan::test::testKey().publicPem + "\r\n");
    const CtlRun wrongKey = tolvanctl({QStringLiteral("verify"), csv, sig, QStringLiteral("--key"), otherKey});
    EXPECT_EQ(wrongKey.exitCode, 1);
    EXPECT_TRUE(wrongKey.out.contains(QStringLiteral("\n✗ SIGNATURE INVALIDE\n")));

    // The built-in key, given explicitly with Windows line ends and before the file names.
    QByteArray builtIn = tolvan::test::readFile(QStringLiteral(TOLVAN_SOURCE_DIR "/keys/archive-public.pem"));
    ASSERT_FALSE(builtIn.isEmpty());
    const QString rightKey = writeFile(QStringLiteral("bonne.pem"), builtIn.replace("\n", "\r\n"));
    const CtlRun goodKey = tolvanctl({QStringLiteral("verify"), QStringLiteral("--key"), rightKey, csv, sig});
    EXPECT_EQ(goodKey.exitCode, 0) << qPrintable(goodKey.out);

    const CtlRun missingKey
        = tolvanctl({QStringLiteral("verify"), csv, sig, QStringLiteral("--key"), dir.filePath(QStringLiteral("absente.pem"))});
    EXPECT_EQ(missingKey.exitCode, 2);
    EXPECT_TRUE(missingKey.out.startsWith(QStringLiteral("Erreur : "))) << qPrintable(missingKey.out);
}

TEST_F(TolvanctlVerify, ErrorsExitTwo)
{
    const QString csv = sample(QStringLiteral("archive-fiscale-2024-01-01.csv"));
    const QString sig = sample(QStringLiteral("archive-fiscale-2024-01-01.sig"));

    const CtlRun noCsv = tolvanctl({QStringLiteral("verify"), dir.filePath(QStringLiteral("absent.csv")), sig});
    EXPECT_EQ(noCsv.exitCode, 2);
    EXPECT_EQ(noCsv.out, QStringLiteral("Erreur : le fichier CSV n'existe pas.\n"));

    const CtlRun noSig = tolvanctl({QStringLiteral("verify"), csv, dir.filePath(QStringLiteral("absent.sig"))});
    EXPECT_EQ(noSig.exitCode, 2);
    EXPECT_EQ(noSig.out, QStringLiteral("Erreur : le fichier de signature n'existe pas.\n"));

    const QString blankKey = writeFile(QStringLiteral("vide.pem"), " \r\n\r\n");
    const CtlRun noKey = tolvanctl({QStringLiteral("verify"), csv, sig, QStringLiteral("--key"), blankKey});
    EXPECT_EQ(noKey.exitCode, 2);
    EXPECT_EQ(noKey.out, QStringLiteral("Erreur : veuillez saisir la clé publique.\n"));

    // A folder in place of the signature: the input/output failure is an error, not a verdict.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("dossier.sig")));
    const CtlRun unreadable = tolvanctl({QStringLiteral("verify"), csv, dir.filePath(QStringLiteral("dossier.sig"))});
    EXPECT_EQ(unreadable.exitCode, 2);
    EXPECT_TRUE(unreadable.out.startsWith(QStringLiteral("Erreur : "))) << qPrintable(unreadable.out);
}

TEST(Tolvanctl, WrongUsageExits64WithUsageOnStandardError)
{
    const QString csv = sample(QStringLiteral("archive-fiscale-2024-01-01.csv"));
    const QStringList wrong[] = {
        {},
        {QStringLiteral("verify")},
        {QStringLiteral("verify"), csv},
        {QStringLiteral("verify"), csv, csv, csv},
        {QStringLiteral("verify"), csv, csv, QStringLiteral("--key")},
        {QStringLiteral("verifier"), csv, csv},
    };
    for (const QStringList &args : wrong) {
        const CtlRun r = tolvanctl(args);
        EXPECT_EQ(r.exitCode, 64) << qPrintable(args.join(QLatin1Char(' ')));
        EXPECT_TRUE(r.err.contains(QStringLiteral("verify ARCHIVE SIGNATURE"))) << qPrintable(args.join(QLatin1Char(' ')));
        EXPECT_TRUE(r.out.isEmpty()) << qPrintable(args.join(QLatin1Char(' ')));
    }
}

TEST(Tolvanctl, VersionAndHelp)
{
    const CtlRun version = tolvanctl({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("1.0.0\n"));

    const CtlRun help = tolvanctl({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("tolvanctl verify ARCHIVE SIGNATURE"))) << qPrintable(help.out);
}

// A verdict that cannot be written (a full disk) is an error, not a success with no text.
TEST(Tolvanctl, UnwritableOutputExitsTwo)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "/dev/full is missing";
    const QStringList runs[] = {
        {QStringLiteral("verify"), sample(QStringLiteral("archive-fiscale-2024-01-01.csv")),
         sample(QStringLiteral("archive-fiscale-2024-01-01.sig"))},
        {QStringLiteral("--version")},
    };
    for (const QStringList &args : runs) {
        QProcess p;
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(QStringLiteral(TOLVANCTL_PATH), args);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 2) << qPrintable(args.join(QLatin1Char(' ')));
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()),
                  QStringLiteral("Erreur : la sortie standard n'a pas pu être écrite en entier.\n"));
    }
}

} // namespace
