// The audit command's report refused or failed by what only POSIX systems make: named pipes,
// device nodes, sockets, links, another user, a file-size limit; and the audit ended by a signal.
#include "cli/AuditCommandFixture.h"
#include "support/TreeFiles.h"

#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <iostream>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tolvan {
namespace {

using Result = test::TolvanctlRun;
using test::AuditCommand;
using test::kYearStart;

// The system's text for an error number, as the program gives it.
QString systemReason(int error) { return QString::fromStdString(std::generic_category().message(error)); }

// What stands at a path, enough to tell that it was left as it was.
struct Standing {
    bool present = false;
    mode_t mode = 0;
    ino_t inode = 0;
    dev_t device = 0;
    nlink_t names = 0;
    std::int64_t modifiedNs = 0;
    QByteArray bytes; // a regular file's content
    bool operator==(const Standing &) const = default;
};

Standing standing(const QString &path)
{
    Standing s;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s = {true, st.st_mode, st.st_ino, st.st_rdev, st.st_nlink, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, {}};
    QFile file(path);
    if (S_ISREG(st.st_mode) && file.open(QIODevice::ReadOnly))
        s.bytes = file.readAll();
    return s;
}

// Whatever stands at the report's name and is not a file of one name is refused before anything
// is audited, and left exactly as it was; nothing is written beside it either.
TEST_F(AuditCommand, ReportTargetsItDoesNotOwnAreRefusedBeforeTheRun)
{
    makeServer();
    const QDir dir(server.root() + QStringLiteral("/cibles"));
    ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
    const auto at = [&dir](const char *name) { return dir.filePath(QString::fromUtf8(name)); };
    const auto native = [](const QString &path) { return QFile::encodeName(path); };
    const QString notRegular = QStringLiteral("ce n'est pas un fichier ordinaire (tube, périphérique ou socket)");
    const QString link = QStringLiteral("c'est un lien symbolique");
    const QString permissionDenied = systemReason(EACCES);
    const std::function<void()> asNobody = [] {
        // Root writes into any folder: the run that must find one closed is made as nobody.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
    };

    const auto writeFile = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("à garder\n") == 10;
    };
    ASSERT_EQ(::mkfifo(native(at("tube")).constData(), 0600), 0);
    const bool deviceMade = ::mknod(native(at("nul")).constData(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
    const QString deviceRefusal = deviceMade ? QString() : systemReason(errno);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray sockPath = native(at("prise"));
    ASSERT_LT(static_cast<std::size_t>(sockPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, sockPath.constData(), static_cast<std::size_t>(sockPath.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_TRUE(writeFile(at("cible.html")));
    ASSERT_EQ(::symlink("cible.html", native(at("lien.html")).constData()), 0);
    ASSERT_EQ(::symlink("personne.html", native(at("pendant.html")).constData()), 0);
    ASSERT_TRUE(dir.mkdir(QStringLiteral("dossier.html")));
    ASSERT_TRUE(writeFile(at("original.html")));
    ASSERT_EQ(::link(native(at("original.html")).constData(), native(at("second.html")).constData()), 0);
    ASSERT_TRUE(dir.mkdir(QStringLiteral("ferme")));
    ASSERT_EQ(::chmod(native(at("ferme")).constData(), 0555), 0);
    // nobody reaches the closed folder through the test's own folders.
    ASSERT_EQ(::chmod(native(server.root()).constData(), 0755), 0);

    const struct {
        const char *what;
        QString target;
        QString reason;
        QStringList watched; // besides the target
        std::function<void()> inChild;
        QString skip;
    } rows[] = {
        {"named pipe", at("tube"), notRegular, {}, {}, {}},
        {"device node", at("nul"), notRegular, {}, {}, deviceRefusal},
        {"the system's /dev/null", QStringLiteral("/dev/null"), notRegular, {}, {}, {}},
        {"socket", at("prise"), notRegular, {}, {}, {}},
        {"link to a file", at("lien.html"), link, {at("cible.html")}, {}, {}},
        {"link to nothing", at("pendant.html"), link, {at("personne.html")}, {}, {}},
        {"folder", at("dossier.html"), QStringLiteral("c'est un dossier"), {}, {}, {}},
        {"file with a second name",
         at("second.html"),
         QStringLiteral("ce fichier a un autre nom (lien physique)"),
         {at("original.html")},
         {},
         {}},
        {"unwritable folder", at("ferme/rapport.html"), permissionDenied, {}, asNobody, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        if (!row.skip.isEmpty()) {
            std::cout << "[  SKIPPED ] " << row.what << " : mknod refused here (" << row.skip.toStdString() << ")\n";
            continue;
        }
        std::vector<Standing> before;
        for (const QString &path : QStringList{row.target} + row.watched)
            before.push_back(standing(path));
        const QStringList entries = dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden);

        const Result r
            = tolvanctl(kYearStart + QStringList{QStringLiteral("--all"), QStringLiteral("--report"), row.target}, row.inChild);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, QString()); // nothing audited
        EXPECT_EQ(r.err, QStringLiteral("Erreur : impossible d'écrire le rapport ") + row.target + QStringLiteral(" : ")
                             + row.reason + QStringLiteral(".\n"));
        std::vector<Standing> after;
        for (const QString &path : QStringList{row.target} + row.watched)
            after.push_back(standing(path));
        EXPECT_TRUE(after == before);
        EXPECT_EQ(dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden), entries);
    }
    ::close(sock);
}

// A report the disk does not take is said with the system's own reason, and leaves no half page:
// one the run created is removed, one that stood there is left empty.
TEST_F(AuditCommand, ReportThatCannotBeWrittenGivesTheSystemsReason)
{
    makeServer();
    const auto smallFileLimit = [] {
        const rlimit limit{1024, 1024}; // the page is several kilobytes
        ::setrlimit(RLIMIT_FSIZE, &limit);
        static_cast<void>(::signal(SIGXFSZ, SIG_IGN)); // the write then fails with EFBIG instead of ending the process
    };
    const QString tooLarge = systemReason(EFBIG);
    const QString fresh = server.root() + QStringLiteral("/nouveau.html");
    const QString old = server.root() + QStringLiteral("/ancien.html");
    QFile oldFile(old);
    ASSERT_TRUE(oldFile.open(QIODevice::WriteOnly));
    oldFile.write("<p>rapport d'hier</p>\n");
    oldFile.close();
    for (const QString &page : {fresh, old}) {
        SCOPED_TRACE(page.toStdString());
        const Result r
            = tolvanctl(kYearStart + QStringList{QStringLiteral("--all"), QStringLiteral("--report"), page}, smallFileLimit);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.endsWith(QStringLiteral("illisibles 1.\n"))); // the audit itself ran
        EXPECT_EQ(r.err, QStringLiteral("Erreur : impossible d'écrire le rapport ") + page + QStringLiteral(" : ") + tooLarge
                             + QStringLiteral(".\n"));
    }
    EXPECT_FALSE(QFileInfo::exists(fresh));
    EXPECT_EQ(QFileInfo(old).size(), 0);
}

// SIGINT in the middle of a long audit ends it in order, without waiting for the grace period
// to run out: the summary of the part done, marked as interrupted, a report it created removed,
// and 128 + 2. (A process ended by the watcher would print no summary.)
TEST_F(AuditCommand, InterruptedAuditEndsWithThePartialSummary)
{
    // 999 instances hold the same 20 MB archive (one file with many names), its signature wrong:
    // with --all each is hashed in full and reported, long enough to be interrupted.
    const QString first = archive(1, "2024-01-01");
    QDir().mkpath(QFileInfo(first).path());
    {
        QFile big(first);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(qint64(20) * 1024 * 1024));
    }
    test::writeTree(QFileInfo(first).path(), {{QFileInfo(archive(1, "2024-01-01", "sig")).fileName(), "AAAA"}});
    for (std::int64_t n = 2; n <= 999; ++n) {
        QDir().mkpath(QFileInfo(archive(n, "2024-01-01")).path());
        for (const char *ext : {"csv", "sig"})
            ASSERT_EQ(::link(QFile::encodeName(archive(1, "2024-01-01", ext)).constData(),
                             QFile::encodeName(archive(n, "2024-01-01", ext)).constData()),
                      0);
    }
    const QString report = server.root() + QStringLiteral("/rapport.html");
    const std::unique_ptr<QProcess> p
        = ctl().start({QStringLiteral("audit"), QStringLiteral("1"), QStringLiteral("999"), QStringLiteral("2024-01-01"),
                       QStringLiteral("2024-01-01"), QStringLiteral("--all"), QStringLiteral("--jobs"), QStringLiteral("1"),
                       QStringLiteral("--report"), report});
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->waitForReadyRead(120000)) << "no line before the end";
    ASSERT_EQ(::kill(static_cast<pid_t>(p->processId()), SIGINT), 0);
    ASSERT_TRUE(p->waitForFinished(120000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 128 + SIGINT);
    const QStringList out = QString::fromUtf8(p->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(out.isEmpty());
    EXPECT_TRUE(out.last().startsWith(QStringLiteral("Bilan (interrompu) : instances examinées "))) << out.last().toStdString();
    EXPECT_LT(out.size(), 999) << "the run went to its end";
    EXPECT_FALSE(QFileInfo::exists(report));
}

} // namespace
} // namespace tolvan
