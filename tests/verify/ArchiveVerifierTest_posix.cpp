// The verifier reading its archive from a pipe, as /dev/fd names one on POSIX systems.
#include "verify/ArchiveVerifier.h"

#include "verify/ArchiveVerifierFixture.h"

#include <chrono>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using tolvan::test::kData;
using tolvan::test::signatureFileText;
using tolvan::test::testKey;
using tolvan::test::VerifierFiles;
namespace verify = tolvan::verify;

// A pipe may hand the archive over a byte at a time: the byte-order mark is recognised across
// reads, and two bytes that could start one are kept when nothing follows.
TEST_F(VerifierFiles, ByteOrderMarkAcrossReadsOfAPipe)
{
    struct Case {
        std::vector<QByteArray> pieces;
        QByteArray signedBytes;
        bool markRemoved;
    };
    const Case cases[] = {
        {{"\xEF", "\xBB", "\xBF" + kData}, kData, true},
        {{"\xEF", "\xBB"}, "\xEF\xBB", false},
        {{"\xEF\xBB", "\xBF"}, {}, true},
        {{"\xEF", "\xBB", "x"}, "\xEF\xBBx", false},
    };
    for (const Case &c : cases) {
        tolvan::test::writeBytes(sig.nativePath(), signatureFileText(c.signedBytes));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::thread writer([&c, fd = fds[1]] {
            for (const QByteArray &piece : c.pieces) {
                EXPECT_EQ(::write(fd, piece.constData(), static_cast<size_t>(piece.size())), piece.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ::close(fd);
        });
        const verify::PairCheck check
            = verify::checkPair(QStringLiteral("/dev/fd/%1").arg(fds[0]), sig.nativePath(), testKey().publicPem);
        writer.join();
        ::close(fds[0]);
        EXPECT_EQ(check.outcome, verify::Outcome::Valid) << c.signedBytes.toHex().toStdString();
        EXPECT_EQ(check.diagnosis.archiveMarkRemoved, c.markRemoved) << c.signedBytes.toHex().toStdString();
    }
}
} // namespace
