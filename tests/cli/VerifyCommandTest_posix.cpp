// verify and verify-zip given names that only POSIX systems allow: a line end, a terminal escape,
// bytes that are not UTF-8. The names reach tolvanctl as bytes through a shell, as an operator's
// script would pass them.
#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "support/TestKeys.h"
#include "support/Tolvanctl.h"
#include "support/ZipBuilder.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using tolvan::test::Tolvanctl;
using CliRun = tolvan::test::TolvanctlRun;

const QByteArray kArchive = "date;montant\r\n2024-01-05;3.10\r\n";
const QString kValid = QStringLiteral("✓ SIGNATURE VALIDE\n\nL'archive fiscale est authentique et n'a pas été modifiée.\n");

class HostileNames : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::vector<QByteArray> written;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        tolvan::test::writeBytes(dir.filePath(QStringLiteral("cle.pem")), tolvan::test::testKey().publicPem);
    }
    // Qt's removal of the temporary folder passes over names that are not UTF-8.
    void TearDown() override
    {
        for (const QByteArray &path : written)
            ::unlink(path.constData());
    }
    void write(const QByteArray &name, const QByteArray &bytes)
    {
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
        written.push_back(path);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name.toStdString();
        ASSERT_EQ(::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
        ::close(fd);
    }
    // tolvanctl started by a shell whose `set --` line gives it its arguments as bytes.
    CliRun run(const QString &setLine) const { return Tolvanctl().inFolder(dir.path()).afterShellLine(setLine).run({}); }
};

// One file is one line whatever its name holds; a name that is not UTF-8 still names its file.
TEST_F(HostileNames, VerifyPrintsThemEscapedAndFindsTheirFiles)
{
    write("archive\nFichier SIG : faux\x1b[2K.csv", kArchive);
    write("signature-\xff.sig", tolvan::test::signatureFileText(kArchive));

    const CliRun r = run(QStringLiteral(R"sh(set -- verify "$(printf 'archive\nFichier SIG : faux\033[2K.csv')" )sh"
                                        R"sh("$(printf 'signature-\377.sig')" --key cle.pem)sh"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("Fichier CSV : archive\\nFichier SIG : faux\\x1b[2K.csv\n"
                                    "Fichier SIG : signature-\\xff.sig\n\n")
                         + kValid);
}

TEST_F(HostileNames, VerifyZipPrintsThemEscaped)
{
    const QString zip = dir.filePath(QStringLiteral("lot\nFichier : faux\x1b[1A.zip"));
    tolvan::test::writeZip(zip, {{"archive-fiscale-\x1b[2K.csv", kArchive},
                                 {"archive-fiscale-\x1b[2K.sig", tolvan::test::signatureFileText(kArchive)}});

    const CliRun r = run(QStringLiteral(R"sh(set -- verify-zip "$(printf 'lot\nFichier : faux\033[1A.zip')" --key cle.pem)sh"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out,
              QStringLiteral("Fichier : lot\\nFichier : faux\\x1b[1A.zip\n\nArchive : archive-fiscale-\\x1b[2K\n\n") + kValid);
}

// A ZIP whose own name is not UTF-8 is opened by that name's bytes: the verdict is the one its
// contents give under an ordinary name, a tampered archive included, and the name prints escaped.
TEST_F(HostileNames, VerifyZipReadsTheZipOfThatVeryName)
{
    const QByteArray tampered = "date;montant\r\n2024-01-05;31.00\r\n";
    for (const QByteArray &contents : {kArchive, tampered}) {
        SCOPED_TRACE(contents.toStdString());
        tolvan::test::writeZip(dir.filePath(QStringLiteral("lot.zip")),
                               {{"archive-fiscale-2024-01-05.csv", contents},
                                {"archive-fiscale-2024-01-05.sig", tolvan::test::signatureFileText(kArchive)}});
        const CliRun ordinary = run(QStringLiteral("set -- verify-zip lot.zip --key cle.pem"));
        const QByteArray hostile = QFile::encodeName(dir.path()) + "/lot\xff.zip";
        ASSERT_EQ(::rename(QFile::encodeName(dir.filePath(QStringLiteral("lot.zip"))).constData(), hostile.constData()), 0);
        written.push_back(hostile);

        const CliRun r = run(QStringLiteral(R"sh(set -- verify-zip "$(printf 'lot\377.zip')" --key cle.pem)sh"));
        EXPECT_EQ(r.exitCode, ordinary.exitCode) << r.err.toStdString();
        EXPECT_EQ(r.exitCode, contents == kArchive ? 0 : 1);
        EXPECT_EQ(
            r.out,
            QString(ordinary.out).replace(QStringLiteral("Fichier : lot.zip\n"), QStringLiteral("Fichier : lot\\xff.zip\n")));
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("Fichier : lot\\xff.zip\n\nArchive : archive-fiscale-2024-01-05\n")))
            << r.out.toStdString();
        ASSERT_EQ(::unlink(hostile.constData()), 0);
        written.pop_back();
    }
}

} // namespace
