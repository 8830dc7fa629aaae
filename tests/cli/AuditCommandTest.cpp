/*
 * Runs tolvanctl's audit command as a child process on a temporary server and checks its exit
 * code, standard output and standard error. Each test first fills the server, with copySamples for
 * sound instances or makeServer for four instances with known faults, and then runs the command
 * with a range of instances and a period. The expected lines, counts and statuses follow from the
 * faults makeServer plants, so a change there shifts the numbers here. The runs shown end with 0
 * for no fault, 1 for a fault found, 2 for a report that cannot be written and 64 for wrong usage.
 */
#include "BuildConfig.h"
#include "cli/AuditCommandFixture.h"
#include "support/JsonDocs.h"
#include "support/PseudoTerminal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace tolvan {
namespace {

using Result = test::TolvanctlRun;
using test::AuditCommand;
using test::kYearStart;

// Splits on spaces and drops empty pieces, so "" gives no argument at all. An argument that is
// empty or holds a blank cannot be written this way; tests that need one build their list by hand.
QStringList words(const char *text) { return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

TEST_F(AuditCommand, PrintsEveryLineWithLfAndExitsOnTheOutcome)
{
    // Only instance 5 gets an archive folder, with the signed days 01/01 to 03/01. The later runs
    // meet their fault by stepping outside that: a period going on to 05/01, then a range going on
    // to instance 6.
    copySamples();
    const Result ok
        = tolvanctl({QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("2024-01-01"), QStringLiteral("2024-01-03")});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    EXPECT_EQ(ok.out, validLine(QStringLiteral("2024-01-01")) + QLatin1Char('\n') + validLine(QStringLiteral("2024-01-02"))
                          + QLatin1Char('\n') + validLine(QStringLiteral("2024-01-03")) + QLatin1Char('\n'));

    const Result missing
        = tolvanctl({QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("2024-01-02"), QStringLiteral("2024-01-05")});
    EXPECT_EQ(missing.exitCode, 1);
    // The period runs to 05/01, but the output ends with 04/01: the first missing day stops the
    // run, and 05/01 gets no line.
    EXPECT_EQ(missing.out, validLine(QStringLiteral("2024-01-02")) + QLatin1Char('\n') + validLine(QStringLiteral("2024-01-03"))
                               + QStringLiteral("\nApp5: L'archive du 04/01/24 est absente.\n"));

    const Result range
        = tolvanctl({QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("2024-01-01"), QStringLiteral("2024-01-01")});
    EXPECT_EQ(range.exitCode, 1);
    // A missing folder is reported once for the instance, under the folder's name c0006, and not
    // once for each day.
    EXPECT_EQ(range.out, validLine(QStringLiteral("2024-01-01")) + QStringLiteral("\nc0006 : dossier des archives absent\n"));

    // Standard error is a pipe here: no progress line; a run stopped at its fault says so last.
    EXPECT_TRUE(ok.err.isEmpty()) << ok.err.toStdString();
    // Both runs stop at the last instance of their range, so the message names no instance left
    // out.
    for (const Result *r : {&missing, &range})
        EXPECT_EQ(r->err, QStringLiteral("Audit arrêté au premier défaut (--all pour tout examiner).\n"));
}

// Without --all the run ends at its first fault, and its last line names what it left out.
TEST_F(AuditCommand, StopAtTheFirstFaultNamesTheInstancesLeftOut)
{
    // Instance 5 alone has archives, so instance 6 is the first fault in every case. Up to 9,
    // instances 7 to 9 are left out; up to 7, one is left and the wording turns singular; up to 6,
    // none is left and the message names none.
    copySamples(5);
    const struct {
        const char *last;
        const char *stopLine;
    } cases[] = {
        {"9", "Audit arrêté au premier défaut : instances 7 à 9 non examinées (--all pour tout examiner).\n"},
        {"7", "Audit arrêté au premier défaut : instance 7 non examinée (--all pour tout examiner).\n"},
        {"6", "Audit arrêté au premier défaut (--all pour tout examiner).\n"},
    };
    for (const auto &c : cases) {
        // Four jobs may work on several instances at once, yet the output must still end at
        // instance 6, with nothing from 7, 8 or 9.
        const Result r = tolvanctl({QStringLiteral("5"), QString::fromLatin1(c.last), QStringLiteral("2024-01-01"),
                                    QStringLiteral("2024-01-01"), QStringLiteral("--jobs"), QStringLiteral("4")});
        EXPECT_EQ(r.exitCode, 1) << c.last;
        EXPECT_EQ(r.out, validLine(QStringLiteral("2024-01-01")) + QStringLiteral("\nc0006 : dossier des archives absent\n"))
            << c.last;
        EXPECT_EQ(r.err, QString::fromUtf8(c.stopLine)) << c.last;
    }
    // With --all nothing is left out: the summary is the last word.
    const Result all = tolvanctl({QStringLiteral("5"), QStringLiteral("9"), QStringLiteral("2024-01-01"),
                                  QStringLiteral("2024-01-01"), QStringLiteral("--all")});
    EXPECT_TRUE(all.err.isEmpty()) << all.err.toStdString();
}

// A period that is no period is refused before anything runs, as a wrong usage.
TEST_F(AuditCommand, WrongDaysAreWrongUsage)
{
    // The instance has sound archives, so a refusal here can come only from the days given. The
    // cases cover a reversed period, another date order, days that are not in the calendar, an
    // empty text and a day followed by a time.
    copySamples(5);
    const struct {
        const char *first;
        const char *last;
        const char *reason;
    } cases[] = {
        {"2024-03-05", "2024-03-01", "période vide : 2024-03-05 est après 2024-03-01"},
        {"01/03/2024", "05/03/2024", "jour invalide : « 01/03/2024 » (AAAA-MM-JJ attendu)"},
        {"2024-02-30", "2024-03-01", "jour invalide : « 2024-02-30 » (AAAA-MM-JJ attendu)"},
        {"2024-01-01", "2024-13-01", "jour invalide : « 2024-13-01 » (AAAA-MM-JJ attendu)"},
        {"", "2024-01-01", "jour invalide : « » (AAAA-MM-JJ attendu)"},
        {"2024-01-01T00:00", "2024-01-02", "jour invalide : « 2024-01-01T00:00 » (AAAA-MM-JJ attendu)"},
    };
    for (const auto &c : cases) {
        const Result r
            = tolvanctl({QStringLiteral("5"), QStringLiteral("5"), QString::fromUtf8(c.first), QString::fromUtf8(c.last)});
        EXPECT_EQ(r.exitCode, 64) << c.reason;
        EXPECT_TRUE(r.out.isEmpty()) << c.reason;
        // The reason comes first and the usage line second. value() gives an empty string for a
        // line that is not there, so a short error output fails the checks below instead of
        // reading past the list.
        const QStringList err = r.err.split(QLatin1Char('\n'));
        EXPECT_EQ(err.value(0), QString::fromUtf8(c.reason));
        EXPECT_TRUE(err.value(1).startsWith(QStringLiteral("usage : tolvanctl audit "))) << r.err.toStdString();
    }
}

TEST_F(AuditCommand, AllListsEveryFaultThenTheSummary)
{
    makeServer();
    const Result r = tolvanctl(kYearStart + QStringList{QStringLiteral("--all")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'));
    // Five fault lines and the summary make six; the seventh piece is the empty text after the
    // final line feed, checked at the end. The size is asserted because the lines are then read by
    // index.
    ASSERT_EQ(lines.size(), 7) << r.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("App2: L'archive du 02/01/24 est absente."));
    EXPECT_EQ(lines[1], QStringLiteral("App2: La signature de %1 n'est pas valide.").arg(archive(2, "2024-01-03")));
    EXPECT_EQ(lines[2], QStringLiteral("c0003 : dossier des archives absent"));
    EXPECT_EQ(lines[3], QStringLiteral("App4: La signature de l'archive du 01/01/24 est absente."));
    // makeServer put a folder in place of this archive. Only the start of the line and the path
    // are checked, which leaves the wording of the reason free.
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("App4: Erreur : ")) && lines[4].contains(archive(4, "2024-01-02")))
        << lines[4].toStdString();
    // Instance 3 has no folder: it counts as examined and at fault but adds no days, hence 3
    // instances x 3 days = 9. The valid ones are three in instance 1, 01/01 in instance 2 and
    // 03/01 in instance 4, so 5; the four other days hold one fault of each kind.
    EXPECT_EQ(lines[5], QStringLiteral("Bilan : instances examinées 4, en défaut 3 ; jours examinés 9, valides 5, "
                                       "archives absentes 1, signatures absentes 1, invalides 1, illisibles 1."));
    EXPECT_TRUE(lines[6].isEmpty());

    // --verbose adds the valid days in their place; a clean run ends with 0.
    const Result verbose = tolvanctl(kYearStart + QStringList{QStringLiteral("--verbose"), QStringLiteral("--all")});
    EXPECT_EQ(verbose.out.count(QStringLiteral(" est valide.\n")), 5);
    EXPECT_TRUE(verbose.out.startsWith(validLine(QStringLiteral("2024-01-01"), 1) + QLatin1Char('\n')));
    const Result clean = tolvanctl({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2024-01-01"),
                                    QStringLiteral("2024-01-03"), QStringLiteral("--all")});
    EXPECT_EQ(clean.exitCode, 0);
    EXPECT_EQ(clean.out,
              QStringLiteral("Bilan : instances examinées 1, en défaut 0 ; jours examinés 3, valides 3, archives absentes 0, "
                             "signatures absentes 0, invalides 0, illisibles 0.\n"));
}

TEST_F(AuditCommand, OneThreadOrFourGiveTheSameBytes)
{
    makeServer();
    // The variants cover text and JSON, both with and without --all, so the order of lines is
    // checked for full runs and for runs stopped at the first fault.
    const QStringList variants[]
        = {{}, {QStringLiteral("--all")}, words("--all --verbose"), words("--all --format json"), words("--format json")};
    for (const QStringList &variant : variants) {
        SCOPED_TRACE(variant.join(QLatin1Char(' ')).toStdString());
        // The two runs also use both spellings of a valued option, `--jobs 1` and `--jobs=4`.
        const Result one = tolvanctl(kYearStart + variant + words("--jobs 1"));
        const Result four = tolvanctl(kYearStart + variant + words("--jobs=4"));
        EXPECT_EQ(four.out, one.out);
        EXPECT_EQ(four.exitCode, one.exitCode);
        // Two empty outputs would be equal too; this keeps the comparison from passing on nothing.
        EXPECT_FALSE(one.out.isEmpty());
    }
    // Without --all the first fault in order ends the run, with the audit window's lines.
    const Result first = tolvanctl(kYearStart + words("--jobs 4"));
    EXPECT_EQ(first.exitCode, 1);
    // Valid days are printed here without --verbose: only under --all do they need it. The run
    // goes through instance 1's three days and 01/01 of instance 2, then ends at the missing
    // 02/01, so instances 3 and 4 do not appear.
    EXPECT_EQ(first.out,
              validLine(QStringLiteral("2024-01-01"), 1) + QLatin1Char('\n') + validLine(QStringLiteral("2024-01-02"), 1)
                  + QLatin1Char('\n') + validLine(QStringLiteral("2024-01-03"), 1) + QLatin1Char('\n')
                  + validLine(QStringLiteral("2024-01-01"), 2) + QStringLiteral("\nApp2: L'archive du 02/01/24 est absente.\n"));
}

TEST_F(AuditCommand, JsonLinesParseAndAgreeWithTheText)
{
    makeServer();
    // --verbose makes both formats list the valid days as well, so each text line has a JSON line
    // at the same index.
    const Result text = tolvanctl(kYearStart + words("--all --verbose"));
    const Result json = tolvanctl(kYearStart + words("--all --verbose --format json"));
    EXPECT_EQ(json.exitCode, 1);
    QStringList textLines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList jsonLines = json.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Asserted before the loop, which uses one index for both lists. The summaries, last in each
    // output, are then taken off so that only findings remain.
    ASSERT_EQ(jsonLines.size(), textLines.size());
    const QString summaryText = textLines.takeLast();
    QJsonParseError error{};
    const QJsonObject summary = QJsonDocument::fromJson(jsonLines.takeLast().toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(test::undocumentedJsonNames(summary, {QStringLiteral("## audit")}), QStringList());
    EXPECT_EQ(summary.value(QStringLiteral("format")).toInt(), 1);

    QStringList statuses;
    for (qsizetype i = 0; i < jsonLines.size(); ++i) {
        // `error` is shared by all the parses; fromJson sets it on each call, success included, so
        // no earlier result lingers.
        const QJsonObject o = QJsonDocument::fromJson(jsonLines[i].toUtf8(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << jsonLines[i].toStdString();
        EXPECT_EQ(test::undocumentedJsonNames(o, {QStringLiteral("## audit")}), QStringList());
        EXPECT_EQ(o.value(QStringLiteral("format")).toInt(), 1);
        EXPECT_EQ(o.value(QStringLiteral("type")).toString(), QStringLiteral("finding"));
        // Each finding carries the very line the text format prints, which ties the two outputs
        // together in content and in order.
        EXPECT_EQ(o.value(QStringLiteral("line")).toString(), textLines[i]);
        const auto n = o.value(QStringLiteral("instance")).toInteger();
        // The number is padded with zeros to four digits: instance 2 gives c0002.
        EXPECT_EQ(o.value(QStringLiteral("folder")).toString(), QStringLiteral("c%1").arg(n, 4, 10, QLatin1Char('0')));
        statuses.append(o.value(QStringLiteral("status")).toString());
        const QJsonValue day = o.value(QStringLiteral("day"));
        // A missing folder belongs to no day, so day, archive and signature must be null. The loop
        // then skips the path checks, which need a day.
        if (statuses.last() == QStringLiteral("folder_missing")) {
            EXPECT_TRUE(day.isNull() && o.value(QStringLiteral("archive")).isNull()
                        && o.value(QStringLiteral("signature")).isNull());
            continue;
        }
        const QByteArray d = day.toString().toLatin1();
        EXPECT_EQ(o.value(QStringLiteral("archive")).toString(), archive(n, d.constData()));
        EXPECT_EQ(o.value(QStringLiteral("signature")).toString(), archive(n, d.constData(), "sig"));
    }
    // In order: three valid days for instance 1; valid, missing and invalid for instance 2; one
    // entry for instance 3's folder; signature missing, unreadable and valid for instance 4. That
    // makes ten findings from nine days and one folder.
    EXPECT_EQ(statuses,
              words("valid valid valid valid archive_missing invalid folder_missing signature_missing unreadable valid"));

    // The summary object carries the counts of the text's summary line, and more.
    const QRegularExpression numbers(QStringLiteral("(\\d+)"));
    // The numbers are taken from the summary in reading order, here 4, 3, 9, 5, 1, 1, 1, 1. The
    // JSON keys below are listed in that same order, so moving a count in the text's summary means
    // moving its key too.
    QList<qint64> fromText;
    for (auto it = numbers.globalMatch(summaryText); it.hasNext();)
        fromText.append(it.next().captured(1).toLongLong());
    QList<qint64> fromJson;
    for (const char *key :
         {"instances", "instancesWithFault", "days", "valid", "archiveMissing", "signatureMissing", "invalid", "unreadable"})
        fromJson.append(summary.value(QString::fromLatin1(key)).toInteger(-1));
    // A key absent from the JSON was read as -1, which no count in the text can equal, so a
    // renamed field fails here instead of passing as zero.
    EXPECT_EQ(fromJson, fromText);
    EXPECT_EQ(summary.value(QStringLiteral("folderMissing")).toInteger(), 1);
    EXPECT_EQ(summary.value(QStringLiteral("invalidDate")).toInteger(), 0);
    EXPECT_TRUE(summary.value(QStringLiteral("complete")).toBool());

    // Without --all the JSON says where the run stopped.
    const Result stopped = tolvanctl(kYearStart + words("--format json"));
    const QJsonObject last
        = QJsonDocument::fromJson(stopped.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).constLast().toUtf8()).object();
    // The default is true, so the check fails if the field is absent and passes only on an
    // explicit false.
    EXPECT_FALSE(last.value(QStringLiteral("complete")).toBool(true));
    // Three days of instance 1 and two of instance 2: the missing 02/01 that stops the run is
    // counted as well.
    EXPECT_EQ(last.value(QStringLiteral("days")).toInteger(), 5);
}

TEST_F(AuditCommand, ReportIsWrittenOrRefusedBeforeTheRun)
{
    makeServer();
    const QString page = server.root() + QStringLiteral("/rapport.html");
    const Result r = tolvanctl(kYearStart + QStringList{QStringLiteral("--all"), QStringLiteral("--report"), page});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("illisibles 1.\n")));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray html = file.readAll();
    // The page is read with an XML parser, so it must be well-formed XML and not merely HTML a
    // browser would accept: an unclosed tag or an unescaped & in a path ends the loop and shows in
    // hasError.
    QXmlStreamReader xml(html);
    int calendars = 0;
    while (xml.readNext() != QXmlStreamReader::Invalid && !xml.atEnd())
        if (xml.isStartElement() && xml.name() == u"svg" && xml.attributes().value(QLatin1String("class")) == u"cal")
            ++calendars;
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(calendars, 3);
    EXPECT_TRUE(html.contains("instances 1 à 4, du 01/01/2024 au 03/01/2024"));
    // A SHA-256 digest has 256 bits; at 6 bits a character, base64 without padding takes 43
    // characters.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("<code>SHA256:[A-Za-z0-9+/]{43}</code>")).match(QString::fromUtf8(html)).hasMatch());
    EXPECT_TRUE(html.contains("Instances sans défaut (1) :</b> 1</p>"));
    // The version and the command as run, its page's name with the rest.
    EXPECT_TRUE(html.contains("Version : <code>" + QByteArray(build::kVersion) + "</code>"));
    // The expected text stops just before the report's path, which changes with the temporary
    // server's folder.
    EXPECT_TRUE(html.contains("<code class=\"commande\">tolvanctl audit 1 4 2024-01-01 2024-01-03 --all --report "))
        << html.toStdString();
    // The table of the faulty instances links to their sections.
    for (const char *link : {"<a href=\"#c0002\">2</a>", "<a href=\"#c0003\">3</a>", "<a href=\"#c0004\">4</a>"})
        EXPECT_TRUE(html.contains(link)) << link;

    // A report that cannot be written is said at once, and nothing is audited.
    const Result refused
        = tolvanctl(kYearStart + QStringList{QStringLiteral("--report"), server.root() + QStringLiteral("/none/r.html")});
    // The folder `none` does not exist under the server's root, so the page cannot be created. The
    // code is 2, not the 1 that the audit itself would give for this server's faults.
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.out.isEmpty());
    EXPECT_TRUE(refused.err.startsWith(QStringLiteral("Erreur : impossible d'écrire le rapport "))) << refused.err.toStdString();
}

TEST_F(AuditCommand, ProgressIsDrawnOnATerminalAndErasedAtTheEnd)
{
    makeServer();
    // Standard error on a pseudo-terminal, standard output on a pipe.
    const test::PseudoTerminal terminal;
    // Skipped rather than failed: without a terminal on standard error there is no drawing to
    // check.
    if (!terminal.ok())
        GTEST_SKIP() << "no pseudo-terminal on this system";
    for (const bool off : {false, true}) {
        SCOPED_TRACE(off ? "--no-progress" : "progress");
        // Only standard error goes to the terminal. Standard output stays apart, which lets the
        // test check below that no carriage return of the progress line gets into the results.
        const Result r = ctl()
                             .errorsTo(terminal.path())
                             .run(QStringList{QStringLiteral("audit")} + kYearStart + QStringList{QStringLiteral("--all")}
                                  + (off ? QStringList{QStringLiteral("--no-progress")} : QStringList{}));
        // Both passes share one terminal. Reading it out after each run keeps the first pass's
        // drawing from being taken for output of the --no-progress run, which must draw nothing.
        const QByteArray drawn = terminal.drain();
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.endsWith(QStringLiteral("illisibles 1.\n")));
        EXPECT_FALSE(r.out.contains(QLatin1Char('\r')));
        if (off)
            EXPECT_TRUE(drawn.isEmpty()) << drawn.toStdString();
        else
            EXPECT_EQ(test::progressLineFault(drawn, QStringLiteral("0/4 instances, 0 jours vérifiés")), QString());
    }
}

TEST_F(AuditCommand, WrongUsageIsRefusedWithAReason)
{
    // `reason` is only the start of the expected message, so the program may add a hint after it.
    // The number of twenty nines does not fit in 64 bits and must be refused as it was typed, not
    // wrapped or cut to a limit.
    const struct {
        const char *args;
        const char *reason;
    } cases[] = {
        {"", "argument manquant : PREMIERE_INSTANCE"},
        {"5 5 2024-01-01", "argument manquant : DERNIER_JOUR"},
        {"5 5 2024-01-01 2024-01-01 2024-01-01", "argument en trop : « 2024-01-01 »"},
        {"12abc 12 2024-01-01 2024-01-01", "numéro d'instance invalide : « 12abc »"},
        {"5 7.9 2024-01-01 2024-01-01", "numéro d'instance invalide : « 7.9 »"},
        {"0 5 2024-01-01 2024-01-01", "numéro d'instance invalide : « 0 »"},
        {"5 1000 2024-01-01 2024-01-01", "numéro d'instance invalide : « 1000 »"},
        {"+5 5 2024-01-01 2024-01-01", "numéro d'instance invalide : « +5 »"},
        {"5 99999999999999999999 2024-01-01 2024-01-01", "numéro d'instance invalide : « 99999999999999999999 »"},
        {"6 5 2024-01-01 2024-01-01", "plage d'instances vide : 6 est après 5"},
        {"5 5 2024-01-01 2024-01-01 --jobs 0", "nombre de tâches invalide : « 0 »"},
        {"5 5 2024-01-01 2024-01-01 --jobs 257", "nombre de tâches invalide : « 257 »"},
        {"5 5 2024-01-01 2024-01-01 --jobs=two", "nombre de tâches invalide : « two »"},
        {"5 5 2024-01-01 2024-01-01 --jobs", "valeur manquante après --jobs"},
        {"5 5 2024-01-01 2024-01-01 --format xml", "format inconnu : « xml »"},
        {"5 5 2024-01-01 2024-01-01 --report=", "--report attend un nom de fichier"},
        {"5 5 2024-01-01 2024-01-01 --all=yes", "l'option --all ne prend pas de valeur"},
        {"5 5 2024-01-01 2024-01-01 --all --all", "option donnée deux fois : --all"},
        {"--key k.pem 5 5 2024-01-01 2024-01-01", "option inconnue : --key"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        // The first case's empty text becomes an empty list, so the command runs with nothing
        // after `audit`.
        const Result r = tolvanctl(words(c.args));
        EXPECT_EQ(r.exitCode, 64);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.startsWith(QString::fromUtf8(c.reason))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("\nusage : tolvanctl audit PREMIERE_INSTANCE"))) << r.err.toStdString();
    }
    // A blank is never part of a number.
    const Result blank
        = tolvanctl({QStringLiteral(" 5"), QStringLiteral("5"), QStringLiteral("2024-01-01"), QStringLiteral("2024-01-01")});
    EXPECT_EQ(blank.exitCode, 64);
}

} // namespace
} // namespace tolvan
