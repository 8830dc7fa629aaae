/*
 * Turns a command's raw arguments into options, positional arguments and checked values. The
 * Arguments constructor scans the list once and stops at its first error, so its contents are
 * complete only when ok() is true. The parse functions then work on the strings it hands out; each
 * gives nothing on failure, and both ends of a range pass through parseInstance.
 */
#include "cli/Arguments.h"

#include "instance/InstanceLayout.h"

namespace tolvan::cli {
namespace {
QStringList optionNames(std::span<const Option> options, bool valued)
{
    QStringList names;
    for (const Option &option : options)
        if ((option.value != nullptr) == valued)
            names << QString::fromUtf8(option.name);
    return names;
}
} // namespace

Arguments::Arguments(const QStringList &args, const QStringList &switches, const QStringList &valued)
{
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size() && m_error.isEmpty(); ++i) {
        const QString &arg = args.at(i);
        // A single dash does not open an option, so "-5" is positional. The first "--" is dropped;
        // a later one is kept as positional.
        if (optionsEnded || !arg.startsWith(QStringLiteral("--")) || arg.size() == 2) {
            if (!optionsEnded && arg == QStringLiteral("--"))
                optionsEnded = true;
            else
                m_positional.append(arg);
            continue;
        }
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        // For "--jobs=4", equals is 6, so four characters from index 2 give "jobs". Only the first
        // '=' splits: "--report=a=b" has the value "a=b".
        const QString name = arg.mid(2, equals < 0 ? -1 : equals - 2);
        std::optional<QString> inlineValue;
        if (equals >= 0)
            inlineValue = arg.mid(equals + 1);
        if (m_given.contains(name)) {
            m_error = QStringLiteral("option donnée deux fois : --") + name;
        } else if (switches.contains(name)) {
            // "--all=" is refused too: an empty inline value still counts as one.
            if (inlineValue)
                m_error = QStringLiteral("l'option --") + name + QStringLiteral(" ne prend pas de valeur");
            m_given.append(name);
            m_values.append(QString());
        } else if (valued.contains(name)) {
            // The next argument is taken even if it starts with "--", and ++i keeps the loop from
            // reading it again. "--name=" keeps its empty value and takes nothing.
            if (!inlineValue && i + 1 < args.size())
                inlineValue = args.at(++i);
            if (!inlineValue)
                m_error = QStringLiteral("valeur manquante après --") + name;
            // Name and value are appended together, even after an error, because value() finds
            // both by the same index.
            m_given.append(name);
            m_values.append(inlineValue.value_or(QString()));
        } else {
            m_error = QStringLiteral("option inconnue : --") + name;
        }
    }
}

Arguments::Arguments(const QStringList &args, std::span<const Option> options)
    : Arguments(args, optionNames(options, false), optionNames(options, true))
{
}

bool Arguments::has(const QString &name) const { return m_given.contains(name); }

std::optional<QString> Arguments::value(const QString &name) const
{
    const qsizetype at = m_given.indexOf(name);
    if (at < 0)
        return std::nullopt;
    return m_values.at(at);
}

std::optional<std::int64_t> parseInstance(const QString &text)
{
    // More digits than the last instance has cannot be an instance (and cannot overflow).
    if (text.isEmpty() || text.size() > QString::number(layout::kLastInstance).size())
        return std::nullopt;
    // QChar::isDigit would also accept digits of other scripts. Leading zeros pass within the
    // length limit: if the last instance is 999, "007" gives 7 but "0007" is refused.
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const std::int64_t n = text.toLongLong();
    if (n < layout::kFirstInstance || n > layout::kLastInstance)
        return std::nullopt;
    return n;
}

QString invalidInstanceMessage(const QString &text)
{
    return QStringLiteral("numéro d'instance invalide : « %1 » (un nombre entier de %2 à %3 est attendu)")
        .arg(text)
        .arg(layout::kFirstInstance)
        .arg(layout::kLastInstance);
}

std::optional<InstanceRange> parseRange(const QString &first, const QString &last, QString &error)
{
    const auto a = parseInstance(first);
    if (!a) {
        error = invalidInstanceMessage(first);
        return std::nullopt;
    }
    const auto b = parseInstance(last);
    if (!b) {
        error = invalidInstanceMessage(last);
        return std::nullopt;
    }
    if (*a > *b) {
        error = QStringLiteral("plage d'instances vide : ") + first + QStringLiteral(" est après ") + last;
        return std::nullopt;
    }
    return InstanceRange{*a, *b};
}

std::optional<InstanceRange> parseRange(const QString &text, QString &error)
{
    // "-5" splits into an empty first end and "1-2-3" into "1" and "2-3"; parseInstance refuses
    // both.
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return parseRange(text, text, error);
    return parseRange(text.left(dash), text.mid(dash + 1), error);
}

std::optional<InstanceRange> parseLeadingRange(const QStringList &positional, qsizetype after, QString &error)
{
    if (positional.size() == after + 2)
        return parseRange(positional.at(0), positional.at(1), error);
    // With `after` 2, "1-9 A B" fits but "5 A B" does not: the dash is required here. The final
    // return leaves error untouched, so the caller passes it in empty.
    if (positional.size() == after + 1 && positional.at(0).contains(QLatin1Char('-')))
        return parseRange(positional.at(0), error);
    return std::nullopt;
}

std::optional<Format> parseFormat(const Arguments &args, QString &error)
{
    const auto value = args.value(QStringLiteral("format"));
    // The match is exact: "JSON" is refused, and so is the empty value of "--format=", which does
    // not count as absent.
    if (!value || *value == QStringLiteral("text"))
        return Format::Text;
    if (*value == QStringLiteral("json"))
        return Format::Json;
    error = QStringLiteral("format inconnu : « ") + *value + QStringLiteral(" » (text ou json)");
    return std::nullopt;
}

} // namespace tolvan::cli
