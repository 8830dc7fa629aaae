/*
 * Checks majPageRetour, which writes one HTML page per instance into the shared folder retour. The
 * fixture sets the domain and makes that folder; each test makes instances, calls run() and reads
 * the pages back through page(). The instance number gives the file name and, with the domain, the
 * host in the page's link. A page that cannot be written is reported and the run goes on, while a
 * missing instance ends it with state 2.
 */
#include "TestPaths.h"
#include "services/ServiceFixture.h"

#include "BuildConfig.h"

#include <QDir>

using namespace tolvan;
using namespace tolvan::test;

namespace {

const QString kRetour = QStringLiteral("D:\\Apache24\\htdocs\\retour");

class ReturnPage : public ServiceFixture {
protected:
    void SetUp() override
    {
        // The base SetUp resets App, so the domain is set after it, in the same order as after
        // each reset in the loop further down.
        ServiceFixture::SetUp();
        App().setNomDomaine(QStringLiteral("magasin.example.org"));
        server.makeFolder(kRetour);
    }
    [[nodiscard]] QString page(const char *name) const { return hostPath(kRetour + QStringLiteral("\\") + QLatin1String(name)); }
};

// The expected page names the default logo host; a build with another host gets it there.
QByteArray expectedPage()
{
    QByteArray bytes = readFile(QStringLiteral(TOLVAN_TEST_DATA_DIR "/retour/app01adm.html"));
    bytes.replace("https://www.example.com/", QByteArray("https://") + build::kLogoHost + "/");
    return bytes;
}

TEST_F(ReturnPage, InstanceOneByteForByte)
{
    server.makeInstance(1);
    EXPECT_EQ(run(1, 1, QStringLiteral("majPageRetour")), 1);

    const QByteArray expected = expectedPage();
    // Without this check an empty expectation could match an empty page and the comparison would
    // prove nothing.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(readFile(page("app01adm.html")), expected);
    EXPECT_EQ(lines(), QStringList{QStringLiteral("majPageRetour app: 01")});
}

// The number is padded to two digits and grows beyond that: 9 gives app09, 100 gives app100. With
// an empty domain the host keeps its final dot, as in "app02adm.".
TEST_F(ReturnPage, FileNameAndLinkHostFollowTheNumber)
{
    const struct {
        std::int64_t n;
        const char *domain;
        const char *file;
        const char *link;
    } cases[] = {
        {9, "magasin.example.org", "app09adm.html", "<a href=\"https://app09adm.magasin.example.org\" "},
        {10, "magasin.example.org", "app10adm.html", "<a href=\"https://app10adm.magasin.example.org\" "},
        {100, "magasin.example.org", "app100adm.html", "<a href=\"https://app100adm.magasin.example.org\" "},
        {2, "", "app02adm.html", "<a href=\"https://app02adm.\" "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        App().reset();
        App().setNomDomaine(QString::fromUtf8(c.domain));
        server.makeInstance(c.n);
        EXPECT_EQ(run(c.n, c.n, QStringLiteral("majPageRetour")), 1);
        EXPECT_TRUE(readFile(page(c.file)).contains(c.link));
        // Takes the number out of the file name: "app09adm.html" loses "app" in front and the
        // eight characters "adm.html" behind, which leaves "09".
        EXPECT_EQ(lines(), QStringList{QStringLiteral("majPageRetour app: ") + QString::fromLatin1(c.file).mid(3).chopped(8)});
    }
}

TEST_F(ReturnPage, MissingInstanceGetsNoPage)
{
    server.makeInstance(1);
    EXPECT_EQ(run(1, 3, QStringLiteral("majPageRetour")), 2);
    EXPECT_EQ(QDir(hostPath(kRetour)).entryList(QDir::Files), QStringList{QStringLiteral("app01adm.html")});
}

TEST_F(ReturnPage, MissingFolderGivesTheErreurLineAndTheRunGoesOn)
{
    // Undoes what SetUp made. The last check shows that the worker does not make the folder again.
    QDir(hostPath(kRetour)).removeRecursively();
    server.makeInstance(1);
    server.makeInstance(2);

    EXPECT_EQ(run(1, 2, QStringLiteral("majPageRetour")), 1);

    const QStringList l = lines();
    ASSERT_EQ(l.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QString prefix = QStringLiteral("majPageRetour app: 0%1 ERREUR ").arg(i + 1);
        EXPECT_TRUE(l.at(i).startsWith(prefix)) << l.at(i).toStdString();
        EXPECT_TRUE(l.at(i).contains(QStringLiteral("app0%1adm.html").arg(i + 1))) << "the message names the file";
    }
    EXPECT_FALSE(QFileInfo::exists(hostPath(kRetour)));
}

// The old page is far longer than the new one, so a write that did not cut it off would leave a
// tail of x. The second run then replaces a page that the worker wrote itself.
TEST_F(ReturnPage, SecondRunReplacesThePage)
{
    server.makeInstance(1);
    server.writeFile(kRetour + QStringLiteral("\\app01adm.html"), QByteArray(100000, 'x'));

    run(1, 1, QStringLiteral("majPageRetour"));
    run(1, 1, QStringLiteral("majPageRetour"));

    EXPECT_EQ(readFile(page("app01adm.html")), expectedPage());
    // Hidden files are listed as well, so a temporary file left beside the page would show here.
    EXPECT_EQ(QDir(hostPath(kRetour)).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("app01adm.html")});
}

} // namespace
