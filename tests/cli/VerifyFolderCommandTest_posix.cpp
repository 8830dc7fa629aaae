// The verify-folder command over what only POSIX systems put in a folder: a named pipe in place
// of an archive, names that are not UTF-8 or hold a line end or a terminal escape.
#include "cli/VerifyFolderFixture.h"
#include "support/JsonDocs.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using FolderRun = tolvan::test::TolvanctlRun;
using tolvan::test::VerifyFolder;

// One line per archive in name order, whatever became of it, then the counts.
TEST_F(VerifyFolder, ReportsEveryArchiveAndSignature)
{
    day("2024-03-01", "jour 1\r\n", "jour 1\r\n");
    day("2024-03-02", "jour 2 modifié\r\n", "jour 2\r\n");
    tolvan::test::writeBytes(file(QStringLiteral("archive-fiscale-2024-03-03.csv")), "jour 3\r\n");
    tolvan::test::writeBytes(file(QStringLiteral("archive-fiscale-2024-03-04.sig")), tolvan::test::signatureFileText("jour 4"));
    day("2024-03-05", "jour 5\r\n", "jour 5\r\n");
    const QString pipe = file(QStringLiteral("archive-fiscale-2024-03-05.csv"));
    ASSERT_TRUE(QFile::remove(pipe));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0); // read never: it would wait for a writer
    tolvan::test::writeBytes(file(QStringLiteral("notes.txt")), "ignoré");

    const FolderRun text = run();
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_EQ(text.out, QStringLiteral("archive-fiscale-2024-03-01.csv : valide\n"
                                       "archive-fiscale-2024-03-02.csv : INVALIDE (archive modifiée après sa signature)\n"
                                       "archive-fiscale-2024-03-03.csv : signature absente\n"
                                       "archive-fiscale-2024-03-04.sig : archive absente\n"
                                       "archive-fiscale-2024-03-05.csv : erreur : impossible de lire ")
                            + pipe
                            + QStringLiteral(" : ce n'est pas un fichier ordinaire (tube, périphérique ou socket)\n"
                                             "Résumé : 4 archives, 1 valide, 1 invalide, 1 signature absente, 1 erreur, "
                                             "1 signature sans archive.\n"));

    const FolderRun json = run({QStringLiteral("--format"), QStringLiteral("json")});
    EXPECT_EQ(json.exitCode, 1);
    const QJsonObject doc = QJsonDocument::fromJson(json.out.toUtf8()).object();
    const QJsonArray results = doc.value(QStringLiteral("results")).toArray();
    ASSERT_EQ(results.size(), 5);
    const char *verdicts[] = {"valid", "invalid", "error", "error", "error"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(results.at(i).toObject().value(QStringLiteral("verdict")).toString(), QLatin1String(verdicts[i])) << i;
    EXPECT_EQ(results.at(1).toObject().value(QStringLiteral("cause")).toString(), QStringLiteral("archive-modified"));
    const QString signaturePath = results.at(3).toObject().value(QStringLiteral("signature")).toString();
    EXPECT_TRUE(QFileInfo(signaturePath).isAbsolute()
                && signaturePath.endsWith(QStringLiteral("/archive-fiscale-2024-03-04.sig")))
        << signaturePath.toStdString();
    EXPECT_EQ(doc.value(QStringLiteral("format")).toInt(), 1);
    EXPECT_EQ(
        tolvan::test::undocumentedJsonNames(doc, {QStringLiteral("## verify-folder"), QStringLiteral("## verify, verify-zip")}),
        QStringList());
    EXPECT_EQ(results.at(2).toObject().value(QStringLiteral("line")).toString(),
              QStringLiteral("archive-fiscale-2024-03-03.csv : signature absente"));
    const QJsonObject summary = doc.value(QStringLiteral("summary")).toObject();
    EXPECT_EQ(summary.value(QStringLiteral("archives")).toInt(), 4);
    EXPECT_EQ(summary.value(QStringLiteral("valid")).toInt(), 1);
    EXPECT_EQ(summary.value(QStringLiteral("orphanSignatures")).toInt(), 1);
}

// Names are taken as the bytes they are and printed escaped: an archive whose name is not UTF-8
// is examined (a tampered one counts), and no name can hide from the terminal or forge a line.
TEST_F(VerifyFolder, NamesCanNeitherHideNorForge)
{
    const QByteArray folder = QFile::encodeName(dir.filePath(QStringLiteral("exports"))) + '/';
    // Qt's own removal of the temporary folder passes over names that are not UTF-8.
    struct Written {
        std::vector<QByteArray> paths;
        ~Written()
        {
            for (const QByteArray &path : paths)
                ::unlink(path.constData());
        }
    } written;
    const auto write = [&folder, &written](const QByteArray &name, const QByteArray &bytes) {
        written.paths.push_back(folder + name);
        const int fd = ::open((folder + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name.toStdString();
        ASSERT_EQ(::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
        ::close(fd);
    };
    const auto pair = [&write](const QByteArray &base, const QByteArray &csv, const QByteArray &signedBytes) {
        write(base + ".csv", csv);
        write(base + ".sig", tolvan::test::signatureFileText(signedBytes));
    };
    pair("archive-fiscale-2024-03-01", "jour 1\r\n", "jour 1\r\n");
    pair("archive-fiscale-2024-03-0\xff", "jour 2 modifié\r\n", "jour 2\r\n");             // not UTF-8, altered
    pair("archive-fiscale-\xe9t\xe9", "été\r\n", "été\r\n");                               // Latin-1, intact
    write("archive-fiscale-2024-03-02.csv : valide\narchive-fiscale-2024-03-09.csv", "x"); // forges a line
    pair("archive-fiscale-\x1b[2K\x1b[1A2024-03-03", "jour 3\r\n", "jour 3\r\n");          // erases a line

    const FolderRun text = run();
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_EQ(text.out, QStringLiteral("archive-fiscale-\\x1b[2K\\x1b[1A2024-03-03.csv : valide\n"
                                       "archive-fiscale-2024-03-01.csv : valide\n"
                                       "archive-fiscale-2024-03-02.csv : valide\\narchive-fiscale-2024-03-09.csv : "
                                       "signature absente\n"
                                       "archive-fiscale-2024-03-0\\xff.csv : INVALIDE (archive modifiée après sa signature)\n"
                                       "archive-fiscale-\\xe9t\\xe9.csv : valide\n"
                                       "Résumé : 5 archives, 3 valides, 1 invalide, 1 signature absente, 0 erreur, "
                                       "0 signature sans archive.\n"));

    // JSON keeps the names as strings (U+FFFD for a byte that is not UTF-8) with their exact bytes
    // beside them where the string cannot hold them; its lines are those of the text.
    const FolderRun json = run({QStringLiteral("--format"), QStringLiteral("json")});
    EXPECT_EQ(json.exitCode, 1);
    const QJsonArray results = QJsonDocument::fromJson(json.out.toUtf8()).object().value(QStringLiteral("results")).toArray();
    ASSERT_EQ(results.size(), 5);
    const QStringList lines = text.out.split(QLatin1Char('\n'));
    const struct {
        const char *archive;
        const char *archiveBytes;
    } names[] = {
        {"archive-fiscale-\x1b[2K\x1b[1A2024-03-03.csv", nullptr},
        {"archive-fiscale-2024-03-01.csv", nullptr},
        {"archive-fiscale-2024-03-02.csv : valide\narchive-fiscale-2024-03-09.csv", nullptr},
        {"archive-fiscale-2024-03-0\xEF\xBF\xBD.csv", "archive-fiscale-2024-03-0\xff.csv"},
        {"archive-fiscale-\xEF\xBF\xBDt\xEF\xBF\xBD.csv", "archive-fiscale-\xe9t\xe9.csv"},
    };
    for (int i = 0; i < 5; ++i) {
        const QJsonObject r = results.at(i).toObject();
        const QString archive = r.value(QStringLiteral("archive")).toString();
        EXPECT_TRUE(QFileInfo(archive).isAbsolute()) << i;
        EXPECT_EQ(archive.mid(archive.lastIndexOf(QStringLiteral("/exports/")) + 9), QString::fromUtf8(names[i].archive)) << i;
        EXPECT_EQ(r.value(QStringLiteral("archiveNameBytes")).toString(),
                  names[i].archiveBytes ? QString::fromLatin1(QByteArray(names[i].archiveBytes).toHex()) : QString())
            << i;
        EXPECT_EQ(r.value(QStringLiteral("line")).toString(), lines.at(i)) << i;
    }
    EXPECT_EQ(results.at(3).toObject().value(QStringLiteral("verdict")).toString(), QStringLiteral("invalid"));
    EXPECT_EQ(results.at(3).toObject().value(QStringLiteral("signatureNameBytes")).toString(),
              QString::fromLatin1(QByteArray("archive-fiscale-2024-03-0\xff.sig").toHex()));
}

// A folder whose own name is not UTF-8 is found by that name's bytes and checked as it would be
// under an ordinary name, its neighbours included (a signature of another archive of it is told
// as such); once it is gone, it is said absent with its name escaped.
TEST_F(VerifyFolder, FolderWhoseNameIsNotUtf8)
{
    day("2024-03-01", "jour 1\r\n", "jour 1\r\n");
    tolvan::test::writeBytes(file(QStringLiteral("archive-fiscale-2024-03-02.csv")), "jour 2\r\n");
    tolvan::test::writeBytes(file(QStringLiteral("archive-fiscale-2024-03-02.sig")),
                             tolvan::test::signatureFileText("jour 1\r\n"));
    const QString expected
        = QStringLiteral("archive-fiscale-2024-03-01.csv : valide\n"
                         "archive-fiscale-2024-03-02.csv : INVALIDE (signature de archive-fiscale-2024-03-01.csv)\n"
                         "Résumé : 2 archives, 1 valide, 1 invalide, 0 signature absente, 0 erreur, "
                         "0 signature sans archive.\n");
    EXPECT_EQ(run().out, expected);

    const QByteArray ordinary = QFile::encodeName(dir.filePath(QStringLiteral("exports")));
    const QByteArray hostile = QFile::encodeName(dir.path()) + "/expo\xffrts";
    ASSERT_EQ(::rename(ordinary.constData(), hostile.constData()), 0);
    const auto hostileRun = [this] {
        return tolvan::test::Tolvanctl()
            .inFolder(dir.path())
            .afterShellLine(QStringLiteral(R"sh(set -- verify-folder "$(printf 'expo\377rts')" --key test.pem)sh"))
            .run({});
    };
    const FolderRun found = hostileRun();
    // Qt's removal of the temporary folder passes over the name: it goes back to an ordinary one.
    ASSERT_EQ(::rename(hostile.constData(), ordinary.constData()), 0);
    EXPECT_EQ(found.exitCode, 1) << found.err.toStdString();
    EXPECT_EQ(found.out, expected);

    const FolderRun absent = hostileRun();
    EXPECT_EQ(absent.exitCode, 2);
    EXPECT_EQ(absent.out, QStringLiteral("Erreur : le dossier ") + dir.path() + QStringLiteral("/expo\\xffrts n'existe pas.\n"));
}

} // namespace
