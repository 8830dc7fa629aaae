// ZIP verification given a named pipe, which only POSIX systems make.
#include "verify/ZipVerification.h"

#include "support/TestKeys.h"
#include "verify/ZipVerificationFixture.h"

#include <sys/stat.h>

using namespace tolvan;
using test::ZipVerification;
using verify::Outcome;

namespace {

// Only a regular file can be a ZIP: a named pipe is refused at once instead of waiting for a writer.
TEST_F(ZipVerification, NamedPipeIsNotAZip)
{
    const QString pipe = input("pipe.zip");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QStringList before = tree();
    const auto report = verify::verifyZipArchive(platform::FileRef(pipe), QString::fromLatin1(test::testKey().publicPem));
    EXPECT_EQ(report.text, verify::kZipNotOpened);
    EXPECT_EQ(report.outcome, Outcome::Error);
    EXPECT_EQ(tree(), before);
}

} // namespace
