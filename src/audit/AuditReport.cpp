/*
 * Collects audit findings and renders them as one XHTML page with inline styles and SVG calendars.
 * The constructor turns the period into a month row and a day column for each day; add() fills one
 * status byte per day of the current instance, and close() keeps that instance only when it has a
 * fault. Findings must therefore arrive grouped by instance, in ascending numbers. html() closes
 * the last instance, then writes the shared grid, the totals, the table and section of each faulty
 * instance, and the index. The totals come from the Summary, as faultless instances are dropped.
 */
#include "audit/AuditReport.h"

#include "app/NameEscape.h"
#include "audit/DayCheck.h"
#include "instance/InstanceLayout.h"

#include <algorithm>
#include <array>

namespace tolvan::audit {
namespace {

// Lies outside the range of Status, so a day byte can hold either a status or this mark; a test
// against kStatusCount tells them apart.
constexpr std::uint8_t kNotExamined = 0xFF;

// Calendar geometry, in pixels: a square of 12 every 14, month names on the left, day numbers above.
constexpr int kCell = 14;
// The 2 pixels left between squares come from kCell - kSquare. The stroke width in styleSheet() is
// the same ratio written out, 12 / 14 = 0.857143, so a change to either number must be carried
// there too.
constexpr int kSquare = 12;
constexpr int kLeft = 64;
constexpr int kTop = 14;
constexpr int kColumns = 31;

// How each status looks: a colour and, so that the colour is never the only sign, a letter.
struct Look {
    // Empty for the valid status, for which writeGrid() then draws no text. Letter and label hold
    // UTF-8, the colours plain ASCII.
    const char *letter;
    const char *colour;
    const char *ink;
    const char *label;
};
// Indexes the table with the numeric value of the status, so the rows must stay in the order of
// Status. A value past the table, kNotExamined among them, gets the grey look.
const Look &look(std::uint8_t day)
{
    static const std::array<Look, kStatusCount> looks{{
        {"", "#43a047", "#fff", "valide"},
        {"I", "#6a1b9a", "#fff", "signature invalide"},
        {"A", "#c62828", "#fff", "archive absente"},
        {"S", "#ef6c00", "#fff", "signature absente"},
        {"D", "#37474f", "#fff", "dossier absent"},
        {"L", "#6d4c41", "#fff", "fichier illisible"},
        {"?", "#000000", "#fff", "date invalide"},
    }};
    static const Look notExamined{"–", "#e0e0e0", "#616161", "non examiné"};
    return day < looks.size() ? looks.at(day) : notExamined;
}
// The name of the CSS class and SVG pattern of a status: its name in the JSON output.
QString lookId(std::uint8_t day)
{
    // The test comes before the cast, as kNotExamined is no Status. The same name goes into the
    // class k-… and the pattern id m-…, so the style sheet, the keys and the calendars meet on it.
    return day < kStatusCount ? statusName(static_cast<Status>(day)) : QStringLiteral("not_examined");
}
std::uint8_t code(Status s) { return static_cast<std::uint8_t>(s); }

// The order of the legend and of each instance's faults.
const std::array<std::uint8_t, 8> kLegendOrder{
    code(Status::Valid),      code(Status::ArchiveMissing), code(Status::SignatureMissing), code(Status::Invalid),
    code(Status::Unreadable), code(Status::FolderMissing),  code(Status::InvalidDate),      kNotExamined};

const std::array<const char *, 12> kMonths{"janv.", "févr.", "mars",  "avr.", "mai",  "juin",
                                           "juil.", "août",  "sept.", "oct.", "nov.", "déc."};
const std::array<const char *, 7> kWeekdays{"lun.", "mar.", "mer.", "jeu.", "ven.", "sam.", "dim."};

QString monthLabel(const QDate &d)
{
    return QString::fromUtf8(kMonths.at(d.month() - 1)) + QLatin1Char(' ') + QString::number(d.year());
}

QString esc(const QString &text) { return text.toHtmlEscaped(); }

QString key(std::uint8_t day)
{
    return QStringLiteral("<span class=\"k k-%1\">%2</span>").arg(lookId(day), QString::fromUtf8(look(day).letter));
}

// 1–4, 6, 9–12
QString ranges(const std::vector<std::int64_t> &numbers)
{
    QString out;
    // Extends j while the next number follows directly. With 1, 2, 3, 4, 6 the first pass writes
    // 1–4 and resumes at index 4; the second writes 6 alone because j stays at i. The numbers must
    // be ascending and without duplicates, since a repeat would start a new range.
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        if (!out.isEmpty())
            out += QStringLiteral(", ");
        out += QString::number(numbers[i]);
        if (j > i)
            out += QStringLiteral("–") + QString::number(numbers[j]);
        i = j + 1;
    }
    return out;
}

// A word a shell takes as it stands: letters, digits and the punctuation of paths and options.
bool plainWord(QStringView word)
{
    return !word.isEmpty() && std::all_of(word.begin(), word.end(), [](QChar c) {
        return c.isLetterOrNumber() || QStringView(u"_@%+=:,./\\-").contains(c);
    });
}

// The command line as one line to read and copy: each argument escaped as a name from outside
// is (a control character can neither break the line nor hide in it), and in double quotes when
// it is empty or holds anything else than a plain word.
QString commandText(const QStringList &arguments)
{
    QStringList words;
    words.reserve(arguments.size());
    for (const QString &argument : arguments) {
        // The word is escaped before it is judged, so the quotes are decided on the text that is
        // shown. The argument a b comes out as "a b", and a quote within an argument gains a
        // backslash.
        QString word = escapedPath(argument);
        if (!plainWord(word))
            word = QLatin1Char('"') + word.replace(QLatin1Char('"'), QStringLiteral("\\\"")) + QLatin1Char('"');
        words.append(word);
    }
    return words.join(QLatin1Char(' '));
}

// The anchor of an instance's section: its folder code (c0009), and the same form past 999.
QString anchor(std::int64_t n) { return QStringLiteral("c%1").arg(n, 4, 10, QLatin1Char('0')); }

// Builds the fixed rules first, then appends one .k-… rule per entry of kLegendOrder from its
// Look, so the keys take the colours that writeGrid() gives the patterns. The fixed text does not
// pass through arg(), so the percent signs in it need no care.
QString styleSheet()
{
    QString css = QStringLiteral(
        "body{font:14px/1.45 \"DejaVu Sans\",Arial,sans-serif;color:#212121;margin:24px;max-width:980px}"
        "h1{font-size:21px;margin:0 0 6px}h2{font-size:15px;margin:0 0 2px}"
        ".meta{color:#424242;margin:2px 0}.meta code{font-size:12px}"
        "table.bilan{border-collapse:collapse;margin:14px 0}"
        ".bilan th,.bilan td{border:1px solid #bdbdbd;padding:2px 10px;text-align:left;font-weight:normal}"
        ".bilan td{text-align:right;font-variant-numeric:tabular-nums}.bilan tr.total th,.bilan tr.total td{font-weight:bold}"
        ".legende{margin:6px 0 14px;padding:0;list-style:none}.legende li{display:inline-block;margin:0 16px 4px 0}"
        ".k{display:inline-block;width:14px;height:14px;border-radius:2px;text-align:center;"
        "font:bold 10px/14px \"DejaVu Sans\",Arial,sans-serif;vertical-align:-2px;margin-right:5px}"
        "table.sommaire{border-collapse:collapse;margin:0 0 18px;font-size:13px}"
        ".sommaire caption{text-align:left;font-weight:bold;padding:0 0 4px}"
        ".sommaire th,.sommaire td{border:1px solid #bdbdbd;padding:1px 8px}"
        ".sommaire th{background:#f5f5f5;text-align:left;vertical-align:bottom}"
        ".sommaire td{text-align:right;white-space:nowrap;font-variant-numeric:tabular-nums}"
        ".sommaire a{color:#0d47a1}"
        "section.instance{border-top:1px solid #bdbdbd;padding:8px 0 4px;break-inside:avoid}"
        ".chemin{color:#616161;font-size:12px;margin:0}.cal{display:block;margin:6px 0 2px}"
        ".cal path{fill:none;stroke-width:.857143px}"
        "ul.defauts{margin:4px 0 6px;padding:0;list-style:none}ul.defauts li{margin:2px 0}"
        ".arret{background:#fff3e0;border-left:4px solid #ef6c00;padding:6px 10px}.ok{margin:14px 0}"
        // On paper: A4, small type; the table and the calendars in two columns, each instance
        // whole in its column; the table's headings of the kinds of fault shrink to their keys.
        "@page{size:A4;margin:10mm}"
        "@media print{*{-webkit-print-color-adjust:exact;print-color-adjust:exact}"
        "body{margin:0;max-width:none;font-size:9px;line-height:1.3}h1{font-size:14px;margin:0 0 2px}"
        ".meta code{font-size:8px}table.bilan{margin:6px 0}.bilan th,.bilan td{padding:0 6px}"
        ".legende{margin:2px 0 6px}.legende li{margin:0 10px 0 0}"
        ".k{width:10px;height:10px;font-size:7px;line-height:10px;margin-right:3px;vertical-align:-1px}"
        ".colonnes{columns:2;column-gap:6mm}"
        "table.sommaire{font-size:8px;margin:0 0 8px}.sommaire th,.sommaire td{padding:0 4px}"
        ".sommaire th.genre{font-size:0}.sommaire th.genre .k{margin:0}.sommaire a{color:inherit}"
        "section.instance{padding:3px 0 2px;break-inside:avoid}"
        "h2{display:inline;font-size:10px}.chemin{display:inline;font-size:8px;margin-left:6px}"
        ".cal{width:90%;height:auto;margin:2px 0 0}ul.defauts{margin:1px 0 0}ul.defauts li{margin:0}"
        ".arret{padding:2px 6px}.ok{margin:6px 0}}");
    for (const std::uint8_t day : kLegendOrder) {
        const Look &l = look(day);
        css += QStringLiteral(".k-%1{background:%2;color:%3}")
                   .arg(lookId(day), QString::fromLatin1(l.colour), QString::fromLatin1(l.ink));
    }
    return css;
}

} // namespace

// Precomputes where each day of the period goes in a calendar. A date that isSqlDate() refuses, or
// a first day after the last, returns early and leaves m_firstDate unset, which the writers test
// before they draw a calendar; the rest of the page is still produced.
AuditReport::AuditReport(const AuditOptions &options, RunInfo run) : m_options(options), m_run(std::move(run))
{
    if (!DayCheck::isSqlDate(options.firstDay) || !DayCheck::isSqlDate(options.lastDay))
        return;
    const QDate first = QDate::fromString(options.firstDay, Qt::ISODate);
    const QDate last = QDate::fromString(options.lastDay, Qt::ISODate);
    if (first > last)
        return;
    m_firstDate = first;
    m_periodDays = first.daysTo(last) + 1;
    m_row.reserve(static_cast<std::size_t>(m_periodDays));
    m_column.reserve(static_cast<std::size_t>(m_periodDays));
    for (QDate d = first; d <= last; d = d.addDays(1)) {
        // Months since the first one, across years: from November 2023, a day in February 2024
        // gets 12 + 2 - 11 = row 3, and the period then has 4 rows.
        m_row.push_back((d.year() - first.year()) * 12 + d.month() - first.month());
        m_column.push_back(d.day() - 1);
    }
    m_rows = m_row.back() + 1;
}

// Records one finding. A change of instance number closes the previous instance, so an instance
// whose findings were split by another one would get two entries.
void AuditReport::add(const Finding &finding)
{
    if (!m_current || m_current->number != finding.instance) {
        close();
        m_current = Instance{finding.instance,
                             finding.folderCode,
                             std::vector<std::uint8_t>(static_cast<std::size_t>(m_periodDays), kNotExamined),
                             {},
                             0,
                             false};
    }
    Instance &in = *m_current;
    // Set before the early returns below, so a fault outside the period, or with no valid period,
    // still keeps the instance in the report.
    in.faulty = in.faulty || finding.isFault();
    if (finding.day.isEmpty()) {
        // The instance's own finding: a missing folder leaves every day of the period without its files.
        in.ownLines.emplace_back(finding.status, finding.line);
        if (finding.status == Status::FolderMissing)
            std::fill(in.days.begin(), in.days.end(), code(Status::FolderMissing));
        return;
    }
    if (!m_firstDate)
        return;
    // With a first day of 1 March, 10 March gives index 9. The same index serves days, m_row and
    // m_column; a day before or after the period is dropped.
    const std::int64_t index = m_firstDate->daysTo(QDate::fromString(finding.day, Qt::ISODate));
    if (index < 0 || index >= m_periodDays)
        return;
    in.days[static_cast<std::size_t>(index)] = code(finding.status);
    if (finding.isFault())
        ++in.faultDays;
}

void AuditReport::close()
{
    if (m_current && m_current->faulty)
        m_faulty.push_back(std::move(*m_current));
    // A moved-from optional still holds a value, so without the reset a second close() would test
    // that instance again. With it, close() does nothing when no instance is open, and html() can
    // call it at any time.
    m_current.reset();
}

void AuditReport::writeCalendar(QString &out, const Instance &in) const
{
    // One stroke per status, each run of days in a month row a segment of it, drawn with the
    // status's square pattern: the calendar costs a few bytes per run, not per day. The strokes
    // are drawn in units of one square (day column, month row), which keeps their numbers short;
    // the patterns scale back to pixels. The squares' titles (their dates) and the labels come
    // from the one grid that every calendar shares.
    std::array<QString, kStatusCount + 1> strokes;
    for (std::size_t i = 0; i < in.days.size();) {
        std::size_t j = i;
        // A run also ends with the month row, since a horizontal stroke cannot pass to the next
        // line. Inside a row neighbouring entries are neighbouring days, so j - i + 1 is the
        // length in squares.
        while (j + 1 < in.days.size() && in.days[j + 1] == in.days[i] && m_row[j + 1] == m_row[i])
            ++j;
        // min() sends kNotExamined, 255, to the extra last slot, which keeps at() within the
        // array.
        QString &d = strokes.at(std::min<std::size_t>(in.days[i], kStatusCount));
        // Start column, row and length: 12 to 14 March in a calendar that begins in March gives
        // M11 0h3.
        d += QStringLiteral("M%1 %2h%3").arg(m_column[i]).arg(m_row[i]).arg(j - i + 1);
        i = j + 1;
    }
    // The width is 64 + 31 * 14 = 498 pixels whatever the period; the height grows by 14 a month,
    // to 182 for twelve rows.
    const int width = kLeft + kColumns * kCell;
    const int height = kTop + m_rows * kCell;
    // The outer group moves past the label margins. The inner one makes 14 pixels one unit and
    // shifts down by half a square, because a stroke is centred on its line: row 0 then covers
    // pixels 0 to 12.
    out += QStringLiteral(
               "<svg class=\"cal\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" role=\"img\" "
               "aria-label=\"Calendrier de %3\"><g transform=\"translate(%4,%5)\"><g transform=\"translate(0,%6) scale(%7)\">")
               .arg(width)
               .arg(height)
               .arg(esc(in.folderCode))
               .arg(kLeft)
               .arg(kTop)
               .arg(kSquare / 2)
               .arg(kCell);
    for (std::size_t s = 0; s < strokes.size(); ++s) {
        if (strokes.at(s).isEmpty())
            continue;
        out += QStringLiteral("<path stroke=\"url(#m-%1)\" d=\"%2\"/>")
                   .arg(lookId(s < kStatusCount ? static_cast<std::uint8_t>(s) : kNotExamined), strokes.at(s));
    }
    // The shared grid is placed outside the scaled group, since it is laid out in pixels, and
    // after the strokes, so that its transparent squares lie on top and show their dates.
    out += QStringLiteral("</g><use href=\"#grille\"/></g></svg>\n");
}

void AuditReport::writeFaults(QString &out, const Instance &in) const
{
    out += QStringLiteral("<ul class=\"defauts\">");
    bool folderMissingAtStart = false;
    for (const auto &[status, line] : in.ownLines) {
        // Remembers that the missing folder already has its own line; the loop below then skips
        // that status, whose days add() filled for the whole period.
        folderMissingAtStart = folderMissingAtStart || status == Status::FolderMissing;
        out += QStringLiteral("<li>") + key(code(status)) + esc(line) + QStringLiteral("</li>");
    }
    // Each kind of fault on one line, its days by month: "mars 2024 : 10, 12–14 ; avril 2024 : 1".
    for (const std::uint8_t status : kLegendOrder) {
        if (status == code(Status::Valid) || status == kNotExamined
            || (folderMissingAtStart && status == code(Status::FolderMissing)))
            continue;
        QString days;
        std::int64_t count = 0;
        int month = -1;
        for (std::size_t i = 0; i < in.days.size();) {
            if (in.days[i] != status) {
                ++i;
                continue;
            }
            std::size_t j = i;
            // Runs stop at the end of a month row, so a fault from 30 March to 2 April reads mars
            // 2024 : 30–31 ; avril 2024 : 1–2, with a count of 4.
            while (j + 1 < in.days.size() && in.days[j + 1] == status && m_row[j + 1] == m_row[i])
                ++j;
            count += static_cast<std::int64_t>(j - i + 1);
            if (m_row[i] != month) {
                month = m_row[i];
                days += (days.isEmpty() ? QString() : QStringLiteral(" ; "))
                        + monthLabel(m_firstDate->addDays(static_cast<qint64>(i))) + QStringLiteral(" : ");
            } else {
                days += QStringLiteral(", ");
            }
            days += QString::number(m_column[i] + 1);
            if (j > i)
                days += QStringLiteral("–") + QString::number(m_column[j] + 1);
            i = j + 1;
        }
        if (count == 0)
            continue;
        out += QStringLiteral("<li>") + key(status) + QString::fromUtf8(look(status).label) + QStringLiteral(", ")
               + QString::number(count) + (count > 1 ? QStringLiteral(" jours : ") : QStringLiteral(" jour : ")) + days
               + QStringLiteral("</li>");
    }
    out += QStringLiteral("</ul>\n");
}

QString AuditReport::title() const
{
    // A day that is no date is shown as the audit's line shows it: a control character typed in
    // it would leave a page that is not XML.
    const auto dateText = [](const QString &day) {
        return DayCheck::isSqlDate(day) ? QDate::fromString(day, Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy"))
                                        : QStringLiteral("« ") + escapedName(day) + QStringLiteral(" »");
    };
    const QString range = m_options.first == m_options.last
                              ? QStringLiteral("instance %1").arg(m_options.first)
                              : QStringLiteral("instances %1 à %2").arg(m_options.first).arg(m_options.last);
    return QStringLiteral("Audit des archives fiscales, ") + range + QStringLiteral(", du ") + dateText(m_options.firstDay)
           + QStringLiteral(" au ") + dateText(m_options.lastDay);
}

// The page is written as XML, with its namespace and closed empty tags, so an unescaped < or & in
// the title would break it.
void AuditReport::writeHead(QString &out, const QString &title)
{
    out += QStringLiteral(
               "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"fr\">\n<head>\n<meta charset=\"utf-8\"/>\n"
               "<title>")
           + esc(title) + QStringLiteral("</title>\n<style>") + styleSheet() + QStringLiteral("</style>\n</head>\n<body>\n");
}

void AuditReport::writeGrid(QString &out) const
{
    // What every calendar shares: the squares' patterns, the month and day labels, and one
    // transparent square per day carrying its date as its title.
    out += QStringLiteral("<svg width=\"0\" height=\"0\" style=\"position:absolute\" aria-hidden=\"true\"><defs>");
    for (const std::uint8_t status : kLegendOrder) {
        // The scale is 1 / 14, so a tile is one calendar unit wide. Its y of -6 starts it half a
        // square above the centre line of the stroke, which fits the 12-pixel square inside the
        // stroke.
        const Look &l = look(status);
        // In pixels, scaled to the calendars' square units; the tiles start at the squares' top.
        out += QStringLiteral("<pattern id=\"m-%1\" y=\"-%2\" width=\"%3\" height=\"%3\" patternUnits=\"userSpaceOnUse\" "
                              "patternTransform=\"scale(%4)\"><rect width=\"%5\" height=\"%5\" rx=\"2\" fill=\"%6\"/>")
                   .arg(lookId(status))
                   .arg(kSquare / 2)
                   .arg(kCell)
                   .arg(1.0 / kCell, 0, 'g', 8)
                   .arg(kSquare)
                   .arg(QString::fromLatin1(l.colour));
        if (*l.letter != '\0')
            out += QStringLiteral("<text x=\"6\" y=\"9.5\" font-size=\"9\" font-weight=\"bold\" font-family=\"DejaVu "
                                  "Sans,Arial,sans-serif\" "
                                  "text-anchor=\"middle\" fill=\"%1\">%2</text>")
                       .arg(QString::fromLatin1(l.ink), QString::fromUtf8(l.letter));
        out += QStringLiteral("</pattern>");
    }
    out += QStringLiteral("<g id=\"grille\"><g font-size=\"9\" font-family=\"DejaVu Sans,Arial,sans-serif\" fill=\"#616161\">");
    if (m_firstDate) {
        // Column labels are centred on their square: day 15 gets x = 14 * 14 + 6 = 202. The
        // negative y puts them in the kTop margin that writeCalendar() leaves, as the negative x
        // below does for the months in kLeft.
        for (const int day : {1, 5, 10, 15, 20, 25, 30})
            out += QStringLiteral("<text x=\"%1\" y=\"-3\" text-anchor=\"middle\">%2</text>")
                       .arg((day - 1) * kCell + kSquare / 2)
                       .arg(day);
        // addMonths() cuts the day to the length of the month, so a period that starts on 31
        // January still labels row 1 as February, not March.
        for (int row = 0; row < m_rows; ++row)
            out += QStringLiteral("<text x=\"-6\" y=\"%1\" text-anchor=\"end\">%2</text>")
                       .arg(row * kCell + 9)
                       .arg(monthLabel(m_firstDate->addMonths(row)));
    }
    out += QStringLiteral("</g><g fill=\"#000\" fill-opacity=\"0\">");
    for (std::int64_t i = 0; i < m_periodDays; ++i) {
        const QDate d = m_firstDate->addDays(i);
        const auto at = static_cast<std::size_t>(i);
        out += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%3\"><title>%4 %5</title></rect>")
                   .arg(m_column[at] * kCell)
                   .arg(m_row[at] * kCell)
                   .arg(kSquare)
                   .arg(QString::fromUtf8(kWeekdays.at(d.dayOfWeek() - 1)), d.toString(QStringLiteral("dd/MM/yyyy")));
    }
    out += QStringLiteral("</g></g></defs></svg>\n");
}

void AuditReport::writeHeader(QString &out, const QString &title, const Summary &summary) const
{
    out += QStringLiteral("<h1>") + esc(title) + QStringLiteral("</h1>\n");
    out += QStringLiteral("<p class=\"meta\">Exécuté le ") + m_run.ranAt.toString(QStringLiteral("dd/MM/yyyy à HH:mm:ss"))
           + QStringLiteral(" sur ") + esc(m_run.host) + QStringLiteral("</p>\n");
    out += QStringLiteral("<p class=\"meta\">Clé de vérification : <code>") + esc(m_run.keyFingerprint)
           + QStringLiteral("</code></p>\n");
    if (!m_run.version.isEmpty() || !m_run.commandLine.isEmpty()) {
        QStringList parts;
        if (!m_run.version.isEmpty())
            parts.append(QStringLiteral("Version : <code>") + esc(m_run.version) + QStringLiteral("</code>"));
        if (!m_run.commandLine.isEmpty())
            parts.append(QStringLiteral("commande : <code class=\"commande\">") + esc(commandText(m_run.commandLine))
                         + QStringLiteral("</code>"));
        out += QStringLiteral("<p class=\"meta\">") + parts.join(QStringLiteral(" · ")) + QStringLiteral("</p>\n");
    }
    if (summary.stoppedAtFault)
        out += QStringLiteral("<p class=\"arret\">Audit arrêté au premier défaut : la suite n'a pas été examinée "
                              "(tolvanctl audit … --all examine tout).</p>\n");
}

// The figures are those of the Summary and cover the faultless instances too, which close() has
// dropped. The legend below the table follows the order used for columns and faults.
void AuditReport::writeTotals(QString &out, const Summary &summary)
{
    const auto row = [](const QString &label, std::int64_t n, bool total = false) {
        return (total ? QStringLiteral("<tr class=\"total\"><th>") : QStringLiteral("<tr><th>")) + label
               + QStringLiteral("</th><td>") + QString::number(n) + QStringLiteral("</td></tr>");
    };
    out += QStringLiteral("<table class=\"bilan\">") + row(QStringLiteral("Instances examinées"), summary.instances, true)
           + row(QStringLiteral("Instances en défaut"), summary.instancesWithFault, true)
           + row(QStringLiteral("Jours examinés"), summary.days, true)
           + row(QStringLiteral("Valides"), summary.count(Status::Valid))
           + row(QStringLiteral("Archives absentes"), summary.count(Status::ArchiveMissing))
           + row(QStringLiteral("Signatures absentes"), summary.count(Status::SignatureMissing))
           + row(QStringLiteral("Signatures invalides"), summary.count(Status::Invalid))
           + row(QStringLiteral("Fichiers illisibles"), summary.count(Status::Unreadable))
           + row(QStringLiteral("Dossiers d'archives absents"), summary.count(Status::FolderMissing))
           + row(QStringLiteral("Dates invalides"), summary.count(Status::InvalidDate)) + QStringLiteral("</table>\n");

    out += QStringLiteral("<ul class=\"legende\">");
    for (const std::uint8_t status : kLegendOrder)
        out += QStringLiteral("<li>") + key(status) + QString::fromUtf8(look(status).label) + QStringLiteral("</li>");
    out += QStringLiteral("</ul>\n");
}

void AuditReport::writeFaultTable(QString &out) const
{
    // Each instance's first and last faulty day and its days of each kind of fault, as its
    // calendar shows them; a finding of the instance itself that marks no day (a period that is
    // no date) counts once. Only the kinds found somewhere get a column.
    struct Row {
        std::int64_t first = -1;
        std::int64_t last = -1;
        std::array<std::int64_t, kStatusCount> days{};
    };
    std::vector<Row> rows;
    rows.reserve(m_faulty.size());
    std::array<bool, kStatusCount> found{};
    for (const Instance &in : m_faulty) {
        Row row;
        for (std::size_t i = 0; i < in.days.size(); ++i) {
            const std::uint8_t day = in.days[i];
            // Valid and unexamined days are passed over; the second test also keeps kNotExamined,
            // 255, out of days.at(), which would throw.
            if (day == code(Status::Valid) || day >= kStatusCount)
                continue;
            ++row.days.at(day);
            row.last = static_cast<std::int64_t>(i);
            if (row.first < 0)
                row.first = row.last;
        }
        // max() with 1 keeps a larger count: a missing folder over a 31-day period stays at 31,
        // while an own finding that filled no day becomes 1.
        for (const auto &ownLine : in.ownLines)
            row.days.at(code(ownLine.first)) = std::max<std::int64_t>(row.days.at(code(ownLine.first)), 1);
        for (std::size_t s = 0; s < kStatusCount; ++s)
            found.at(s) = found.at(s) || row.days.at(s) > 0;
        rows.push_back(row);
    }
    std::vector<std::uint8_t> columns;
    // The range test must come first, because found.at(kNotExamined) would throw. Going through
    // kLegendOrder gives the columns the order of the legend.
    for (const std::uint8_t status : kLegendOrder)
        if (status < kStatusCount && found.at(status))
            columns.push_back(status);

    out += QStringLiteral("<div class=\"colonnes\"><table class=\"sommaire\" id=\"sommaire\"><caption>Instances en défaut "
                          "(%1)</caption><thead><tr>"
                          "<th>Instance</th><th>Premier jour en défaut</th><th>Dernier jour en défaut</th>")
               .arg(m_faulty.size());
    for (const std::uint8_t status : columns)
        out += QStringLiteral("<th class=\"genre\">") + key(status) + QString::fromUtf8(look(status).label)
               + QStringLiteral("</th>");
    out += QStringLiteral("</tr></thead><tbody>\n");
    const auto dayText = [this](std::int64_t index) {
        // The negative index is settled before m_firstDate is read, which has no value when the
        // period is not valid.
        return index < 0 ? QStringLiteral("–") : m_firstDate->addDays(index).toString(QStringLiteral("dd/MM/yyyy"));
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row &row = rows[r];
        const std::int64_t n = m_faulty[r].number;
        out += QStringLiteral("<tr><td><a href=\"#%1\">%2</a></td><td>%3</td><td>%4</td>")
                   .arg(anchor(n))
                   .arg(n)
                   .arg(dayText(row.first), dayText(row.last));
        // A kind this instance lacks still writes an empty cell, so later cells stay under their
        // heading.
        for (const std::uint8_t status : columns)
            out += row.days.at(status) > 0 ? QStringLiteral("<td>%1</td>").arg(row.days.at(status)) : QStringLiteral("<td></td>");
        out += QStringLiteral("</tr>\n");
    }
    out += QStringLiteral("</tbody></table></div>\n");
}

// Writes one section, whose id is the same anchor() that the table of faults links to; changing
// one without the other would break the links.
void AuditReport::writeInstance(QString &out, const Instance &in) const
{
    out += QStringLiteral("<section class=\"instance\" id=\"%1\"><h2>Instance %2 · %3")
               .arg(anchor(in.number))
               .arg(in.number)
               .arg(esc(in.folderCode));
    if (in.faultDays > 0)
        out += QStringLiteral(" · %1 %2 en défaut")
                   .arg(in.faultDays)
                   .arg(in.faultDays > 1 ? QStringLiteral("jours") : QStringLiteral("jour"));
    out += QStringLiteral("</h2>\n<p class=\"chemin\">") + esc(escapedPath(layout::archivesFolder(in.folderCode).nativePath()))
           + QStringLiteral("</p>\n");
    if (m_firstDate)
        writeCalendar(out, in);
    writeFaults(out, in);
    out += QStringLiteral("</section>\n");
}

// Finds the instances by subtraction: the run is taken to examine consecutive numbers from
// m_options.first, so those below first + summary.instances and not in m_faulty are without fault,
// and those from there to m_options.last were not examined. With instances 1 to 10, a stop at 4
// and a fault there, it writes 1–3 and then 5–10, 6 in number.
void AuditReport::writeIndex(QString &out, const Summary &summary) const
{
    std::vector<std::int64_t> faultyNumbers; // in the order of the run, ascending
    faultyNumbers.reserve(m_faulty.size());
    for (const Instance &in : m_faulty)
        faultyNumbers.push_back(in.number);
    std::vector<std::int64_t> clean;
    // binary_search() needs faultyNumbers ascending, which holds as long as add() receives the
    // instances in that order.
    for (std::int64_t n = m_options.first; n < m_options.first + summary.instances; ++n)
        if (!std::binary_search(faultyNumbers.begin(), faultyNumbers.end(), n))
            clean.push_back(n);
    out += QStringLiteral("<p class=\"ok\"><b>Instances sans défaut (%1) :</b> %2</p>\n")
               .arg(clean.size())
               .arg(clean.empty() ? QStringLiteral("aucune") : ranges(clean));
    // The instances past the one where the run stopped, in one run of numbers.
    if (const std::int64_t next = m_options.first + summary.instances; next <= m_options.last)
        out += QStringLiteral("<p class=\"ok\"><b>Instances non examinées (%1) :</b> %2</p>\n")
                   .arg(m_options.last - next + 1)
                   .arg(next == m_options.last ? QString::number(next)
                                               : QString::number(next) + QStringLiteral("–") + QString::number(m_options.last));
}

// Call it after the last add(): close() must run first, or a faulty last instance would be missing
// from the page. The parts are appended in page order to one string. Table and sections are left
// out when no instance is faulty; the index is written in both cases.
QByteArray AuditReport::html(const Summary &summary)
{
    close();
    const QString heading = title();
    QString out;
    writeHead(out, heading);
    writeGrid(out);
    writeHeader(out, heading, summary);
    writeTotals(out, summary);
    if (!m_faulty.empty()) {
        writeFaultTable(out);
        out += QStringLiteral("<div class=\"colonnes\">\n");
        for (const Instance &in : m_faulty)
            writeInstance(out, in);
        out += QStringLiteral("</div>\n");
    }
    writeIndex(out, summary);
    out += QStringLiteral("</body>\n</html>\n");
    return out.toUtf8();
}

} // namespace tolvan::audit
