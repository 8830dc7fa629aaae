#include "app/NameEscape.h"
#include "platform/FileName.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
using tolvan::escapedName;
using tolvan::escapedPath;
using tolvan::jsonName;
using tolvan::nameBytesHex;

QString fromBytes(const QByteArray &bytes) { return tolvan::platform::fileNameFromBytes(bytes); }

// Names as a folder listing gives them (bytes read through the listing's codec), as they print
// in a line of text and as they go into JSON.
TEST(NameEscape, NamesFromDisk)
{
    struct Row {
        const char *what;
        QByteArray bytes;
        const char *text; // UTF-8
        const char *json; // UTF-8
        const char *hex;  // empty when the JSON string keeps the bytes
    };
    const Row table[] = {
        {"ordinary", "archive-fiscale-2024-01-09.csv", "archive-fiscale-2024-01-09.csv", "archive-fiscale-2024-01-09.csv", ""},
        {"accents stay", "r\xC3\xA9sum\xC3\xA9", "r\xC3\xA9sum\xC3\xA9", "r\xC3\xA9sum\xC3\xA9", ""},
        {"line end that forges a line", "a.csv : valide\nb.csv", "a.csv : valide\\nb.csv", "a.csv : valide\nb.csv", ""},
        {"carriage return, tab", "a\rb\tc", "a\\rb\\tc", "a\rb\tc", ""},
        {"terminal escape", "\x1b[2Ka", "\\x1b[2Ka", "\x1b[2Ka", ""},
        {"delete", "a\x7f", "a\\x7f", "a\x7f", ""},
        {"backslash", "a\\n", "a\\\\n", "a\\n", ""},
        {"byte that is not UTF-8", "a\xff.csv", "a\\xff.csv", "a\xEF\xBF\xBD.csv", "61ff2e637376"},
        {"truncated sequence", "\xC3", "\\xc3", "\xEF\xBF\xBD", "c3"},
        {"encoded surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "eda080"},
        {"C1 control", "a\xC2\x85z", "a\\u{0085}z", "a\xC2\x85z", ""},
        {"right-to-left override", "a\xE2\x80\xAEvsc.exe", "a\\u{202e}vsc.exe", "a\xE2\x80\xAEvsc.exe", ""},
        {"line separator", "a\xE2\x80\xA8z", "a\\u{2028}z", "a\xE2\x80\xA8z", ""},
        {"tag character", "a\xF3\xA0\x80\x81", "a\\u{e0001}", "a\xF3\xA0\x80\x81", ""},
        {"character beyond the first plane stays", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", ""},
    };
    for (const Row &row : table) {
        const QString name = fromBytes(row.bytes);
        EXPECT_EQ(tolvan::platform::fileNameBytes(name).toHex(), row.bytes.toHex()) << row.what;
        EXPECT_EQ(escapedName(name), QString::fromUtf8(row.text)) << row.what;
        EXPECT_EQ(jsonName(name), QString::fromUtf8(row.json)) << row.what;
        EXPECT_EQ(nameBytesHex(name), QLatin1String(row.hex)) << row.what;
        EXPECT_FALSE(escapedName(name).contains(QLatin1Char('\n'))) << row.what;
    }
}

// A lone surrogate that carries no byte (a Windows name may hold one) is shown by its number.
TEST(NameEscape, LoneSurrogate)
{
    const QString name = QStringLiteral("a") + QChar(char16_t(0xD800)) + QStringLiteral("b");
    EXPECT_EQ(escapedName(name), QStringLiteral("a\\u{d800}b"));
    EXPECT_EQ(jsonName(name), QStringLiteral("a\uFFFDb"));
}

// A path keeps the system's separator; a backslash that is part of a name does not.
TEST(NameEscape, PathKeepsItsSeparators)
{
    const QString sep = QDir::separator();
    const QString path = QStringLiteral("D:") + sep + QStringLiteral("apps") + sep + fromBytes("x\n\xff");
    EXPECT_EQ(escapedPath(path), QStringLiteral("D:") + sep + QStringLiteral("apps") + sep + QStringLiteral("x\\n\\xff"));
    if (sep != QLatin1String("\\")) {
        EXPECT_EQ(escapedPath(QStringLiteral("/a\\b")), QStringLiteral("/a\\\\b"));
    }
}

} // namespace
