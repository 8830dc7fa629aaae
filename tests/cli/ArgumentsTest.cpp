#include "cli/Arguments.h"

#include <gtest/gtest.h>

namespace tolvan::cli {
namespace {

// Arguments written as plain literals, as a shell hands them over.
QStringList argv(std::initializer_list<const char *> words)
{
    QStringList list;
    for (const char *w : words)
        list.append(QString::fromUtf8(w));
    return list;
}
QString str(const char *text) { return QString::fromUtf8(text); }

const QStringList kSwitches{QStringLiteral("dry-run"), QStringLiteral("explain")};
const QStringList kValued{QStringLiteral("key"), QStringLiteral("format")};

TEST(ArgumentsTest, OptionsStandAnywhereAndTheRestIsPositional)
{
    const Arguments a(argv({"1", "--key", "k.pem", "2", "--dry-run", "--format=json", "--", "--explain"}), kSwitches, kValued);
    ASSERT_TRUE(a.ok()) << a.error().toStdString();
    EXPECT_EQ(a.positional(), argv({"1", "2", "--explain"}));
    EXPECT_EQ(a.value(str("key")), QStringLiteral("k.pem"));
    EXPECT_EQ(a.value(str("format")), QStringLiteral("json"));
    EXPECT_TRUE(a.has(str("dry-run")));
    EXPECT_FALSE(a.has(str("explain")));
    EXPECT_FALSE(a.value(str("explain")).has_value());
}

TEST(ArgumentsTest, WrongOptionsAreRefusedWithTheirReason)
{
    const struct {
        QStringList args;
        const char *error;
    } cases[] = {
        {argv({"--bogus"}), "option inconnue : --bogus"},
        {argv({"x", "--key"}), "valeur manquante après --key"},
        {argv({"--dry-run=1"}), "l'option --dry-run ne prend pas de valeur"},
        {argv({"--explain", "--explain"}), "option donnée deux fois : --explain"},
    };
    for (const auto &c : cases) {
        const Arguments a(c.args, kSwitches, kValued);
        EXPECT_FALSE(a.ok()) << c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(a.error().toStdString(), c.error);
    }
}

TEST(ArgumentsTest, InstanceNumbersAreDigitsFromOneTo999)
{
    for (const char *good : {"1", "42", "800", "999", "007"})
        EXPECT_TRUE(parseInstance(QString::fromLatin1(good)).has_value()) << good;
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
    EXPECT_EQ(error, invalidInstanceMessage(QStringLiteral("+2")));
    EXPECT_FALSE(parseRange(QStringLiteral("1-"), error));
}

TEST(ArgumentsTest, FormatIsTextOrJson)
{
    QString error;
    EXPECT_EQ(parseFormat(Arguments({}, {}, kValued), error), Format::Text);
    EXPECT_EQ(parseFormat(Arguments(argv({"--format", "json"}), {}, kValued), error), Format::Json);
    EXPECT_FALSE(parseFormat(Arguments(argv({"--format", "xml"}), {}, kValued), error));
    EXPECT_EQ(error, QStringLiteral("format inconnu : « xml » (text ou json)"));
}

} // namespace
} // namespace tolvan::cli
