#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <span>

namespace tolvan::cli {

// An option a command takes, as its synopsis shows it and its reader takes it.
struct Option {
    const char *name;  // without "--"
    const char *value; // what stands after it in the synopsis (FICHIER_CLE, text|json); nullptr for a switch
    const char *help;  // what it does, in a few words
    // The option it goes with, when it means something only beside that one: shown inside its
    // brackets ("[--all [--verbose]]").
    const char *within = nullptr;
    // Its value names a file: an empty value is wrong usage.
    bool namesFile = false;
};

// The one reader of every command's arguments. Options may stand anywhere: "--name" for a
// switch, "--name VALUE" or "--name=VALUE" for an option that takes a value; "--" ends the
// options. Everything else is positional, in order. An unknown option, a value missing or given
// to a switch, or an option given twice makes ok() false with the reason in error().
class Arguments {
public:
    Arguments(const QStringList &args, const QStringList &switches, const QStringList &valued);
    // The same with a command's options: those with a value take one, the others are switches.
    Arguments(const QStringList &args, std::span<const Option> options);

    [[nodiscard]] bool ok() const { return m_error.isEmpty(); }
    [[nodiscard]] const QString &error() const { return m_error; }
    [[nodiscard]] bool has(const QString &name) const; // a switch given, or a valued option given
    [[nodiscard]] std::optional<QString> value(const QString &name) const;
    [[nodiscard]] const QStringList &positional() const { return m_positional; }

private:
    QStringList m_positional;
    QStringList m_given;  // names of the options given, without "--"
    QStringList m_values; // their values ("" for a switch), in the same order
    QString m_error;
};

// An instance number as typed: digits only (no sign, no blank), from layout::kFirstInstance to
// layout::kLastInstance.
[[nodiscard]] std::optional<std::int64_t> parseInstance(const QString &text);
// "numéro d'instance invalide : « TEXT » (un nombre entier de 1 à 999 est attendu)"
[[nodiscard]] QString invalidInstanceMessage(const QString &text);

struct InstanceRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
};
// A range given as "FIRST-LAST" in one argument, or a single instance "N" (first = last = N).
// On a wrong number or FIRST > LAST, nothing, and the reason in error.
[[nodiscard]] std::optional<InstanceRange> parseRange(const QString &text, QString &error);
// A range given as two arguments FIRST LAST.
[[nodiscard]] std::optional<InstanceRange> parseRange(const QString &first, const QString &last, QString &error);
// The range at the head of the positional arguments, as FIRST LAST or FIRST-LAST, followed by
// exactly `after` more arguments. Nothing when the count does not fit (error left empty: the
// usage line says it) or a number is wrong (the reason in error).
[[nodiscard]] std::optional<InstanceRange> parseLeadingRange(const QStringList &positional, qsizetype after, QString &error);

// --format text|json (text when absent). Nothing and the reason in error for another value.
enum class Format { Text, Json };
[[nodiscard]] std::optional<Format> parseFormat(const Arguments &args, QString &error);

} // namespace tolvan::cli
