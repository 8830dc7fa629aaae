#pragma once
#include "cli/Arguments.h"

#include <QString>
#include <QStringList>
#include <span>

namespace tolvan::cli {

// What an exit status means for one command.
struct ExitCode {
    int code;
    const char *meaning;
};

class Invocation;
// Runs a command whose arguments were read without fault; returns the exit status.
using CommandFunction = int (*)(const Invocation &call);

// One command of tolvanctl: everything its help, its usage line and its argument reader say of
// it comes from here. In the summary, "{options}" stands for the options with their help and
// "{exits}" for the exit statuses with their meaning.
struct Command {
    const char *name;
    const char *operands; // "ARCHIVE SIGNATURE"; empty when it takes none
    std::span<const Option> options;
    const char *summary; // what it does, after the synopsis in the general help
    // What each status it gives means for it (the common ones of every command aside, unless its
    // summary names them).
    std::span<const ExitCode> exits;
    CommandFunction run;
    // The first two operands may also be given as one, "PREMIERE-DERNIERE".
    bool rangeInOne = false;
    // What every operand names, when they are names: an empty one is wrong usage.
    enum class Names { Nothing, Files, Folder } operandsName = Names::Nothing;
    // Said after the synopsis in the usage line (the forms of the operands, the values allowed).
    QString (*usageNote)() = nullptr;
};

// The commands, in the order of the help.
[[nodiscard]] std::span<const Command> commands();
// The command of that name; nullptr when there is none.
[[nodiscard]] const Command *findCommand(const QString &name);

// "verify ARCHIVE SIGNATURE [--key FICHIER_CLE] [--format text|json] [--explain]"
[[nodiscard]] QString synopsis(const Command &command);
// "usage : tolvanctl " + the synopsis and the usage note.
[[nodiscard]] QString usageLine(const Command &command);
// The summary with its "{options}" and "{exits}" filled in.
[[nodiscard]] QString summary(const Command &command);
// The general help: every command with its synopsis and summary, the exit statuses; lines of
// at most 80 columns.
[[nodiscard]] QString helpText();
// One command's help: its usage, what it does, its options and its exit statuses; lines of at
// most 80 columns.
[[nodiscard]] QString commandHelp(const Command &command);
// Why the positional arguments do not fit the command's operands ("argument manquant : SIGNATURE",
// "argument en trop : « x »"); empty when they do.
[[nodiscard]] QString operandProblem(const Command &command, const QStringList &positional);
// The first name of a file or folder given empty, as an operand or an option's value ("nom de
// dossier vide : DOSSIER", "--key attend un nom de fichier"): no empty name stands for a file,
// nor for the current folder. Empty when there is none.
[[nodiscard]] QString emptyNameProblem(const Command &command, const Arguments &args);
// The reasons of a wrong usage that name what was typed, escaped so that it stays one line:
// "argument en trop : « x »", "commande inconnue : x".
[[nodiscard]] QString extraArgumentReason(const QString &argument);
[[nodiscard]] QString unknownCommandReason(const QString &name);
// text cut into lines of at most `width` columns at its blanks, each line after the first
// starting with `indent` blanks; a word longer than a line stands alone on its line.
[[nodiscard]] QString wrapped(const QString &text, qsizetype indent, qsizetype width = 80);

// One call of a command: the command and its arguments, read with the command's options.
class Invocation {
public:
    Invocation(const Command &command, const QStringList &args);

    [[nodiscard]] const Command &command() const { return m_command; }
    [[nodiscard]] const Arguments &args() const { return m_args; }
    // The reason (when there is one) and the usage line on standard error; gives the wrong-usage
    // status. Nothing has been run.
    [[nodiscard]] int wrongUsage(const QString &reason = {}) const;

private:
    const Command &m_command;
    Arguments m_args;
};

// tolvanctl with its arguments (the program's name left out): the help, the version or a command.
[[nodiscard]] int runCommandLine(QStringList args);

} // namespace tolvan::cli
