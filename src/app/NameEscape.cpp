/*
 * Turns names and paths into text that stays readable on one line. One scan asks for the escape at
 * each position and copies the unescaped runs between whole; names and paths differ only in the
 * separator left alone. The JSON form instead replaces lone surrogates, and the hexadecimal form
 * supplies the bytes which that replacement loses.
 */
#include "app/NameEscape.h"

#include "platform/FileName.h"

#include <QDir>

namespace tolvan {
namespace {

bool hides(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// The escape of the character (or surrogate pair) at text[i], empty when it stays as it is.
QString escapeAt(QStringView text, qsizetype i, QChar keep, bool &pair)
{
    const auto hex = [](char32_t code, int width) { return QString::number(code, 16).rightJustified(width, QLatin1Char('0')); };
    pair = false;
    if (const int byte = platform::escapedByteAt(text, i); byte >= 0)
        return QStringLiteral("\\x") + hex(static_cast<char32_t>(byte), 2);
    const QChar c = text.at(i);
    pair = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
    const char32_t code = pair ? QChar::surrogateToUcs4(c, text.at(i + 1)) : c.unicode();
    // With a null keep, as for names, the comparison fails and the backslash is doubled.
    if (c == QLatin1Char('\\'))
        return c == keep ? QString() : QStringLiteral("\\\\");
    if (c == QLatin1Char('\n'))
        return QStringLiteral("\\n");
    if (c == QLatin1Char('\r'))
        return QStringLiteral("\\r");
    if (c == QLatin1Char('\t'))
        return QStringLiteral("\\t");
    if (code < 0x80 && hides(code))
        return QStringLiteral("\\x") + hex(code, 2);
    if (hides(code) || (c.isSurrogate() && !pair))
        return QStringLiteral("\\u{") + hex(code, 4) + QLatin1Char('}');
    return {};
}

QString escaped(QStringView text, QChar keep)
{
    QString out;
    qsizetype start = 0; // the run of characters that stay as they are, not yet copied
    for (qsizetype i = 0; i < text.size(); ++i) {
        bool pair = false;
        const QString escape = escapeAt(text, i, keep, pair);
        if (!escape.isEmpty()) {
            out += text.sliced(start, i - start);
            out += escape;
            start = i + (pair ? 2 : 1);
        }
        // Steps over the low half of a pair, which would look like a lone surrogate if examined by
        // itself.
        if (pair)
            ++i;
    }
    // An escape moves start to at least 1, so 0 means that nothing was replaced.
    if (start == 0)
        return text.toString();
    out += text.sliced(start);
    return out;
}

} // namespace

QString escapedName(QStringView name) { return escaped(name, QChar()); }

QString escapedPath(QStringView path) { return escaped(path, QDir::separator()); }

QString shownPath(const QString &path) { return escapedPath(QDir::toNativeSeparators(path)); }

QString jsonName(QStringView name)
{
    QString out = name.toString();
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

QString nameBytesHex(QStringView name)
{
    // A U+FFFD already in the name is kept by jsonName, so it alone calls for no bytes.
    if (jsonName(name) == name)
        return {};
    return QString::fromLatin1(platform::fileNameBytes(name).toHex());
}

} // namespace tolvan
