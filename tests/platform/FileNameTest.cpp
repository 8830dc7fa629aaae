#include "platform/FileName.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <vector>

namespace {
using tolvan::platform::escapedByteAt;
using tolvan::platform::fileNameBytes;
using tolvan::platform::fileNameFromBytes;

// The characters of a name, as UTF-16 code units, so that a carried byte (U+DC00 + byte) shows.
QString units(std::initializer_list<char16_t> list)
{
    QString s;
    for (const char16_t c : list)
        s.append(QChar(c));
    return s;
}

// Bytes read from a listing, the name they give, and back: every name a folder lists can be
// given back to the system byte for byte, and valid UTF-8 reads as itself.
TEST(FileName, BytesToNameAndBack)
{
    struct Row {
        const char *what;
        QByteArray bytes;
        QString name;
    };
    const std::vector<Row> table = {
        {"ASCII", "archive.csv", QStringLiteral("archive.csv")},
        {"empty", "", QString()},
        {"two-byte UTF-8", "\xC3\xA9", units({0xE9})},
        {"four-byte UTF-8", "\xF0\x9F\x98\x80", units({0xD83D, 0xDE00})},
        {"byte that starts nothing", "a\xFF", units({'a', 0xDCFF})},
        {"continuation byte alone", "\x80z", units({0xDC80, 'z'})},
        {"truncated sequence", "\xC3", units({0xDCC3})},
        {"overlong form", "\xC0\xAF", units({0xDCC0, 0xDCAF})},
        {"encoded surrogate", "\xED\xA0\x80", units({0xDCED, 0xDCA0, 0xDC80})},
        {"past U+10FFFF", "\xF4\x90\x80\x80", units({0xDCF4, 0xDC90, 0xDC80, 0xDC80})},
        {"ISO 8859-1 name", "r\xE9sum\xE9.csv", units({'r', 0xDCE9, 's', 'u', 'm', 0xDCE9, '.', 'c', 's', 'v'})},
        {"path keeps its separators", "/srv/a\xFF/b", units({'/', 's', 'r', 'v', '/', 'a', 0xDCFF, '/', 'b'})},
    };
    for (const Row &row : table) {
        EXPECT_EQ(fileNameFromBytes(row.bytes), row.name) << row.what;
        EXPECT_EQ(fileNameBytes(row.name).toHex(), row.bytes.toHex()) << row.what;
    }
}

// Only the characters that carry a byte give one: a real character beyond the first plane,
// whose low half lies in the same range, is an ordinary character.
TEST(FileName, EscapedByteAt)
{
    const QString name = units({'a', 0xDCFF, 0xD83D, 0xDCFF, 0xDC7F});
    const std::vector<int> expected = {-1, 0xFF, -1, -1, -1}; // U+DC7F would carry an ASCII byte: none does
    for (qsizetype i = 0; i < name.size(); ++i)
        EXPECT_EQ(escapedByteAt(name, i), expected[static_cast<std::size_t>(i)]) << "at " << i;
    // The pair U+D83D U+DCFF is the character U+1F4FF and goes out as its UTF-8.
    EXPECT_EQ(fileNameBytes(name.left(4)).toHex(), QByteArray("61fff09f93bf"));
}

} // namespace
