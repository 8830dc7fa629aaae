/*
 * Table-driven checks of three text helpers: retEncode turns bytes with an optional encoding tag
 * into UTF-8, dateJourMoisAn2 shortens a year-first date to day/month/two-digit year, and
 * leadingInteger reads the number at the start of a text. Each test walks a local table of inputs
 * and expected results and puts the row's name or input in the failure message, so covering a new
 * case means adding a row.
 */
#include "common/NumberParse.h"
#include "common/cDiv.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
using tolvan::TaggedText;
namespace cDiv = tolvan::cDiv;
using Enc = QStringConverter::Encoding;

TEST(TextHelpers, RetEncode)
{
    struct Row {
        const char *name;
        TaggedText in;
        QByteArray out;
    };
    const Row table[] = {
        {"untagged invalid UTF-8 kept",
         {QByteArray("\xFF\xFE"
                     "ab\xC3",
                     5),
          std::nullopt},
         QByteArray("\xFF\xFE"
                    "ab\xC3",
                    5)},
        {"untagged empty", {{}, std::nullopt}, {}},
        {"Latin-1 e acute", {QByteArray("caf\xE9"), Enc::Latin1}, QByteArray("caf\xC3\xA9")},
        {"UTF-16LE e acute", {QByteArray("\xE9\x00", 2), Enc::Utf16LE}, QByteArray("\xC3\xA9")},
        {"UTF-8 unchanged", {QByteArray("caf\xC3\xA9"), Enc::Utf8}, QByteArray("caf\xC3\xA9")},
    };
    for (const Row &row : table) {
        const TaggedText got = cDiv::retEncode(row.in);
        // Compared as hex so that bytes which are not valid UTF-8, such as FF FE, stay readable in
        // a failure message.
        EXPECT_EQ(got.bytes.toHex(), row.out.toHex()) << row.name;
        // The result is tagged UTF-8 even for the untagged rows, including the one whose invalid
        // bytes pass through unchanged.
        EXPECT_EQ(got.encoding, std::optional<Enc>(Enc::Utf8)) << row.name;
    }
}

TEST(TextHelpers, DateJourMoisAn2)
{
    // A time after the date is dropped, an empty text leaves just the two slashes, and a date
    // without a day shows the month twice: "2024-03" gives "03/03/24".
    const std::pair<const char *, const char *> table[] = {
        {"2023-12-31", "31/12/23"}, {"2024-03-15", "15/03/24"},          {"", "//"},
        {"2024-03", "03/03/24"},    {"2024-03-15 10:20:30", "15/03/24"},
    };
    for (const auto &[in, out] : table)
        EXPECT_EQ(cDiv::dateJourMoisAn2(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

TEST(TextHelpers, LeadingInteger)
{
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // Fractions are cut toward zero ("-7.9" gives -7), an exponent counts only when digits follow
    // it ("1E+2x" gives 100, "2e" gives 2), and values beyond 64 bits stop at kMax or kMin.
    const std::pair<const char *, std::int64_t> table[] = {
        {"12abc", 12},
        {"7.9", 7},
        {"", 0},
        {"abc", 0},
        {"-3", -3},
        {"  42", 42},
        {"1e3", 1000},
        {"1E+2x", 100},
        {"2e", 2},
        {"+5", 5},
        {".5", 0},
        {"-0.9", 0},
        {"-7.9", -7},
        {"-", 0},
        {"+-5", 0},
        {"99999999999999999999", kMax},
        {"-99999999999999999999", kMin},
        {"1e400", kMax},
        {"-1e400", kMin},
        {"1e-400", 0},
    };
    for (const auto &[in, out] : table)
        EXPECT_EQ(tolvan::leadingInteger(QString::fromLatin1(in)), out) << '"' << in << '"';
}

} // namespace
