/*
 * Checks command-line parsing on plain string lists, without starting a program. An Arguments
 * object is built from the raw words and two lists of known options, then asked for its state, its
 * positional words and its options' values. The range and format parsers return an empty result on
 * failure and put the reason, in French, in the caller's `error`. The expected messages are
 * compared whole, so a change of wording in the parsers has to be made here too.
 */
#include "cli/Arguments.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace tolvan::cli {
namespace {

// Test texts are ASCII.
QStringList list(std::initializer_list<const char *> items)
{
    QStringList l;
    for (const char *item : items)
        l.append(QString::fromUtf8(item));
    return l;
}
QString s(const char *text) { return QString::fromUtf8(text); }

// Option names are listed without their dashes. A name's list decides whether it takes a value:
// `--dry-run=1` is refused because dry-run stands among the switches.
const QStringList kSwitches{QStringLiteral("dry-run"), QStringLiteral("explain")};
const QStringList kValued{QStringLiteral("key"), QStringLiteral("format")};

TEST(ArgumentsTest, OptionsStandAnywhereAndTheRestIsPositional)
{
    // Both ways to give a value are used, `--key k.pem` and `--format=json`. The bare `--` ends
    // the options, so the `--explain` after it counts as a positional word although it is a known
    // switch.
    const Arguments a(list({"1", "--key", "k.pem", "2", "--dry-run", "--format=json", "--", "--explain"}), kSwitches, kValued);
    ASSERT_TRUE(a.ok()) << a.error().toStdString();
    EXPECT_EQ(a.positional(), list({"1", "2", "--explain"}));
    EXPECT_EQ(a.value(s("key")), std::optional<QString>(QStringLiteral("k.pem")));
    EXPECT_EQ(a.value(s("format")), std::optional<QString>(QStringLiteral("json")));
    EXPECT_TRUE(a.has(s("dry-run")));
    EXPECT_FALSE(a.has(s("explain")));
    EXPECT_FALSE(a.value(s("explain")).has_value());
}

TEST(ArgumentsTest, WrongOptionsAreRefusedWithTheirReason)
{
    const struct {
        QStringList args;
        const char *error;
    } cases[] = {
        {list({"--bogus"}), "option inconnue : --bogus"},
        {list({"x", "--key"}), "valeur manquante après --key"},
        {list({"--dry-run=1"}), "l'option --dry-run ne prend pas de valeur"},
        {list({"--explain", "--explain"}), "option donnée deux fois : --explain"},
    };
    for (const auto &c : cases) {
        const Arguments a(c.args, kSwitches, kValued);
        EXPECT_FALSE(a.ok()) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(a.error().toStdString(), std::string(c.error));
    }
}

TEST(ArgumentsTest, InstanceNumbersAreDigitsFromOneTo999)
{
    for (const char *good : {"1", "42", "800", "999", "007"})
        EXPECT_TRUE(parseInstance(QString::fromLatin1(good)).has_value()) << good;
    // The last text is a digit three in Arabic script: a digit for Unicode, yet refused, since
    // only 0 to 9 count. It is also why this loop decodes UTF-8 where the one above can use
    // Latin-1.
    for (const char *bad : {"", "0", "1000", "+1", "-1", " 1", "1 ", "1e2", "0x10", "abc", "٣"})
        EXPECT_FALSE(parseInstance(QString::fromUtf8(bad)).has_value()) << bad;
}

TEST(ArgumentsTest, RangesInOneOrTwoArguments)
{
    QString error;
    auto r = parseRange(QStringLiteral("3-7"), error);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, 3);
    EXPECT_EQ(r->last, 7);
    r = parseRange(QStringLiteral("5"), error);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, 5);
    EXPECT_EQ(r->last, 5);
    EXPECT_FALSE(parseRange(QStringLiteral("7-3"), error));
    EXPECT_EQ(error, QStringLiteral("plage d'instances vide : 7 est après 3"));
    EXPECT_FALSE(parseRange(QStringLiteral("1"), QStringLiteral("+2"), error));
    // The message names the faulty bound, here the second argument, and must be the one
    // invalidInstanceMessage builds.
    EXPECT_EQ(error, invalidInstanceMessage(QStringLiteral("+2")));
    EXPECT_FALSE(parseRange(QStringLiteral("1-"), error));
}

// A command's positional arguments: the range first (two numbers, or one with a dash), then what
// the command takes after it. A wrong count leaves the error empty for the usage line to say.
TEST(ArgumentsTest, LeadingRangeFitsTheCountOfWhatFollows)
{
    struct Case {
        QStringList positional;
        // How many words must follow the range. With 1, {"2", "9", "stop"} leaves two words for
        // the range and {"2-9", "stop"} leaves one, which then needs its dash.
        qsizetype after;
        std::optional<std::pair<std::int64_t, std::int64_t>> range;
        bool error; // a reason given, not only the usage
    };
    const std::vector<Case> cases{
        {list({"2", "9"}), 0, std::pair<std::int64_t, std::int64_t>{2, 9}, false},
        {list({"2-9"}), 0, std::pair<std::int64_t, std::int64_t>{2, 9}, false},
        {list({"2", "9", "stop"}), 1, std::pair<std::int64_t, std::int64_t>{2, 9}, false},
        {list({"2-9", "stop"}), 1, std::pair<std::int64_t, std::int64_t>{2, 9}, false},
        {list({"5"}), 0, std::nullopt, false},           // one number without a dash
        {list({"5", "stop"}), 1, std::nullopt, false},   // the same before an action
        {list({"1", "2", "3"}), 0, std::nullopt, false}, // one too many
        {list({}), 1, std::nullopt, false},
        {list({"9-2", "stop"}), 1, std::nullopt, true},
        {list({"1", "+2"}), 0, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.positional.join(QLatin1Char(' ')).toStdString());
        QString error;
        const auto r = parseLeadingRange(c.positional, c.after, error);
        EXPECT_EQ(r.has_value(), c.range.has_value());
        // EXPECT_EQ lets the test go on after a mismatch, so both sides are checked before either
        // is dereferenced.
        if (r && c.range) {
            EXPECT_EQ(r->first, c.range->first);
            EXPECT_EQ(r->last, c.range->second);
        }
        EXPECT_EQ(!error.isEmpty(), c.error) << error.toStdString();
    }
}

TEST(ArgumentsTest, FormatIsTextOrJson)
{
    QString error;
    // With no --format given, the result is text.
    EXPECT_EQ(parseFormat(Arguments({}, {}, kValued), error), Format::Text);
    EXPECT_EQ(parseFormat(Arguments(list({"--format", "json"}), {}, kValued), error), Format::Json);
    EXPECT_FALSE(parseFormat(Arguments(list({"--format", "xml"}), {}, kValued), error));
    EXPECT_EQ(error, QStringLiteral("format inconnu : « xml » (text ou json)"));
}

} // namespace
} // namespace tolvan::cli
