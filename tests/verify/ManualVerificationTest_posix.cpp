// A picked pair whose files lose their names once it is made, which POSIX allows of open files.
#include "verify/ManualVerification.h"

#include "verify/ArchiveVerifierFixture.h"

#include <QFile>

namespace {
using tolvan::test::testKey;
using tolvan::test::VerifierFiles;
namespace verify = tolvan::verify;

// The checks and the verification read the files opened when the pair was made: names removed
// since change nothing, where a look by name before the reading would find nothing there.
TEST_F(VerifierFiles, PickedPairIsTheFilesOpenedWhenItWasMade)
{
    verify::ManualPair pair(csv, sig);
    ASSERT_TRUE(QFile::remove(csv.nativePath()));
    ASSERT_TRUE(QFile::remove(sig.nativePath()));
    const QString key = QString::fromLatin1(testKey().publicPem);
    EXPECT_EQ(pair.problem(key), QString());
    EXPECT_EQ(pair.verify(key).outcome, verify::Outcome::Valid);
}

} // namespace
