/*
 * Writes a missing folder or file as its window line or its French sentence, both from one table,
 * and rewrites a run's text from the first form to the second. windowLine and sentence look a kind
 * up and fill in the subject. sentences cuts the text into lines and gives each to sentenceOf,
 * which takes the first row that fits, so the order of the rows matters there.
 */
#include "instance/MissingLine.h"

#include <QRegularExpression>
#include <array>

namespace tolvan::missing {

namespace {

struct Form {
    Kind kind;
    const char16_t *window; // %1: the subject
    const char16_t *sentence;
};

// The specific forms come before "%1 nil.", which ends every one of them.
constexpr std::array kForms{
    Form{Kind::AdmServerFolder, u"definitdossiers: AdmServer %1 nil.", u"%1 : dossier admServer absent"},
    Form{Kind::AdmClientFolder, u"AdmClient de %1 nil.", u"%1 : dossier admClient absent"},
    Form{Kind::JsFolder, u"JS de %1 nil.", u"%1 : dossier js de admClient absent"},
    Form{Kind::CustServerFolder, u"CustServer de %1 nil.", u"%1 : dossier custServer absent"},
    Form{Kind::AdmServerSource, u"AdmServer source nil.", u"source : dossier admServer absent"},
    Form{Kind::JsSource, u"JS source nil.", u"source : dossier js de admClient absent"},
    Form{Kind::SharedSource, u"Shared source nil.", u"source : dossier shared absent"},
    Form{Kind::CustServerSource, u"CustServer source nil.", u"source : dossier custServer absent"},
    Form{Kind::InstanceFolder, u"%1 nil.", u"%1 : dossier de l'instance absent"},
    Form{Kind::DatabaseFile, u"%1 nil.", u"%1 : base de données absente"},
    Form{Kind::ArchiveFolder, u"%1 nil.", u"%1 : dossier des archives absent"},
};

const Form &form(Kind kind)
{
    for (const Form &f : kForms)
        if (f.kind == kind)
            return f;
    // Each Kind has a row; a new one added without its row would end here and read as an archive
    // folder.
    return kForms.back();
}

QString filled(const char16_t *text, const QString &subject)
{
    QString out = QString::fromUtf16(text);
    return out.replace(QStringLiteral("%1"), subject); // replace, not arg(): a path may hold %2
}

// The sentence for one line of a maintenance run, or the line itself.
QString sentenceOf(const QString &line)
{
    static const QRegularExpression folderCode(QStringLiteral("^c[0-9]{4}$"));
    for (const Form &f : kForms) {
        if (f.kind == Kind::ArchiveFolder)
            continue;
        const QString window = QString::fromUtf16(f.window);
        const qsizetype at = window.indexOf(QStringLiteral("%1"));
        // A form without a subject must be the whole line.
        if (at < 0) {
            if (line == window)
                return QString::fromUtf16(f.sentence);
            continue;
        }
        const QString before = window.left(at);
        const QString after = window.mid(at + 2);
        // The subject needs at least one character, and the length test also keeps before and
        // after from overlapping. In "JS de c0351 nil.", 16 characters less 6 and 5 leave the 5 of
        // c0351.
        if (line.size() <= before.size() + after.size() || !line.startsWith(before) || !line.endsWith(after))
            continue;
        const QString subject = line.mid(before.size(), line.size() - before.size() - after.size());
        // The next row, DatabaseFile, has the same window text and takes whatever subject is
        // turned away here.
        if (f.kind == Kind::InstanceFolder && !folderCode.match(subject).hasMatch())
            continue; // a path: the database file
        return filled(f.sentence, subject);
    }
    return line;
}

} // namespace

QString windowLine(Kind kind, const QString &subject) { return filled(form(kind).window, subject); }

QString sentence(Kind kind, const QString &subject) { return filled(form(kind).sentence, subject); }

QString sentences(const QString &text)
{
    // Each window form ends this way, so a text without it has no line to replace.
    if (!text.contains(QStringLiteral(" nil.")))
        return text;
    QString out;
    out.reserve(text.size() + 64);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        end = end < 0 ? text.size() : end + 1;
        // The line end is set aside because the forms must match up to the last character, then
        // copied back unchanged: "c0351 nil.\r\n" has end 12 and bodyEnd 10.
        qsizetype bodyEnd = end;
        while (bodyEnd > start && (text[bodyEnd - 1] == QLatin1Char('\n') || text[bodyEnd - 1] == QLatin1Char('\r')))
            --bodyEnd;
        out += sentenceOf(text.mid(start, bodyEnd - start));
        out += QStringView(text).mid(bodyEnd, end - bodyEnd);
        start = end;
    }
    return out;
}

} // namespace tolvan::missing
