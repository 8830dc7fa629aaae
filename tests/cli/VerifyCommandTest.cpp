/*
 * Runs the real tolvanctl program as a child process and checks its exit code, standard output and
 * standard error for signature verification, key information, version, help and misuse. Inputs are
 * either the sample files of the source tree or files each test writes into its own temporary
 * folder, signed with the test keys. A run goes through one small wrapper, except where a test
 * needs a redirected output or a memory limit. The exit codes form one contract throughout: 0 for
 * a valid signature or a completed request, 1 for an invalid signature, 2 for an error, 64 for
 * wrong usage. Expected digests are computed here independently of the program, so the two can be
 * compared.
 */
#include "BuildConfig.h"
#include "TestPaths.h"
#include "support/JsonDocs.h"
#include "support/QtPrinters.h"
#include "support/TempServer.h"
#include "support/TestFiles.h"
#include "support/TestKeys.h"
#include "support/Tolvanctl.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {

using CtlRun = tolvan::test::TolvanctlRun;

// Each call builds a new Tolvanctl, so no setting carries over from one run to the next. Relative
// file names in args are resolved against workingDir; callers that leave it out and name files
// build the paths from kSamples or from the temporary folder.
CtlRun tolvanctl(const QStringList &args, const QString &workingDir = {})
{
    return tolvan::test::Tolvanctl().inFolder(workingDir).run(args);
}

// The fingerprint of a PEM public key: the SHA-256, in hex, of its DER SubjectPublicKeyInfo, which
// is the PEM's body decoded (what `openssl pkey -pubin -outform DER | sha256sum` prints).
QString pemFingerprint(const QString &pemFile)
{
    // An empty result stands for a file that can't be opened or has no complete PUBLIC KEY block.
    // Callers that need a real digest check for 64 characters, the length of 32 bytes in hex.
    QFile file(pemFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    const QByteArray begin = "-----BEGIN PUBLIC KEY-----";
    const qsizetype from = text.indexOf(begin);
    const qsizetype to = text.indexOf("-----END PUBLIC KEY-----");
    // indexOf gives -1 for a missing marker. A missing END line gives to = -1, which is below
    // from, so the second test catches it as well as markers in the wrong order.
    if (from < 0 || to < from)
        return {};
    // The text strictly between the two markers is the Base64 body, still broken into lines.
    // simplified() turns each line end, CRLF included, into one space, and fromBase64 by default
    // skips characters outside its alphabet, so the spaces don't disturb the decoding.
    const QByteArray der = QByteArray::fromBase64(text.mid(from + begin.size(), to - from - begin.size()).simplified());
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex());
}

// Writes the public half of key as PEM through an in-memory BIO. The key is only borrowed: the
// caller still has to free it.
QByteArray publicPemOf(EVP_PKEY *key)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), key);
    char *text = nullptr;
    // The pointer leads into the BIO's own buffer, which has no terminating zero and is freed with
    // the BIO. The length is therefore needed, and the QByteArray must copy the bytes before bio
    // goes out of scope.
    const long len = BIO_get_mem_data(bio.get(), &text);
    return QByteArray(text, static_cast<qsizetype>(len));
}

// Takes ownership of the key that generate returns and frees it once its PEM text is made. The key
// is new on each call, so a test that needs the same key twice must keep the text.
QByteArray generatedPublicKey(const std::function<EVP_PKEY *()> &generate)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(generate(), &EVP_PKEY_free);
    return publicPemOf(key.get());
}

// TOLVAN_SOURCE_DIR has to be a string literal, because it is joined to "/samples" at compile
// time. sample() and the tests read these files in place; what a test changes is written to its
// temporary folder instead.
const QString kSamples = QStringLiteral(TOLVAN_SOURCE_DIR "/samples");
QString sample(const QString &name) { return kSamples + QLatin1Char('/') + name; }

// GoogleTest makes one fixture object per test, and for the parameterized tests one per case, so
// files written by one never show up in another's folder. That matters to the diagnosis, which
// looks at the other archives beside the one verified.
class TolvanctlVerify : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Returns the file's path, ready to be passed as an argument. Writing a name a second time
    // replaces its content, which the JSON test relies on to change an archive or a signature
    // while keeping the same arguments.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        return tolvan::test::writeBytes(dir.filePath(name), bytes);
    }
};

// No --key is given, so these runs depend on the key built into the program: replacing that key
// means signing the samples again.
TEST_F(TolvanctlVerify, SamplesPrintTheSixLinesAndExitZero)
{
    for (const char *day : {"2024-01-01", "2024-01-02", "2024-01-03"}) {
        const QString csv = QStringLiteral("archive-fiscale-%1.csv").arg(QLatin1String(day));
        const QString sig = QStringLiteral("archive-fiscale-%1.sig").arg(QLatin1String(day));
        // Relative names, as typed in the samples folder.
        const CtlRun r = tolvanctl({QStringLiteral("verify"), csv, sig}, kSamples);
        EXPECT_EQ(r.exitCode, 0) << day << qPrintable(r.err);
        // The whole text is compared, blank lines included, so any change of wording, spacing or
        // line order in the verdict fails here.
        EXPECT_EQ(r.out,
                  QStringLiteral("Fichier CSV : ") + csv + QStringLiteral("\nFichier SIG : ") + sig
                      + QStringLiteral("\n\n✓ SIGNATURE VALIDE\n\nL'archive fiscale est authentique et n'a pas été modifiée.\n"));
        EXPECT_TRUE(r.err.isEmpty());
    }
}

TEST_F(TolvanctlVerify, AnotherDaysSignatureExitsOne)
{
    // Both files exist and the signature is well formed, but it belongs to the next day's archive.
    // This must be a verdict (1), not an error (2).
    const CtlRun r = tolvanctl({QStringLiteral("verify"), sample(QStringLiteral("archive-fiscale-2024-01-01.csv")),
                                sample(QStringLiteral("archive-fiscale-2024-01-02.sig"))});
    EXPECT_EQ(r.exitCode, 1);
    // The arguments were full paths, yet the text shows the bare file names.
    EXPECT_EQ(r.out,
              QStringLiteral("Fichier CSV : archive-fiscale-2024-01-01.csv\nFichier SIG : archive-fiscale-2024-01-02.sig\n\n"
                             "✗ SIGNATURE INVALIDE\n\nATTENTION : L'archive a été modifiée ou la signature est incorrecte.\n"));
}

TEST_F(TolvanctlVerify, KeyOption)
{
    const QString csv = sample(QStringLiteral("archive-fiscale-2024-01-02.csv"));
    const QString sig = sample(QStringLiteral("archive-fiscale-2024-01-02.sig"));

    // The surplus line end after the PEM block must be tolerated: exit 1 below shows that the key
    // was read and the signature judged against it, where a key file that can't be used at all
    // would give 2.
    const QString otherKey = writeFile(QStringLiteral("autre.pem"), tolvan::test::testKey().publicPem + "\r\n");
    const CtlRun wrongKey = tolvanctl({QStringLiteral("verify"), csv, sig, QStringLiteral("--key"), otherKey});
    EXPECT_EQ(wrongKey.exitCode, 1);
    EXPECT_TRUE(wrongKey.out.contains(QStringLiteral("\n✗ SIGNATURE INVALIDE\n")));

    // The built-in key, given explicitly with Windows line ends and before the file names.
    QByteArray builtIn = tolvan::test::readFile(QStringLiteral(TOLVAN_SOURCE_DIR "/keys/archive-public.pem"));
    ASSERT_FALSE(builtIn.isEmpty());
    // replace() changes builtIn itself, so from here on it holds the CRLF form. The check above
    // keeps an unreadable key file from turning into an empty key and a misleading failure below.
    const QString rightKey = writeFile(QStringLiteral("bonne.pem"), builtIn.replace("\n", "\r\n"));
    const CtlRun goodKey = tolvanctl({QStringLiteral("verify"), QStringLiteral("--key"), rightKey, csv, sig});
    EXPECT_EQ(goodKey.exitCode, 0) << qPrintable(goodKey.out);

    // A key file that doesn't exist is an error, unlike a wrong key. Its message goes to standard
    // output, in the place of the verdict.
    const CtlRun missingKey
        = tolvanctl({QStringLiteral("verify"), csv, sig, QStringLiteral("--key"), dir.filePath(QStringLiteral("absente.pem"))});
    EXPECT_EQ(missingKey.exitCode, 2);
    EXPECT_TRUE(missingKey.out.startsWith(QStringLiteral("Erreur : "))) << qPrintable(missingKey.out);
}

TEST_F(TolvanctlVerify, ErrorsExitTwo)
{
    const QString csv = sample(QStringLiteral("archive-fiscale-2024-01-01.csv"));
    const QString sig = sample(QStringLiteral("archive-fiscale-2024-01-01.sig"));

    // In each pair below one file is missing and the other is a real sample, so the message can
    // only come from the file under test.
    const CtlRun noCsv = tolvanctl({QStringLiteral("verify"), dir.filePath(QStringLiteral("absent.csv")), sig});
    EXPECT_EQ(noCsv.exitCode, 2);
    EXPECT_EQ(noCsv.out, QStringLiteral("Erreur : le fichier CSV n'existe pas.\n"));

    const CtlRun noSig = tolvanctl({QStringLiteral("verify"), csv, dir.filePath(QStringLiteral("absent.sig"))});
    EXPECT_EQ(noSig.exitCode, 2);
    EXPECT_EQ(noSig.out, QStringLiteral("Erreur : le fichier de signature n'existe pas.\n"));

    // The file exists but holds only blanks and line ends. That counts as no key given, with its
    // own message, and not as a key that can't be parsed.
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
    // The same existing file fills every file position, so none of these runs can fail for a
    // missing file. If the arguments were accepted by mistake, the exit code would be that of a
    // verdict or an error instead of 64.
    const QString csv = sample(QStringLiteral("archive-fiscale-2024-01-01.csv"));
    // In order: no command, no files, one file too few, one too many, --key without its value, and
    // a misspelt command.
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
        // Standard output stays empty, so a script that captures it doesn't take the usage text
        // for a result.
        EXPECT_TRUE(r.out.isEmpty()) << qPrintable(args.join(QLatin1Char(' ')));
    }
}

TEST(Tolvanctl, VersionAndHelp)
{
    const CtlRun version = tolvanctl({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // The version stands alone on its line, with no program name before it, so that a script can
    // use the output as it is.
    EXPECT_EQ(version.out, QString::fromLatin1(tolvan::build::kVersion) + QLatin1Char('\n'));

    const CtlRun help = tolvanctl({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("tolvanctl verify ARCHIVE SIGNATURE"))) << qPrintable(help.out);
}

// A verdict that cannot be written (a full disk) is an error, not a success with no text.
TEST(Tolvanctl, UnwritableOutputExitsTwo)
{
    // On Linux every write to /dev/full fails as on a full disk. Systems without that device skip
    // the test.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "/dev/full is missing";
    // Both runs would exit 0 with a working output: the pair is valid and --version needs no file.
    // The 2 can therefore only come from the failed write, and the second run shows that the check
    // isn't limited to verify.
    const QStringList runs[] = {
        {QStringLiteral("verify"), sample(QStringLiteral("archive-fiscale-2024-01-01.csv")),
         sample(QStringLiteral("archive-fiscale-2024-01-01.sig"))},
        {QStringLiteral("--version")},
    };
    for (const QStringList &args : runs) {
        // The runner is used directly because the wrapper above can't redirect standard output.
        const CtlRun r = tolvan::test::Tolvanctl().outputTo(QStringLiteral("/dev/full")).run(args);
        EXPECT_EQ(r.exitCode, 2) << qPrintable(args.join(QLatin1Char(' ')));
        EXPECT_EQ(r.err, QStringLiteral("Erreur : la sortie standard n'a pas pu être écrite en entier.\n"));
    }
}

// The two archives differ in their bytes, so a signature of one is not valid for the other. The
// content of kNeighbour is what the explain cases save under the name of 2024-03-03.
const QByteArray kArchive("date;ticket;montant\r\n2024-01-05;1;12.50\r\n");
const QByteArray kNeighbour("date;ticket;montant\r\n2024-03-03;1;7.20\r\n");

// One case per cause: standard output stays the window's text byte for byte, and the exit
// status what it is without --explain; the cause, with what to do next, ends the diagnosis on
// standard error and is the JSON's `cause` / `causeText`. Every archive sits in a folder with
// other days' archives (one saved with a byte-order mark) and a copy of one under a name that is
// no daily archive's.
struct ExplainCase {
    // Becomes the end of the test's name, so it must be unique in the list and made of letters,
    // digits and underscores.
    const char *label;
    // The three contents are functions, called in the test's body, so that keys are generated and
    // signatures made only when the case runs and not while the list of cases is built.
    std::function<QByteArray()> archive;
    std::function<QByteArray()> signature;
    std::function<QByteArray()> key;
    // The key file's name is part of the case because some advice quotes it in a command to type:
    // a name with a space must come back between quotation marks.
    const char *keyName;
    const char *code; // nullptr for a valid signature
    // The text alone, without the "Cause : " before it or the full stop after it. The test adds
    // both for standard error, while the JSON carries the text as written here.
    QString cause;
    // Fragments that may stand anywhere in the diagnosis. An entry that ends in a line feed also
    // checks that nothing follows it on its line.
    QStringList alsoOnStandardError;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExplainCase. Failures then show the label instead of the raw bytes of the structure.
void PrintTo(const ExplainCase &c, std::ostream *os) { *os << c.label; }

class VerifyExplain : public TolvanctlVerify, public ::testing::WithParamInterface<ExplainCase> {};

TEST_P(VerifyExplain, NamesTheCauseAndWhatToDoOnStandardErrorOnly)
{
    const ExplainCase &c = GetParam();
    writeFile(QStringLiteral("a.csv"), c.archive());
    writeFile(QStringLiteral("a.sig"), c.signature());
    writeFile(QString::fromUtf8(c.keyName), c.key());
    writeFile(QStringLiteral("archive-fiscale-2024-03-01.csv"), "date;ticket;montant\r\n2024-03-01;1;3.00\r\n");
    // The file starts with a byte-order mark, but the neighbour's signature is made over the bytes
    // without it. Finding this archive therefore requires that the mark be removed before the
    // comparison.
    writeFile(QStringLiteral("archive-fiscale-2024-03-03.csv"), "\xEF\xBB\xBF" + kNeighbour);
    // The same rows as the neighbour, under a name that sorts before "archive-". A search that
    // took the first file with matching content would name this one and fail the
    // SignatureOfANeighbour case.
    writeFile(QStringLiteral("0-copie.csv"), kNeighbour);
    const QStringList args{QStringLiteral("verify"), QStringLiteral("a.csv"), QStringLiteral("a.sig"), QStringLiteral("--key"),
                           QString::fromUtf8(c.keyName)};
    // The runs start in the temporary folder with bare names, so the expected texts hold no path
    // that changes from one run to the next.
    const CtlRun plain = tolvanctl(args, dir.path());
    const CtlRun explained = tolvanctl(args + QStringList{QStringLiteral("--explain")}, dir.path());
    // Run without --explain: the JSON must carry the cause by itself.
    const CtlRun json = tolvanctl(args + QStringList{QStringLiteral("--format=json")}, dir.path());

    const bool valid = c.code == nullptr;
    // Keys that are private, a certificate or of another type also count as an invalid signature
    // (1) here, whereas key-info answers 2 for a private key.
    EXPECT_EQ(plain.exitCode, valid ? 0 : 1);
    EXPECT_EQ(explained.exitCode, plain.exitCode);
    EXPECT_EQ(plain.out, QStringLiteral("Fichier CSV : a.csv\nFichier SIG : a.sig\n\n")
                             + (valid ? QStringLiteral("✓ SIGNATURE VALIDE\n\nL'archive fiscale est authentique et n'a pas été "
                                                       "modifiée.\n")
                                      : QStringLiteral("✗ SIGNATURE INVALIDE\n\nATTENTION : L'archive a été modifiée ou la "
                                                       "signature est incorrecte.\n")));
    EXPECT_EQ(explained.out, plain.out);
    EXPECT_TRUE(plain.err.isEmpty());
    EXPECT_TRUE(explained.err.startsWith(QStringLiteral("Diagnostic :\n"))) << qPrintable(explained.err);
    const QString last = valid ? QStringLiteral("  Résultat : la signature est valide.")
                               : QStringLiteral("  Cause : ") + c.cause + QLatin1Char('.');
    // The line feed put before the expected text makes it match a whole last line, not merely the
    // end of a longer one.
    EXPECT_TRUE(explained.err.endsWith(QLatin1Char('\n') + last + QLatin1Char('\n'))) << qPrintable(explained.err);
    for (const QString &line : c.alsoOnStandardError)
        EXPECT_TRUE(explained.err.contains(line)) << qPrintable(line) << "\n" << qPrintable(explained.err);

    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
    // toString() gives an empty string for a null or absent member, so for a valid signature this
    // accepts either. The stricter check that the member is there and null is in the JSON test.
    EXPECT_EQ(object.value(QStringLiteral("cause")).toString(), QString::fromUtf8(c.code ? c.code : ""));
    EXPECT_EQ(object.value(QStringLiteral("causeText")).toString(), valid ? QString() : c.cause);
}

QByteArray testPublicKey() { return tolvan::test::testKey().publicPem; }
// The text is 342 characters long: a 2048-bit key signs in 256 bytes, and unpadded Base64URL takes
// 4 characters for 3 bytes. The TruncatedSignature case cuts 12 and leaves 330, which hold 330 × 6
// / 8 = 247 whole bytes, the number its message must give.
QByteArray signature() { return tolvan::test::signatureFileText(kArchive); }
QByteArray archive() { return kArchive; }
// Ends the cause in both cases where the signature comes from another key: the one found by its
// length and the one found with a key of the right size.
const QString kCompareFingerprints = QStringLiteral("comparez l'empreinte de la clé avec celle qu'annonce l'éditeur");

// Positions count from 1: StandardBase64 replaces the first five characters, so the "+" is at 5
// and the length is unchanged. A signature shorter than the key asks for is truncated (247 for
// 256), a longer one is of the wrong length (256 for 64, as 512 bits are 64 bytes).
// SignatureOfALineEnd counts 2 characters, the byte-order mark left out. The certificate's body is
// a stub of 20 characters, so it has to be recognised by its PEM label. A new case needs its own
// label and a cause without the final full stop.
INSTANTIATE_TEST_SUITE_P(
    Causes, VerifyExplain,
    ::testing::Values(
        ExplainCase{"Valid",
                    [] { return QByteArray("\xEF\xBB\xBF") + kArchive; },
                    signature,
                    testPublicKey,
                    "k.pem",
                    nullptr,
                    {},
                    {QStringLiteral("  Clé : RSA de 2048 bits\n"), QStringLiteral("  Empreinte SHA-256 : SHA256:"),
                     QStringLiteral("octets, marque d'ordre des octets (BOM) retirée\n"),
                     QStringLiteral("  SHA-256 des octets vérifiés : ")
                         + QString::fromLatin1(QCryptographicHash::hash(kArchive, QCryptographicHash::Sha256).toHex())}},
        ExplainCase{"PrivateKey",
                    archive,
                    signature,
                    [] { return tolvan::test::testKey().privatePem; },
                    "k.pem",
                    "key-private",
                    QStringLiteral("c'est une clé privée : donnez sa moitié publique (openssl pkey -in k.pem -pubout)"),
                    {QStringLiteral("bloc « PRIVATE KEY »")}},
        ExplainCase{"Certificate",
                    archive,
                    signature,
                    [] { return QByteArray("-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----\n"); },
                    "certificat editeur.pem",
                    "key-certificate",
                    QStringLiteral("c'est un certificat : extrayez sa clé publique (openssl x509 -pubkey -noout -in "
                                   "\"certificat editeur.pem\")"),
                    {QStringLiteral("bloc « CERTIFICATE »")}},
        ExplainCase{"EcKey",
                    archive,
                    signature,
                    [] { return generatedPublicKey([] { return EVP_EC_gen("P-256"); }); },
                    "k.pem",
                    "key-unreadable",
                    QStringLiteral("la clé ne peut pas être lue comme une clé publique RSA : donnez la clé publique RSA de "
                                   "l'éditeur, au format PEM (bloc « PUBLIC KEY »)"),
                    {QStringLiteral("  Clé : EC de 256 bits")}},
        ExplainCase{"EmptySignature",
                    archive,
                    [] { return QByteArray(); },
                    testPublicKey,
                    "k.pem",
                    "signature-empty",
                    QStringLiteral("le fichier de signature est vide : reprenez-le à sa source (sauvegarde, ZIP du jour)"),
                    {QStringLiteral("  Signature : fichier vide\n")}},
        ExplainCase{"SignatureOfALineEnd",
                    archive,
                    [] { return QByteArray("\xEF\xBB\xBF\r\n"); },
                    testPublicKey,
                    "k.pem",
                    "signature-empty",
                    QStringLiteral("le fichier de signature est vide : reprenez-le à sa source (sauvegarde, ZIP du jour)"),
                    {QStringLiteral("  Signature : texte de 2 caractères, blancs et fins de ligne seulement")}},
        ExplainCase{"StandardBase64",
                    archive,
                    [] { return QByteArray("QUJD+") + signature().mid(5); },
                    testPublicKey,
                    "k.pem",
                    "signature-not-base64url",
                    QStringLiteral("le texte de la signature n'est pas du Base64URL, position 5 (« + ») : reprenez le fichier "
                                   ".sig à sa source, sans l'ouvrir dans un éditeur"),
                    {QStringLiteral("  Premier caractère hors Base64URL : position 5 (« + »)")}},
        ExplainCase{
            "TruncatedSignature",
            archive,
            [] { return signature().chopped(12); },
            testPublicKey,
            "k.pem",
            "signature-truncated",
            QStringLiteral("la signature est tronquée (247 octets alors que la clé en demande 256) : reprenez le "
                           "fichier .sig complet à sa source"),
            {QStringLiteral("  Signature : texte de 330 caractères, 247 octets une fois décodée, la clé en demande 256")}},
        ExplainCase{"WeakKey",
                    archive,
                    signature,
                    [] { return generatedPublicKey([] { return EVP_RSA_gen(512); }); },
                    "k.pem",
                    "signature-length",
                    QStringLiteral("la signature a 256 octets alors que la clé en demande 64, elle a été faite avec une autre "
                                   "clé : ")
                        + kCompareFingerprints,
                    {QStringLiteral("  Attention : clé RSA de 512 bits : trop faible, une signature peut être forgée")}},
        ExplainCase{"AnotherKey",
                    archive,
                    [] { return tolvan::test::signatureFileText(kArchive, tolvan::test::otherTestKey()); },
                    testPublicKey,
                    "k.pem",
                    "signature-other-key",
                    QStringLiteral("la signature n'a pas été faite avec cette clé : ") + kCompareFingerprints,
                    {QStringLiteral("  Empreinte SHA-256 : SHA256:")}},
        ExplainCase{"ModifiedArchive",
                    [] { return kArchive + "x"; },
                    signature,
                    testPublicKey,
                    "k.pem",
                    "archive-modified",
                    QStringLiteral("l'archive a été modifiée après sa signature : reprenez l'archive d'origine à sa source "
                                   "(sauvegarde, ZIP du jour) et vérifiez-la"),
                    {}},
        ExplainCase{"SignatureOfANeighbour",
                    archive,
                    [] { return tolvan::test::signatureFileText(kNeighbour); },
                    testPublicKey,
                    "k.pem",
                    "signature-of-another-archive",
                    QStringLiteral("cette signature est celle de archive-fiscale-2024-03-03.csv : reprenez à sa source le "
                                   "fichier .sig de l'archive vérifiée"),
                    {}}),
    [](const auto &info) { return std::string(info.param.label); });

// The fingerprints printed are those of the key's DER SubjectPublicKeyInfo, as openssl gives them.
TEST_F(TolvanctlVerify, KeyInfoMatchesOpenssl)
{
    // Without --key, key-info describes the key built into the program, which must be the one in
    // this file. The argument count tells the two runs apart: 1 is the built-in key, 3 is the test
    // key.
    const QString builtIn = QStringLiteral(TOLVAN_SOURCE_DIR "/keys/archive-public.pem");
    const QString test = writeFile(QStringLiteral("test.pem"), tolvan::test::testKey().publicPem);
    for (const QStringList &args :
         {QStringList{QStringLiteral("key-info")}, QStringList{QStringLiteral("key-info"), QStringLiteral("--key"), test}}) {
        const CtlRun r = tolvanctl(args);
        const QString hex = pemFingerprint(args.size() == 1 ? builtIn : test);
        // pemFingerprint returns an empty text on failure. Stopping here keeps that from looking
        // like a wrong answer of the program.
        ASSERT_EQ(hex.size(), 64);
        if (args.size() == 1) { // as openssl gave it once for the key shipped
            // Guards against an unnoticed change of the key file: the other checks would still
            // pass if the file and the program changed together. Replacing the key on purpose
            // means updating this value.
            EXPECT_EQ(hex, QStringLiteral("d649a6b830815f51d6f5a216553498d9e9e92c3c09454e06d6608909c3ab3182"));
        }
        // The Base64 form encodes the 32 bytes of the digest, not its 64 hex characters. That
        // makes 44 characters, of which the one "=" of padding is dropped, leaving 43.
        const QString base64 = QString::fromLatin1(QByteArray::fromHex(hex.toLatin1()).toBase64(QByteArray::OmitTrailingEquals));
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, QStringLiteral("Clé : RSA de 2048 bits\nEmpreinte SHA-256 : SHA256:") + base64
                             + QStringLiteral("\nEmpreinte SHA-256 (hex) : ") + hex + QLatin1Char('\n'));
    }
    // A private key is refused even though its public half could be derived from it. Only the
    // start of the output is compared, as more text may follow the first line.
    const CtlRun privateKey = tolvanctl({QStringLiteral("key-info"), QStringLiteral("--key"),
                                         writeFile(QStringLiteral("private.pem"), tolvan::test::testKey().privatePem)});
    EXPECT_EQ(privateKey.exitCode, 2);
    EXPECT_TRUE(privateKey.out.startsWith(QStringLiteral("Erreur : la clé ne peut pas être lue comme une clé publique RSA.\n")))
        << qPrintable(privateKey.out);
    EXPECT_EQ(tolvanctl({QStringLiteral("key-info"), QStringLiteral("extra")}).exitCode, 64);
}

// Parses an output that must be one JSON object on a single line, ended by its only line feed, so
// that a script can read it line by line. A failed check doesn't stop the test: the object is then
// empty and the caller's own checks fail in turn.
QJsonObject parsedObject(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << qPrintable(text);
    EXPECT_TRUE(text.endsWith(QLatin1Char('\n')) && text.count(QLatin1Char('\n')) == 1) << "one line";
    return doc.object();
}

TEST_F(TolvanctlVerify, JsonCarriesEveryFieldAndKeepsTheExitCode)
{
    const QString key = writeFile(QStringLiteral("test.pem"), tolvan::test::testKey().publicPem);
    const QString csv = writeFile(QStringLiteral("archive-fiscale-2024-01-05.csv"), kArchive);
    const QString sig = writeFile(QStringLiteral("archive-fiscale-2024-01-05.sig"), signature());
    const QString hex = pemFingerprint(key);

    const QStringList validArgs{QStringLiteral("verify"), csv, sig, QStringLiteral("--key"), key};
    // The plain text of the same run, against which the JSON's message is compared below: they
    // must be equal but for the final line feed.
    const CtlRun text = tolvanctl(validArgs);
    const CtlRun valid = tolvanctl(validArgs + QStringList{QStringLiteral("--format=json")});
    EXPECT_EQ(valid.exitCode, 0);
    const QJsonObject v = parsedObject(valid.out);
    EXPECT_EQ(v.value(QStringLiteral("verdict")).toString(), QStringLiteral("valid"));
    EXPECT_EQ(v.value(QStringLiteral("format")).toInt(), 1);
    EXPECT_EQ(tolvan::test::undocumentedJsonNames(v, {QStringLiteral("## verify, verify-zip")}), QStringList());
    // The JSON gives the full path in the system's own form, where the text output shows the file
    // name alone.
    EXPECT_EQ(v.value(QStringLiteral("archive")).toString(), QDir::toNativeSeparators(QFileInfo(csv).absoluteFilePath()));
    EXPECT_EQ(v.value(QStringLiteral("signature")).toString(), QDir::toNativeSeparators(QFileInfo(sig).absoluteFilePath()));
    // The archive's digest comes without --explain too.
    EXPECT_EQ(v.value(QStringLiteral("diagnosis")).toObject().value(QStringLiteral("archiveSha256")).toString(),
              QString::fromLatin1(QCryptographicHash::hash(kArchive, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(v.value(QStringLiteral("key")).toObject().value(QStringLiteral("sha256Hex")).toString(), hex);
    EXPECT_EQ(v.value(QStringLiteral("key")).toObject().value(QStringLiteral("bits")).toInt(), 2048);
    EXPECT_EQ(v.value(QStringLiteral("key")).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("RSA"));
    // isNull() is false for an absent member, so this requires "cause" to be present with the
    // value null. The other isNull() checks of this test ask the same of their members.
    EXPECT_TRUE(v.value(QStringLiteral("cause")).isNull());
    EXPECT_EQ(v.value(QStringLiteral("message")).toString() + QLatin1Char('\n'), text.out);
    // The size in bytes of the file, equal here to the bytes verified because this archive has no
    // byte-order mark.
    EXPECT_EQ(v.value(QStringLiteral("diagnosis")).toObject().value(QStringLiteral("archiveBytes")).toInteger(), kArchive.size());

    // Only the archive changes; the signature file still belongs to the original content. The path
    // in csv now leads to the altered archive for the rest of the test.
    writeFile(QStringLiteral("archive-fiscale-2024-01-05.csv"), kArchive + "x");
    const CtlRun invalid = tolvanctl(
        {QStringLiteral("verify"), QStringLiteral("--format"), QStringLiteral("json"), csv, sig, QStringLiteral("--key"), key});
    EXPECT_EQ(invalid.exitCode, 1);
    // The checks of this object come further down, after those of the ZIP.
    const QJsonObject i = parsedObject(invalid.out);
    EXPECT_EQ(tolvan::test::undocumentedJsonNames(i, {QStringLiteral("## verify, verify-zip")}), QStringList());
    // verify-zip names the ZIP by its absolute path, the pair by its names in it.
    const CtlRun zip = tolvanctl({QStringLiteral("verify-zip"), kSamples + QStringLiteral("/archive-fiscale-2024-01-02.zip"),
                                  QStringLiteral("--key"), kSamples + QStringLiteral("/cle-publique-exemple.pem"),
                                  QStringLiteral("--format=json")});
    EXPECT_EQ(zip.exitCode, 0) << zip.err.toStdString();
    const QJsonObject z = parsedObject(zip.out);
    EXPECT_EQ(tolvan::test::undocumentedJsonNames(z, {QStringLiteral("## verify, verify-zip")}), QStringList());
    EXPECT_EQ(
        z.value(QStringLiteral("zip")).toString(),
        QDir::toNativeSeparators(QFileInfo(kSamples + QStringLiteral("/archive-fiscale-2024-01-02.zip")).absoluteFilePath()));
    EXPECT_EQ(z.value(QStringLiteral("archive")).toString(), QStringLiteral("archive-fiscale-2024-01-02.csv"));
    EXPECT_EQ(i.value(QStringLiteral("verdict")).toString(), QStringLiteral("invalid"));
    EXPECT_EQ(i.value(QStringLiteral("cause")).toString(), QStringLiteral("archive-modified"));
    // The cause is a modified archive, so there is no other archive to name, but the member must
    // still be there.
    EXPECT_TRUE(i.value(QStringLiteral("diagnosis")).toObject().value(QStringLiteral("signedArchive")).isNull());
    EXPECT_TRUE(i.value(QStringLiteral("message")).toString().contains(QStringLiteral("✗ SIGNATURE INVALIDE")));

    // The archive beside it that a signature is that of is named on its own.
    writeFile(QStringLiteral("archive-fiscale-2024-03-03.csv"), kNeighbour);
    // The archive on disk is still the altered one, so it matches no signature here. Finding the
    // neighbour that this signature belongs to must take precedence over reporting a modified
    // archive.
    writeFile(QStringLiteral("archive-fiscale-2024-01-05.sig"), tolvan::test::signatureFileText(kNeighbour));
    const QJsonObject n = parsedObject(tolvanctl(validArgs + QStringList{QStringLiteral("--format=json")}).out);
    EXPECT_EQ(n.value(QStringLiteral("cause")).toString(), QStringLiteral("signature-of-another-archive"));
    EXPECT_EQ(n.value(QStringLiteral("diagnosis")).toObject().value(QStringLiteral("signedArchive")).toString(),
              QStringLiteral("archive-fiscale-2024-03-03.csv"));

    // With JSON asked for, an error too is a JSON object on standard output, with the exit code of
    // the text form. Its message is the text form's line without the line feed.
    const CtlRun error
        = tolvanctl({QStringLiteral("verify"), QStringLiteral("--format=json"), csv, dir.filePath(QStringLiteral("absent.sig"))});
    EXPECT_EQ(error.exitCode, 2);
    const QJsonObject e = parsedObject(error.out);
    EXPECT_EQ(e.value(QStringLiteral("verdict")).toString(), QStringLiteral("error"));
    EXPECT_EQ(e.value(QStringLiteral("message")).toString(), QStringLiteral("Erreur : le fichier de signature n'existe pas."));
    EXPECT_TRUE(e.value(QStringLiteral("diagnosis")).isNull());

    // An unknown format is wrong usage, found before any result is written: exit 64 and no partial
    // JSON.
    const CtlRun wrongFormat = tolvanctl(validArgs + QStringList{QStringLiteral("--format=xml")});
    EXPECT_EQ(wrongFormat.exitCode, 64);
    EXPECT_TRUE(wrongFormat.out.isEmpty());
}

// Any size verifies in the same memory: a 5 GB archive (sparse where the file system allows)
// under a 1 GB memory limit (Tolvanctl::withMemoryLimit: the address space on POSIX systems). The limit leaves room for what the
// address space holds besides the data (the libraries, about 66 MB, thread stacks and malloc's per-thread arenas, reserved 64 to
// 128 MB at a time); a run under 200 MB was once stopped by a signal on a loaded machine.
// Key and signature files of more than 1 MB are refused unread.
TEST_F(TolvanctlVerify, LargeFilesTakeNoMoreMemory)
{
    const QString csv = writeFile(QStringLiteral("archive-fiscale-2024-01-05.csv"), QByteArray());
    // The cast makes the product 64-bit: 5 × 1024³ is 5,368,709,120, more than a 32-bit int can
    // hold. The file must have its final size before it is signed on the next line, since the
    // signature covers every byte. If the disk has no room, the test stops here.
    ASSERT_TRUE(QFile(csv).resize(qint64(5) * 1024 * 1024 * 1024));
    const QString sig = writeFile(QStringLiteral("archive-fiscale-2024-01-05.sig"), tolvan::test::signatureFileTextOfFile(csv));
    const QString key = writeFile(QStringLiteral("test.pem"), tolvan::test::testKey().publicPem);
    // AddressSanitizer reserves terabytes of address space for its shadow memory: under it the
    // limit cannot be set, and only the verdict is checked.
#if defined(__SANITIZE_ADDRESS__)
    const qint64 limit = 0;
#else
    // 1,024,000,000 bytes, less than a fifth of the archive, so a program that read or mapped the
    // whole file at once could not finish under it.
    const qint64 limit = qint64(1000000) * 1024;
#endif
    const CtlRun huge = tolvan::test::Tolvanctl().withMemoryLimit(limit).run(
        {QStringLiteral("verify"), csv, sig, QStringLiteral("--key"), key});
    EXPECT_EQ(huge.exitCode, 0) << qPrintable(huge.out + huge.err);
    EXPECT_TRUE(huge.out.contains(QStringLiteral("✓ SIGNATURE VALIDE"))) << qPrintable(huge.out);

    // 2,097,152 letters "A", twice the limit. They are valid Base64URL characters, so the
    // signature below can't be refused for its alphabet, and the exact messages show that the size
    // is what stops both files.
    const QByteArray twoMegabytes(qsizetype(2) * 1024 * 1024, 'A');
    const QString bigKey = writeFile(QStringLiteral("big.pem"), twoMegabytes);
    const CtlRun keyRefused = tolvanctl({QStringLiteral("verify"), csv, sig, QStringLiteral("--key"), bigKey});
    EXPECT_EQ(keyRefused.exitCode, 2);
    EXPECT_EQ(keyRefused.out, QStringLiteral("Erreur : impossible de lire ") + bigKey
                                  + QStringLiteral(" : plus de 1 Mo, trop pour une clé publique\n"));

    const QString bigSig = writeFile(QStringLiteral("big.sig"), twoMegabytes);
    const CtlRun sigRefused = tolvanctl({QStringLiteral("verify"), csv, bigSig, QStringLiteral("--key"), key});
    EXPECT_EQ(sigRefused.exitCode, 2);
    // The signature is named by the file it stands for, in the system's form; the key as typed.
    EXPECT_EQ(sigRefused.out, QStringLiteral("Erreur : impossible de lire ") + QDir::toNativeSeparators(bigSig)
                                  + QStringLiteral(" : plus de 1 Mo, trop pour une signature\n"));
}

} // namespace
