#include "verify/ArchiveVerifier.h"

#include "support/TestKeys.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {
using test::otherTestKey;
using test::signPss;
using test::testKey;

// The verification context is kept per thread and key: every salt length, every key change and
// every failure in between must still give the right verdict.
TEST(VerifyRsaPss, VerdictsAcrossSaltLengthsAndKeyChanges)
{
    const QByteArray data = "date;ticket;montant\r\n2024-01-01;1;137,00\r\n";
    const QByteArray key = testKey().publicPem;
    const QByteArray other = otherTestKey().publicPem;
    for (const int salt : {0, 20, 32, 222}) {
        SCOPED_TRACE(salt);
        const QByteArray sig = signPss(data, testKey().privatePem, salt);
        EXPECT_TRUE(verify::verifyRsaPss(data, sig, key));
        EXPECT_FALSE(verify::verifyRsaPss(data + ' ', sig, key));
        EXPECT_FALSE(verify::verifyRsaPss(data, sig.left(sig.size() - 1), key));
        EXPECT_FALSE(verify::verifyRsaPss(data, {}, key));
        EXPECT_FALSE(verify::verifyRsaPss(data, sig, other));
        EXPECT_FALSE(verify::verifyRsaPss(data, sig, "not a key"));
        EXPECT_TRUE(verify::verifyRsaPss(data, sig, key));
        EXPECT_TRUE(verify::verifyRsaPss(data, signPss(data, otherTestKey().privatePem, salt), other));
    }
    // An empty archive is signed like any other.
    EXPECT_TRUE(verify::verifyRsaPss({}, signPss({}, testKey().privatePem), key));
}

} // namespace
} // namespace tolvan
