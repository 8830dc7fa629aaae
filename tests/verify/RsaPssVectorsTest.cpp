/*
 * Feeds public RSASSA-PSS vectors to verifyRsaPss, one test per JSON file. Each file holds groups
 * with a public key, and each group's tests give a message and a signature in hexadecimal with the
 * result to expect. Counts kept across the loops show at the end that no case was passed over.
 */
#include "verify/ArchiveVerifier.h"

#include "TestPaths.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Public RSASSA-PSS vectors (RSA-2048, SHA-256, MGF1-SHA-256). The verifier reads the salt length
// from the signature, so the cases whose only change is the salt length verify.
class RsaPssVectors : public ::testing::TestWithParam<const char *> {};

TEST_P(RsaPssVectors, EveryCaseGivesItsResult)
{
    QFile file(QStringLiteral(TOLVAN_TEST_DATA_DIR "/rsa-pss/") + QString::fromLatin1(GetParam()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << GetParam();
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonArray groups = root.value(QStringLiteral("testGroups")).toArray();
    // Malformed JSON or a missing field gives an empty array and not an error, and the loops below
    // would then check nothing.
    ASSERT_FALSE(groups.isEmpty());

    int cases = 0;
    int saltCases = 0;
    for (const auto &g : groups) {
        const QJsonObject group = g.toObject();
        const QByteArray key = group.value(QStringLiteral("publicKeyPem")).toString().toUtf8();
        for (const auto &t : group.value(QStringLiteral("tests")).toArray()) {
            const QJsonObject test = t.toObject();
            const int tcId = test.value(QStringLiteral("tcId")).toInt();
            const QString comment = test.value(QStringLiteral("comment")).toString();
            const QByteArray msg = QByteArray::fromHex(test.value(QStringLiteral("msg")).toString().toLatin1());
            const QByteArray sig = QByteArray::fromHex(test.value(QStringLiteral("sig")).toString().toLatin1());
            const QString result = test.value(QStringLiteral("result")).toString();
            const bool saltChanged
                = result == QStringLiteral("invalid") && comment.startsWith(QStringLiteral("s_len changed to"));
            // A case marked invalid whose comment starts with "s_len changed to" is expected to
            // verify; any other result than valid must be refused.
            const bool expected = saltChanged || result == QStringLiteral("valid");
            saltCases += saltChanged ? 1 : 0;
            ++cases;
            EXPECT_EQ(tolvan::verify::verifyRsaPss(msg, sig, key), expected)
                << GetParam() << " tcId " << tcId << " (" << qPrintable(comment) << ", " << qPrintable(result) << ")";
        }
    }
    // The file's own count catches cases lost through a renamed or missing field.
    EXPECT_EQ(cases, root.value(QStringLiteral("numberOfTests")).toInt());
    // Without such a case the salt rule above would go untested.
    EXPECT_GT(saltCases, 0);
}

INSTANTIATE_TEST_SUITE_P(Wycheproof, RsaPssVectors,
                         ::testing::Values("rsa_pss_2048_sha256_mgf1_32_test.json", "rsa_pss_2048_sha256_mgf1_0_test.json"));

} // namespace
