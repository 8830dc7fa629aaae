#include "audit/AuditReport.h"

#include "TestPaths.h"
#include "audit/KeyFingerprint.h"
#include "instance/InstanceLayout.h"
#include "support/QtPrinters.h"
#include "support/TempServer.h"
#include "support/TestKeys.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace tolvan::audit {
namespace {

const QDate kFirst(2024, 1, 1);
const QDate kLast(2024, 3, 31);

// Findings of a run as the audit hands them over, made up: for each instance, the statuses of
// some days (the others valid), or the instance's own finding.
struct Made {
    std::vector<Finding> findings;
    Summary summary;
    std::map<std::int64_t, std::map<QString, std::set<QDate>>> faults; // instance -> status label -> days
};

Made makeRun(std::int64_t first, std::int64_t last, const std::function<Status(std::int64_t, const QDate &)> &statusOf,
             const std::set<std::int64_t> &noFolder = {}, const QDate &lastDay = kLast)
{
    static const std::map<Status, QString> labels{{Status::ArchiveMissing, QStringLiteral("archive absente")},
                                                  {Status::SignatureMissing, QStringLiteral("signature absente")},
                                                  {Status::Invalid, QStringLiteral("signature invalide")},
                                                  {Status::Unreadable, QStringLiteral("fichier illisible")},
                                                  {Status::FolderMissing, QStringLiteral("dossier absent")}};
    Made m;
    for (std::int64_t n = first; n <= last; ++n) {
        const QString code = QStringLiteral("c%1").arg(n, 4, 10, QLatin1Char('0'));
        ++m.summary.instances;
        if (noFolder.count(n)) {
            m.findings.push_back(
                {n, code, {}, Status::FolderMissing, {}, {}, code + QStringLiteral(" : dossier des archives absent")});
            ++m.summary.instancesWithFault;
            continue;
        }
        bool faulty = false;
        for (QDate d = kFirst; d <= lastDay; d = d.addDays(1)) {
            const Status s = statusOf(n, d);
            m.findings.push_back({n, code, d.toString(Qt::ISODate), s, QStringLiteral("a.csv"), QStringLiteral("a.sig"),
                                  QStringLiteral("App%1: …").arg(n)});
            ++m.summary.days;
            if (s != Status::Valid) {
                faulty = true;
                m.faults[n][labels.at(s)].insert(d);
            }
        }
        m.summary.instancesWithFault += faulty ? 1 : 0;
    }
    return m;
}

QByteArray reportOf(const Made &m, std::int64_t first, std::int64_t last, const QDate &lastDay = kLast,
                    const QStringList &commandLine = {})
{
    AuditReport report(AuditOptions{first, last, kFirst.toString(Qt::ISODate), lastDay.toString(Qt::ISODate), true, 1, {}},
                       RunInfo{QDateTime(QDate(2025, 1, 6), QTime(9, 30)), QStringLiteral("serveur<1>"),
                               QStringLiteral("SHA256:abc"), QStringLiteral("1.4.0"), commandLine});
    for (const Finding &f : m.findings)
        report.add(f);
    return report.html(m.summary);
}

// "archive absente, 2 jours : janv. 2024 : 15 ; mars 2024 : 3–5" back into its label and days.
std::pair<QString, std::set<QDate>> readFaultLine(const QString &text)
{
    static const QStringList months{QStringLiteral("janv."), QStringLiteral("févr."), QStringLiteral("mars"),
                                    QStringLiteral("avr."),  QStringLiteral("mai"),   QStringLiteral("juin"),
                                    QStringLiteral("juil."), QStringLiteral("août"),  QStringLiteral("sept."),
                                    QStringLiteral("oct."),  QStringLiteral("nov."),  QStringLiteral("déc.")};
    const qsizetype colon = text.indexOf(QStringLiteral(" : "));
    std::set<QDate> days;
    for (const QString &group : text.mid(colon + 3).split(QStringLiteral(" ; "))) {
        const QStringList parts = group.split(QStringLiteral(" : "));
        const QStringList monthYear = parts.at(0).split(QLatin1Char(' '));
        const int month = static_cast<int>(months.indexOf(monthYear.at(0))) + 1;
        const int year = monthYear.at(1).toInt();
        for (const QString &run : parts.at(1).split(QStringLiteral(", "))) {
            const QStringList ends = run.split(QStringLiteral("–"));
            for (int d = ends.at(0).toInt(); d <= ends.constLast().toInt(); ++d)
                days.insert(QDate(year, month, d));
        }
    }
    return {text.left(text.indexOf(QStringLiteral(", "))), days};
}

// The text of the element just started, without that of its status keys (its `span`s); the
// target of a link in it goes to `link`.
QString textWithoutKeys(QXmlStreamReader &xml, QString *link = nullptr)
{
    QString text;
    int depth = 1;
    int inKey = 0;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            inKey += xml.name() == u"span" ? 1 : 0;
            if (xml.name() == u"a" && link != nullptr)
                *link = xml.attributes().value(QLatin1String("href")).toString();
        } else if (xml.isEndElement()) {
            --depth;
            inKey -= xml.name() == u"span" ? 1 : 0;
        } else if (xml.isCharacters() && inKey == 0) {
            text += xml.text();
        }
    }
    return text;
}

// A row of the faulty instances' table: its link, and each cell's text under its column's heading.
struct TableRow {
    QString link;
    std::map<QString, QString> cells;
};

struct Page {
    QString error;
    std::map<std::int64_t, int> calendars; // instance -> calendars in its section
    std::map<std::int64_t, std::map<QString, std::set<QDate>>> faults;
    std::map<std::int64_t, QStringList> ownLines;
    QStringList dayTitles;
    QStringList outsideReferences;
    std::set<QString> patterns;                        // ids of the squares' patterns
    std::map<std::int64_t, std::set<QString>> strokes; // instance -> patterns its calendar draws with
    QString cleanLine;
    bool script = false;
    std::map<QString, int> ids; // id -> elements that carry it
    QStringList links;          // every href of a link
    std::vector<TableRow> table;
    QStringList meta; // the lines under the title
};

// Reads the page as XML and gathers what the checks need.
Page readPage(const QByteArray &html)
{
    Page page;
    QXmlStreamReader xml(html);
    std::int64_t section = 0;
    bool inGrid = false;
    while (!xml.atEnd()) {
        if (!xml.readNext() || !xml.isStartElement())
            continue;
        const auto name = xml.name();
        const auto attrs = xml.attributes();
        for (const auto &a : attrs) {
            const auto value = a.value();
            if ((a.name() == u"href" || a.name() == u"src") && !value.startsWith(u'#'))
                page.outsideReferences.append(value.toString());
            if (value.contains(u"url(") && !value.contains(u"url(#"))
                page.outsideReferences.append(value.toString());
        }
        if (const auto id = attrs.value(QLatin1String("id")); !id.isEmpty())
            ++page.ids[id.toString()];
        if (name == u"a")
            page.links.append(attrs.value(QLatin1String("href")).toString());
        if (name == u"script")
            page.script = true;
        else if (name == u"table" && attrs.value(QLatin1String("class")) == u"sommaire") {
            // Its headings, then its rows, up to its end.
            QStringList headings;
            while (!(xml.readNext() == QXmlStreamReader::EndElement && xml.name() == u"table") && !xml.atEnd()) {
                if (xml.isStartElement() && xml.name() == u"th")
                    headings.append(textWithoutKeys(xml));
                else if (xml.isStartElement() && xml.name() == u"tr" && !headings.isEmpty())
                    page.table.emplace_back();
                else if (xml.isStartElement() && xml.name() == u"td") {
                    TableRow &row = page.table.back();
                    const QString heading = headings.value(static_cast<qsizetype>(row.cells.size()));
                    QString link;
                    row.cells[heading] = textWithoutKeys(xml, &link);
                    if (!link.isEmpty()) {
                        row.link = link;
                        page.links.append(link);
                    }
                }
            }
        } else if (name == u"p" && attrs.value(QLatin1String("class")) == u"meta")
            page.meta.append(xml.readElementText(QXmlStreamReader::IncludeChildElements));
        else if (name == u"section" && attrs.value(QLatin1String("class")) == u"instance")
            section = attrs.value(QLatin1String("id")).mid(1).toLongLong();
        else if (name == u"svg" && attrs.value(QLatin1String("class")) == u"cal")
            ++page.calendars[section];
        else if (name == u"pattern")
            page.patterns.insert(attrs.value(QLatin1String("id")).toString());
        else if (name == u"path" && section != 0)
            page.strokes[section].insert(attrs.value(QLatin1String("stroke")).toString());
        else if (name == u"g" && attrs.value(QLatin1String("id")) == u"grille")
            inGrid = true;
        else if (name == u"title" && inGrid)
            page.dayTitles.append(xml.readElementText());
        else if (name == u"li" && section != 0) {
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements).mid(1).trimmed();
            if (text.contains(QStringLiteral(" jour")))
                page.faults[section].insert(readFaultLine(text));
            else
                page.ownLines[section].append(text);
        } else if (name == u"p" && attrs.value(QLatin1String("class")) == u"ok")
            page.cleanLine = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else if (name == u"h1" || name == u"body")
            inGrid = false;
    }
    if (xml.hasError())
        page.error = xml.errorString() + QStringLiteral(" at line ") + QString::number(xml.lineNumber());
    return page;
}

TEST(AuditReportTest, OneCalendarPerFaultyInstanceAndEveryFaultListed)
{
    // Instance 2 has a fault of each kind of day, 3 has no folder, 5 a run of days; 1 and 4 are clean.
    const Made m = makeRun(1, 5,
                           [](std::int64_t n, const QDate &d) {
                               if (n == 2 && d == QDate(2024, 1, 15))
                                   return Status::ArchiveMissing;
                               if (n == 2 && d == QDate(2024, 2, 29))
                                   return Status::SignatureMissing;
                               if (n == 2 && (d == QDate(2024, 3, 5) || d == QDate(2024, 1, 16)))
                                   return Status::Invalid;
                               if (n == 2 && d == QDate(2024, 3, 20))
                                   return Status::Unreadable;
                               if (n == 2 && d == QDate(2024, 3, 21))
                                   return Status::FolderMissing;
                               if (n == 5 && d >= QDate(2024, 1, 30) && d <= QDate(2024, 2, 3))
                                   return Status::ArchiveMissing;
                               return Status::Valid;
                           },
                           {3});
    const QByteArray html = reportOf(m, 1, 5);
    const Page page = readPage(html);
    ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();
    EXPECT_FALSE(page.script);
    EXPECT_TRUE(page.outsideReferences.isEmpty()) << page.outsideReferences.join(QLatin1Char(' ')).toStdString();

    EXPECT_EQ(page.calendars, (std::map<std::int64_t, int>{{2, 1}, {3, 1}, {5, 1}}));
    // Each calendar draws its days with the patterns of their statuses, every one of them defined.
    for (const char *id : {"m-valid", "m-invalid", "m-archive_missing", "m-signature_missing", "m-folder_missing", "m-unreadable",
                           "m-invalid_date", "m-not_examined"})
        EXPECT_EQ(page.patterns.count(QString::fromLatin1(id)), 1U) << id;
    const auto urls = [](std::initializer_list<const char *> ids) {
        std::set<QString> out;
        for (const char *id : ids)
            out.insert(QStringLiteral("url(#m-%1)").arg(QLatin1String(id)));
        return out;
    };
    EXPECT_EQ(page.strokes.at(2),
              urls({"valid", "archive_missing", "signature_missing", "invalid", "unreadable", "folder_missing"}));
    EXPECT_EQ(page.strokes.at(3), urls({"folder_missing"}));
    EXPECT_EQ(page.strokes.at(5), urls({"valid", "archive_missing"}));
    EXPECT_EQ(page.faults.at(2), m.faults.at(2));
    EXPECT_EQ(page.faults.at(5), m.faults.at(5));
    EXPECT_EQ(page.ownLines.at(3), QStringList{QStringLiteral("c0003 : dossier des archives absent")});
    EXPECT_EQ(page.faults.count(3), 0U); // its days are not listed again one by one
    EXPECT_EQ(page.cleanLine, QStringLiteral("Instances sans défaut (2) : 1, 4"));

    // The shared grid gives every square of the period its date.
    ASSERT_EQ(page.dayTitles.size(), 91);
    EXPECT_EQ(page.dayTitles.front(), QStringLiteral("lun. 01/01/2024"));
    EXPECT_EQ(page.dayTitles.back(), QStringLiteral("dim. 31/03/2024"));

    // The head: the range, the run, the key; texts are escaped.
    EXPECT_TRUE(html.contains("Audit des archives fiscales, instances 1 à 5, du 01/01/2024 au 31/03/2024"));
    EXPECT_TRUE(html.contains("Exécuté le 06/01/2025 à 09:30:00 sur serveur&lt;1&gt;"));
    EXPECT_TRUE(html.contains("SHA256:abc"));
}

// 800 instances over three days, one in seven faulty and one in fifty without folder: the table
// at the top lists every faulty instance in order, with its first and last faulty day and its days
// of each kind, and its link leads to the instance's section.
TEST(AuditReportTest, FaultTableListsEveryFaultyInstanceWithAWorkingLink)
{
    const QDate lastDay = kFirst.addDays(2);
    std::set<std::int64_t> noFolder;
    for (std::int64_t n = 50; n <= 800; n += 50)
        noFolder.insert(n);
    const Made m = makeRun(
        1, 800,
        [](std::int64_t n, const QDate &d) {
            if (n % 7 != 3)
                return Status::Valid;
            switch ((n / 7 + kFirst.daysTo(d)) % 4) {
            case 0:
                return Status::ArchiveMissing;
            case 1:
                return n % 2 == 0 ? Status::Invalid : Status::Valid;
            case 2:
                return Status::SignatureMissing;
            default:
                return n % 3 == 0 ? Status::Unreadable : Status::Valid;
            }
        },
        noFolder, lastDay);
    const Page page = readPage(reportOf(m, 1, 800, lastDay));
    ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();

    const QString instance = QStringLiteral("Instance");
    const QString firstDay = QStringLiteral("Premier jour en défaut");
    const QString lastFaultyDay = QStringLiteral("Dernier jour en défaut");
    const QStringList kinds{QStringLiteral("archive absente"), QStringLiteral("signature absente"),
                            QStringLiteral("signature invalide"), QStringLiteral("fichier illisible"),
                            QStringLiteral("dossier absent")};
    std::vector<TableRow> expected;
    for (std::int64_t n = 1; n <= 800; ++n) {
        std::map<QString, std::set<QDate>> faults;
        if (noFolder.count(n))
            for (QDate d = kFirst; d <= lastDay; d = d.addDays(1))
                faults[QStringLiteral("dossier absent")].insert(d);
        else if (m.faults.count(n))
            faults = m.faults.at(n);
        else
            continue;
        TableRow row{QStringLiteral("#c%1").arg(n, 4, 10, QLatin1Char('0')), {{instance, QString::number(n)}}};
        QDate first = lastDay;
        QDate last = kFirst;
        for (const QString &kind : kinds) {
            const auto days = faults.find(kind);
            row.cells[kind] = days == faults.end() ? QString() : QString::number(days->second.size());
            if (days != faults.end()) {
                first = std::min(first, *days->second.begin());
                last = std::max(last, *days->second.rbegin());
            }
        }
        row.cells[firstDay] = first.toString(QStringLiteral("dd/MM/yyyy"));
        row.cells[lastFaultyDay] = last.toString(QStringLiteral("dd/MM/yyyy"));
        expected.push_back(row);
    }
    ASSERT_EQ(page.table.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].link.toStdString());
        EXPECT_EQ(page.table[i].link, expected[i].link);
        EXPECT_EQ(page.table[i].cells, expected[i].cells);
    }
    // Every link has one element to lead to, the section of the instance it names; no id is used twice.
    ASSERT_EQ(page.links.size(), expected.size());
    for (const QString &link : page.links) {
        ASSERT_TRUE(link.startsWith(QLatin1Char('#'))) << link.toStdString();
        EXPECT_EQ(page.ids.count(link.mid(1)), 1U) << link.toStdString();
        EXPECT_EQ(page.calendars.count(link.mid(2).toLongLong()), 1U) << link.toStdString();
    }
    for (const auto &[id, elements] : page.ids)
        EXPECT_EQ(elements, 1) << id.toStdString();
    EXPECT_EQ(page.calendars.size(), expected.size());
}

// Under the title: the program's version and the command line, each argument escaped and quoted
// as needed, so that no argument can add markup to the page or pass for several.
TEST(AuditReportTest, HeadNamesTheVersionAndTheCommandLineEscaped)
{
    const Made m = makeRun(
        1, 1, [](std::int64_t, const QDate &) { return Status::Valid; }, {}, kFirst);
    const struct {
        std::vector<const char *> args;
        const char *shown;
    } rows[] = {
        {{"tolvanctl", "audit", "1", "800", "2024-01-01", "2024-12-31", "--all", "--report", "rapports/été.html"},
         "tolvanctl audit 1 800 2024-01-01 2024-12-31 --all --report rapports/été.html"},
        {{"tolvanctl", "audit", "</code><script>alert(1)</script>"}, "tolvanctl audit \"</code><script>alert(1)</script>\""},
        {{"tolvanctl", "--report", "a \"b\" 'c' & d.html"}, "tolvanctl --report \"a \\\"b\\\" 'c' & d.html\""},
        {{"tolvanctl", "", "x\ny\x1b", "<b>"}, "tolvanctl \"\" x\\ny\\x1b \"<b>\""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.shown);
        QStringList args;
        for (const char *arg : row.args)
            args.append(QString::fromUtf8(arg));
        const QByteArray html = reportOf(m, 1, 1, kFirst, args);
        const Page page = readPage(html);
        ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();
        EXPECT_FALSE(page.script);
        EXPECT_FALSE(html.contains("<script")) << html.toStdString();
        EXPECT_TRUE(page.meta.contains(QStringLiteral("Version : 1.4.0 · commande : ") + QString::fromUtf8(row.shown)))
            << page.meta.join(QLatin1Char('\n')).toStdString();
    }
    // A run without a command line of its own names the version alone.
    EXPECT_TRUE(readPage(reportOf(m, 1, 1, kFirst)).meta.contains(QStringLiteral("Version : 1.4.0")));
}

// A run that stopped at its first fault says so, and names the instances it never came to.
TEST(AuditReportTest, StoppedRunNamesTheInstancesNotExamined)
{
    Made m = makeRun(
        1, 2, [](std::int64_t n, const QDate &d) { return n == 2 && d == QDate(2024, 2, 1) ? Status::Invalid : Status::Valid; });
    m.summary.stoppedAtFault = true;
    const struct {
        std::int64_t last;
        const char *notExamined; // empty: no such line
    } cases[] = {{2, ""}, {3, "Instances non examinées (1) : 3"}, {5, "Instances non examinées (3) : 3–5"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.last);
        const QByteArray html = reportOf(m, 1, c.last);
        const Page page = readPage(html);
        ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();
        EXPECT_TRUE(html.contains("<p class=\"arret\">Audit arrêté au premier défaut"));
        EXPECT_TRUE(html.contains("<b>Instances sans défaut (1) :</b> 1</p>"));
        EXPECT_EQ(page.cleanLine,
                  *c.notExamined ? QString::fromUtf8(c.notExamined) : QStringLiteral("Instances sans défaut (1) : 1"));
    }
    // A run that went to its end says nothing of the kind.
    m.summary.stoppedAtFault = false;
    EXPECT_FALSE(reportOf(m, 1, 2).contains("class=\"arret\""));
}

TEST(AuditReportTest, StaysSmallWhenEveryInstanceIsFaultyEveryDay)
{
    const std::vector<Status> kinds{Status::ArchiveMissing, Status::SignatureMissing, Status::Invalid, Status::Unreadable,
                                    Status::FolderMissing};
    const struct {
        const char *name;
        std::function<Status(std::int64_t, const QDate &)> statusOf;
    } cases[] = {
        {"every archive missing", [](std::int64_t, const QDate &) { return Status::ArchiveMissing; }},
        {"a kind a week", [&kinds](std::int64_t n, const QDate &d) { return kinds.at((d.dayOfYear() / 7 + n) % kinds.size()); }},
        {"a kind a day", [&kinds](std::int64_t n, const QDate &d) { return kinds.at((d.dayOfYear() + n) % kinds.size()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Made m;
        // 800 instances over a leap year: 292,800 faulty days.
        AuditReport report(AuditOptions{1, 800, QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31"), true, 1, {}},
                           RunInfo{});
        Summary summary;
        for (std::int64_t n = 1; n <= 800; ++n) {
            const QString code = QStringLiteral("c%1").arg(n, 4, 10, QLatin1Char('0'));
            for (QDate d(2024, 1, 1); d.year() == 2024; d = d.addDays(1))
                report.add({n, code, d.toString(Qt::ISODate), c.statusOf(n, d), {}, {}, {}});
        }
        summary.instances = summary.instancesWithFault = 800;
        const QByteArray html = report.html(summary);
        EXPECT_LT(html.size(), 5 * 1000 * 1000);
        const Page page = readPage(html);
        EXPECT_TRUE(page.error.isEmpty()) << page.error.toStdString();
        EXPECT_EQ(page.calendars.size(), 800U);
    }
}

// Two small runs, page for page: each writer of the report (head, totals, legend, grid,
// calendars, faults, the closing lines) shows in them. The pages under tests/data/audit are the
// reference; a change to any byte of a report must change them knowingly.
TEST(AuditReportTest, SmallRunsGiveTheReferencePages)
{
    const RunInfo run{QDateTime(QDate(2025, 1, 6), QTime(9, 30, 5)), QStringLiteral("serveur<1>&co"),
                      QStringLiteral("SHA256:abc"), QStringLiteral("1.4.0"),
                      QStringList{QStringLiteral("tolvanctl"), QStringLiteral("audit"), QStringLiteral("1-6"),
                                  QStringLiteral("2024-02-27"), QStringLiteral("2024-03-02"), QStringLiteral("--report"),
                                  QStringLiteral("rapport <1>.html")}};
    const auto day = [](std::int64_t n, const char *date, Status s) {
        const QString code = QStringLiteral("c%1").arg(n, 4, 10, QLatin1Char('0'));
        return Finding{n,
                       code,
                       QString::fromLatin1(date),
                       s,
                       QStringLiteral("a.csv"),
                       QStringLiteral("a.sig"),
                       QStringLiteral("App%1: <%2> & co").arg(n).arg(QLatin1String(date))};
    };
    const auto own = [](std::int64_t n, Status s, const QString &line) {
        return Finding{n, QStringLiteral("c%1").arg(n, 4, 10, QLatin1Char('0')), {}, s, {}, {}, line};
    };

    // Instances 1 to 6 over five days across a month end, stopped at instance 4's fault: 1 clean;
    // 2 a run of missing archives, an invalid signature and an unreadable file; 3 without folder;
    // 4 its folder gone on the first day, a signature missing, its last day not examined.
    std::vector<Finding> stopped{day(1, "2024-02-27", Status::Valid),
                                 day(1, "2024-02-28", Status::Valid),
                                 day(1, "2024-02-29", Status::Valid),
                                 day(1, "2024-03-01", Status::Valid),
                                 day(1, "2024-03-02", Status::Valid),
                                 day(2, "2024-02-27", Status::Valid),
                                 day(2, "2024-02-28", Status::ArchiveMissing),
                                 day(2, "2024-02-29", Status::ArchiveMissing),
                                 day(2, "2024-03-01", Status::Invalid),
                                 day(2, "2024-03-02", Status::Unreadable),
                                 own(3, Status::FolderMissing, QStringLiteral("c0003 : dossier des archives absent")),
                                 day(4, "2024-02-27", Status::FolderMissing),
                                 day(4, "2024-02-28", Status::Valid),
                                 day(4, "2024-02-29", Status::Valid),
                                 day(4, "2024-03-01", Status::SignatureMissing)};
    Summary stoppedSummary;
    stoppedSummary.instances = 4;
    stoppedSummary.instancesWithFault = 3;
    stoppedSummary.days = 14;
    stoppedSummary.byStatus = {8, 1, 2, 1, 2, 1, 0};
    stoppedSummary.stoppedAtFault = true;

    // One instance over a period whose first day is no date.
    const std::vector<Finding> badDay{own(7, Status::InvalidDate, QStringLiteral("App7: Date invalide : 2024-02-30"))};
    Summary badDaySummary;
    badDaySummary.instances = 1;
    badDaySummary.instancesWithFault = 1;
    badDaySummary.byStatus.at(static_cast<std::size_t>(Status::InvalidDate)) = 1;

    const struct {
        const char *page;
        AuditOptions options;
        const std::vector<Finding> &findings;
        const Summary &summary;
    } cases[] = {
        {"stopped.html",
         {1, 6, QStringLiteral("2024-02-27"), QStringLiteral("2024-03-02"), false, 1, {}},
         stopped,
         stoppedSummary},
        {"bad-day.html", {7, 7, QStringLiteral("2024-02-30"), QStringLiteral("2024-03-31"), false, 1, {}}, badDay, badDaySummary},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        AuditReport report(c.options, run);
        for (const Finding &f : c.findings)
            report.add(f);
        const QByteArray html = report.html(c.summary);
        QByteArray expected = test::readFile(QStringLiteral(TOLVAN_TEST_DATA_DIR "/audit/") + QLatin1String(c.page));
        ASSERT_FALSE(expected.isEmpty());
        // The archive folders are where this host puts them.
        for (const char *code : {"c0002", "c0003", "c0004", "c0007"})
            expected.replace("{dossier " + QByteArray(code) + '}',
                             layout::archivesFolder(QLatin1String(code)).nativePath().toHtmlEscaped().toUtf8());
        // The first difference, with some context, rather than two whole pages.
        qsizetype at = 0;
        while (at < html.size() && at < expected.size() && html.at(at) == expected.at(at))
            ++at;
        EXPECT_EQ(html.mid(std::max<qsizetype>(0, at - 60), 160), expected.mid(std::max<qsizetype>(0, at - 60), 160))
            << "first difference at byte " << at;
        EXPECT_EQ(html.size(), expected.size());
    }
}

// A day typed for the audit reaches the page's title: what would break the page as XML, or hide
// or imitate text, is shown escaped, as the audit's own line shows it.
TEST(AuditReportTest, TypedDayInTheTitleIsEscaped)
{
    const struct {
        const char *typed;
        const char *shown;
    } rows[] = {
        {"\x1b[2J2024-01-01\x01", "« \\x1b[2J2024-01-01\\x01 »"},
        {"2024-01-01\nfin", "« 2024-01-01\\nfin »"},
        {"<b>&amp;", "« &lt;b&gt;&amp;amp; »"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        const QString typed = QString::fromUtf8(row.typed);
        AuditReport report(AuditOptions{1, 1, typed, QStringLiteral("2024-01-31"), false, 1, {}}, RunInfo{});
        report.add({1, QStringLiteral("c0001"), {}, Status::InvalidDate, {}, {}, QStringLiteral("App1: Date invalide : …")});
        Summary summary;
        summary.instances = summary.instancesWithFault = 1;
        const QByteArray html = report.html(summary);
        const Page page = readPage(html);
        EXPECT_TRUE(page.error.isEmpty()) << page.error.toStdString();
        const QByteArray title
            = "<h1>Audit des archives fiscales, instance 1, du " + QByteArray(row.shown) + " au 31/01/2024</h1>";
        EXPECT_TRUE(html.contains(title)) << title.toStdString();
    }
}

TEST(AuditReportTest, KeyFingerprintIsTheSha256OfTheDerKey)
{
    // The Base64 between a PEM key's header and footer is its DER SubjectPublicKeyInfo.
    const QByteArray pem = test::testKey().publicPem;
    QByteArray body = pem;
    body.replace("-----BEGIN PUBLIC KEY-----", "").replace("-----END PUBLIC KEY-----", "").replace("\n", "");
    const QByteArray der = QByteArray::fromBase64(body);
    const QByteArray expected
        = "SHA256:" + QCryptographicHash::hash(der, QCryptographicHash::Sha256).toBase64(QByteArray::OmitTrailingEquals);
    EXPECT_EQ(keyFingerprint(QString::fromLatin1(pem)), QString::fromLatin1(expected));
    EXPECT_TRUE(keyFingerprint(QStringLiteral("not a key")).isEmpty());
}

} // namespace
} // namespace tolvan::audit
