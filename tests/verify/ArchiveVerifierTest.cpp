/*
 * Runs the archive verifier on real files and checks its verdicts. Table cases each build an
 * archive, a signature and a key in memory; one parameterised test writes the first two to a
 * temporary folder and compares the verdict with the expected one. Other tests cover the Base64URL
 * decoder by itself, unreadable files, a change of key between calls, and the bundled samples with
 * the built-in key. A bad signature or key must give false, while a file that cannot be read must
 * throw.
 */
#include "verify/ArchiveVerifier.h"

#include "TestPaths.h"
#include "platform/IoError.h"
#include "verify/ArchiveVerifierFixture.h"

#include <QDir>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <functional>
#include <memory>

namespace {
using tolvan::platform::FileRef;
using tolvan::platform::IoError;
using tolvan::test::kData;
using tolvan::test::signatureFileText;
using tolvan::test::testKey;
using tolvan::test::VerifierFiles;
namespace verify = tolvan::verify;

const QByteArray kBom("\xEF\xBB\xBF");
const QByteArray kOtherDay("date;ticket;montant\r\n2024-01-06;3;4.20\r\n");

QString signerKey() { return QString::fromLatin1(testKey().publicPem); }

// A well-formed PEM public key of the wrong kind: it can be parsed, but an RSA-PSS check cannot
// use it.
QString ecPublicKey()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), pkey.get());
    char *text = nullptr;
    // The pointer leads into the BIO's own buffer, which goes with bio at the return, so the text
    // is copied into the QString first. The buffer has no terminating zero, hence the explicit
    // length.
    const long len = BIO_get_mem_data(bio.get(), &text);
    return QString::fromLatin1(text, static_cast<qsizetype>(len));
}

struct Pair {
    QByteArray archive;
    QByteArray signature;
    QString key = signerKey();
};

// A pair whose signature is written in the standard Base64 alphabet and uses "+" or "/", so it is
// valid Base64 but not Base64URL.
Pair standardAlphabetPair()
{
    for (int i = 0;; ++i) {
        // The number changes the data, and with it the signature, at each turn. Two of the 64
        // characters count, so a signature of a few hundred characters nearly always has one at
        // the first turn. The archive returned is the data that was signed, so only the alphabet
        // can cause the refusal.
        const QByteArray data = kData + QByteArray::number(i);
        const QByteArray text = tolvan::test::signPss(data, testKey().privatePem).toBase64();
        if (text.contains('+') || text.contains('/'))
            return Pair{data, text};
    }
}

struct Case {
    const char *name;
    // A function rather than a ready pair, so that keys are read and signatures made inside the
    // running test and not while the program's static objects are being built.
    std::function<Pair()> make;
    bool expected;
};

std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.name; }

class VerifierCases : public ::testing::TestWithParam<Case> {
protected:
    QTemporaryDir dir;
    FileRef write(const QString &name, const QByteArray &bytes)
    {
        return FileRef(tolvan::test::writeBytes(dir.filePath(name), bytes));
    }
};

TEST_P(VerifierCases, GivesItsVerdict)
{
    const Pair p = GetParam().make();
    const FileRef csv = write(QStringLiteral("archive-fiscale-2024-01-05.csv"), p.archive);
    const FileRef sig = write(QStringLiteral("archive-fiscale-2024-01-05.sig"), p.signature);
    EXPECT_EQ(verify::VerifierSignatureFichier(csv, sig, p.key), GetParam().expected);
}

// Flips the lowest bit, which always changes the byte and keeps the length. The data is taken by
// value, so the shared constant stays as it was; the index must be below its size.
QByteArray withChangedByte(QByteArray data, qsizetype at)
{
    data[at] = static_cast<char>(data.at(at) ^ 0x01);
    return data;
}

QString otherLineEnds(const QString &with) { return signerKey().replace(QLatin1Char('\n'), with); }

const Case kCases[] = {
    {"plain_pair",
     [] {
         return Pair{kData, signatureFileText(kData)};
     },
     true},
    {"bom_on_archive",
     [] {
         return Pair{kBom + kData, signatureFileText(kData)};
     },
     true},
    {"bom_on_signature",
     [] {
         return Pair{kData, kBom + signatureFileText(kData)};
     },
     true},
    {"bom_on_both",
     [] {
         return Pair{kBom + kData, kBom + signatureFileText(kData)};
     },
     true},
    {"archive_signed_with_its_bom",
     [] {
         // The mark is dropped before the archive is checked, so a signature made over the bytes
         // with the mark does not match what is left.
         return Pair{kBom + kData, signatureFileText(kBom + kData)};
     },
     false},
    {"archive_of_only_a_bom_is_empty_data",
     [] {
         return Pair{kBom, signatureFileText({})};
     },
     true},
    {"archive_of_only_a_bom_is_not_the_bom",
     [] {
         return Pair{kBom, signatureFileText(kBom)};
     },
     false},
    {"two_byte_archive_kept_as_is",
     [] {
         // EF BB alone is no mark: these two bytes are data and must be part of what is checked.
         // The next case shows they are not dropped.
         return Pair{kBom.left(2), signatureFileText(kBom.left(2))};
     },
     true},
    {"two_byte_archive_is_not_empty",
     [] {
         return Pair{kBom.left(2), signatureFileText({})};
     },
     false},
    {"empty_archive",
     [] {
         return Pair{{}, signatureFileText({})};
     },
     true},
    {"key_with_crlf",
     [] {
         return Pair{kData, signatureFileText(kData), otherLineEnds(QStringLiteral("\r\n"))};
     },
     true},
    {"key_with_cr",
     [] {
         return Pair{kData, signatureFileText(kData), otherLineEnds(QStringLiteral("\r"))};
     },
     true},
    {"key_with_surrounding_blanks",
     [] {
         return Pair{kData, signatureFileText(kData),
                     QStringLiteral("\r\n \n  \t") + signerKey() + QStringLiteral("\n\r\n   \n")};
     },
     true},
    {"key_of_another_signer",
     [] {
         return Pair{kData, signatureFileText(kData), QString::fromLatin1(tolvan::test::otherTestKey().publicPem)};
     },
     false},
    {"bom_on_archive_of_several_chunks",
     [] {
         // 614,400 semicolons before the usual data: the mark goes once, at the start, and all
         // that follows must still be checked.
         const QByteArray big = QByteArray(qsizetype(600) * 1024, ';') + kData;
         return Pair{kBom + big, signatureFileText(big)};
     },
     true},
    {"one_changed_byte",
     [] {
         // The header takes 21 bytes, so byte 30 is the last digit of the first date: 2024-01-05
         // becomes 2024-01-04.
         return Pair{withChangedByte(kData, 30), signatureFileText(kData)};
     },
     false},
    {"one_changed_byte_after_bom",
     [] {
         return Pair{withChangedByte(kBom + kData, 3), signatureFileText(kData)};
     },
     false},
    {"another_days_signature",
     [] {
         return Pair{kData, signatureFileText(kOtherDay)};
     },
     false},
    {"signature_with_padding",
     [] {
         return Pair{kData, tolvan::test::signPss(kData, testKey().privatePem).toBase64(QByteArray::Base64UrlEncoding)};
     },
     true},
    {"signature_with_trailing_crlf",
     [] {
         return Pair{kData, signatureFileText(kData) + "\r\n"};
     },
     true},
    {"signature_with_trailing_blanks",
     [] {
         return Pair{kData, signatureFileText(kData) + " \t \r\n\r\n  "};
     },
     true},
    {"signature_padded_then_crlf",
     [] {
         return Pair{kData, tolvan::test::signPss(kData, testKey().privatePem).toBase64(QByteArray::Base64UrlEncoding) + "\r\n"};
     },
     true},
    {"signature_with_leading_blank",
     [] {
         // Blanks are dropped at the end of the signature only; one in front makes it invalid,
         // whereas a byte-order mark there is accepted.
         return Pair{kData, " " + signatureFileText(kData)};
     },
     false},
    {"signature_with_leading_crlf",
     [] {
         return Pair{kData, "\r\n" + signatureFileText(kData)};
     },
     false},
    {"signature_in_standard_alphabet", standardAlphabetPair, false},
    {"garbled_signature",
     [] {
         QByteArray s = signatureFileText(kData);
         // Whatever stood here, the new character differs and belongs to the alphabet, so the text
         // still decodes and the refusal must come from the signature check.
         s[100] = s.at(100) == 'A' ? 'B' : 'A';
         return Pair{kData, s};
     },
     false},
    {"signature_with_foreign_characters",
     [] {
         QByteArray s = signatureFileText(kData);
         s[100] = '*';
         return Pair{kData, s};
     },
     false},
    {"truncated_signature",
     [] {
         return Pair{kData, signatureFileText(kData).chopped(12)};
     },
     false},
    {"signature_cut_by_one_character",
     [] {
         return Pair{kData, signatureFileText(kData).chopped(1)};
     },
     false},
    {"signature_with_extra_bytes",
     [] {
         // The three bytes are added before encoding: the text is proper Base64URL, but of a
         // signature that is too long.
         return Pair{kData, tolvan::test::base64Url(tolvan::test::signPss(kData, testKey().privatePem) + "xyz")};
     },
     false},
    {"empty_signature",
     [] {
         return Pair{kData, {}};
     },
     false},
    {"signature_of_blanks_only",
     [] {
         return Pair{kData, " \r\n"};
     },
     false},
    {"signature_of_only_a_bom",
     [] {
         return Pair{kData, kBom};
     },
     false},
    {"malformed_key",
     [] {
         return Pair{kData, signatureFileText(kData),
                     QStringLiteral("-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----")};
     },
     false},
    {"truncated_key",
     [] {
         return Pair{kData, signatureFileText(kData), signerKey().left(200)};
     },
     false},
    {"private_key_pasted",
     [] {
         return Pair{kData, signatureFileText(kData), QString::fromLatin1(testKey().privatePem)};
     },
     false},
    {"ec_key",
     [] {
         return Pair{kData, signatureFileText(kData), ecPublicKey()};
     },
     false},
    {"empty_key",
     [] {
         return Pair{kData, signatureFileText(kData), QString()};
     },
     false},
};

// The case names become parts of the test names, so each must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(ArchiveVerifier, VerifierCases, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct Decoding {
    const char *text;
    std::optional<QByteArray> decoded;
};

TEST(ArchiveVerifier, DecodesBase64UrlOnly)
{
    // In -_-_ the characters stand for 62 and 63, whose bits 111110 111111 111110 111111 regroup
    // into FB FF BF. QUJDR is refused because its fifth character holds six bits, less than a
    // byte. Empty text decodes to empty bytes, though an empty signature file still fails
    // verification above.
    const Decoding table[] = {
        {"QUJD", QByteArray("ABC")},
        {"QUI", QByteArray("AB")},
        {"QUI=", QByteArray("AB")},
        {"QQ", QByteArray("A")},
        {"QQ==", QByteArray("A")},
        {"QUJD\r\n", QByteArray("ABC")},
        {"QQ==\r\n \t", QByteArray("A")},
        {"-_-_", QByteArray("\xFB\xFF\xBF\xFB\xFF\xBF", 3)},
        {"", QByteArray()},
        {"+/+/", std::nullopt},
        {" QUJD", std::nullopt},
        {"\nQUJD", std::nullopt},
        {"QU JD", std::nullopt},
        {"QUJD\r\nQUJD", std::nullopt},
        {"Q", std::nullopt},
        {"QUJDR", std::nullopt},
        {"QU=I", std::nullopt},
        {"QUJD*", std::nullopt},
        {"QUJD=", std::nullopt},
    };
    for (const auto &row : table) {
        const auto got = verify::decodeBase64Url(QByteArray(row.text));
        EXPECT_EQ(got.has_value(), row.decoded.has_value()) << '"' << row.text << '"';
        if (got && row.decoded) {
            EXPECT_EQ(got->toHex(), row.decoded->toHex()) << '"' << row.text << '"';
        }
    }
}

TEST_F(VerifierFiles, UnreadableFilesRaiseIoErrorToTheCaller)
{
    const FileRef folder(dir.filePath(QStringLiteral("dossier.csv")));
    // Without the folder the path would merely be missing, and the test would no longer cover a
    // path that exists but is no file.
    ASSERT_TRUE(QDir().mkdir(folder.nativePath()));
    const FileRef missing(dir.filePath(QStringLiteral("absent.sig")));

    EXPECT_THROW((void)verify::VerifierSignatureFichier(folder, sig, signerKey()), IoError);
    EXPECT_THROW((void)verify::VerifierSignatureFichier(csv, folder, signerKey()), IoError);
    EXPECT_THROW((void)verify::VerifierSignatureFichier(missing, sig, signerKey()), IoError);
    EXPECT_THROW((void)verify::VerifierSignatureFichier(csv, missing, signerKey()), IoError);
    // EXPECT_THROW does not hand over the exception, so the call is made again to see that the
    // message names the path.
    try {
        (void)verify::VerifierSignatureFichier(csv, missing, signerKey());
    } catch (const IoError &e) {
        EXPECT_TRUE(e.message().contains(missing.nativePath())) << qPrintable(e.message());
    }
}

TEST_F(VerifierFiles, AlternatingKeysAreEachHonoured)
{
    // The verifier keeps the last parsed key: a change of key must not reuse it.
    const QString other = QString::fromLatin1(tolvan::test::otherTestKey().publicPem);
    EXPECT_TRUE(verify::VerifierSignatureFichier(csv, sig, signerKey()));
    EXPECT_FALSE(verify::VerifierSignatureFichier(csv, sig, other));
    EXPECT_TRUE(verify::VerifierSignatureFichier(csv, sig, signerKey()));
    // A key that cannot be parsed must neither fall back on the kept key nor spoil the next call.
    EXPECT_FALSE(verify::VerifierSignatureFichier(csv, sig, QStringLiteral("garbage")));
    EXPECT_TRUE(verify::VerifierSignatureFichier(csv, sig, signerKey()));
}

TEST(ArchiveVerifier, BundledSamplesVerifyWithTheBuiltInKey)
{
    const QDir samples(QStringLiteral(TOLVAN_SOURCE_DIR "/samples"));
    const QString key = verify::defaultPublicKey();
    const QString days[] = {QStringLiteral("2024-01-01"), QStringLiteral("2024-01-02"), QStringLiteral("2024-01-03")};
    for (const QString &day : days) {
        const FileRef csv(samples.filePath(QStringLiteral("archive-fiscale-") + day + QStringLiteral(".csv")));
        const FileRef sig(samples.filePath(QStringLiteral("archive-fiscale-") + day + QStringLiteral(".sig")));
        EXPECT_TRUE(verify::VerifierSignatureFichier(csv, sig, key)) << qPrintable(day);
        EXPECT_FALSE(verify::VerifierSignatureFichier(csv, sig, QString::fromLatin1(testKey().publicPem))) << qPrintable(day);
    }
    const FileRef day1(samples.filePath(QStringLiteral("archive-fiscale-2024-01-01.csv")));
    const FileRef day2sig(samples.filePath(QStringLiteral("archive-fiscale-2024-01-02.sig")));
    EXPECT_FALSE(verify::VerifierSignatureFichier(day1, day2sig, key));
}

TEST(ArchiveVerifier, DefaultKeyIsNineLfLinesWithoutFinalLineEnd)
{
    const QString key = verify::defaultPublicKey();
    EXPECT_EQ(key.size(), 450);
    EXPECT_FALSE(key.contains(QLatin1Char('\r')));
    EXPECT_FALSE(key.endsWith(QLatin1Char('\n')));
    const QStringList lines = key.split(QLatin1Char('\n'));
    // Stops here on another count, because the loop and the last check index lines up to 7 without
    // testing.
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines.first(), QStringLiteral("-----BEGIN PUBLIC KEY-----"));
    EXPECT_EQ(lines.last(), QStringLiteral("-----END PUBLIC KEY-----"));
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(lines.at(i).size(), 64) << i;
    EXPECT_EQ(lines.at(7).size(), 8);
}

} // namespace
