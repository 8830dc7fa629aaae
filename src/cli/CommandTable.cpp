/*
 * Holds the table of tolvanctl's commands and turns it into text: synopses, usage lines, general
 * and per-command help, and the reasons given for wrong operands or empty file names. Each record
 * in kCommands points to static arrays of options and exit statuses and to the function that runs
 * the command. The text builders read these records, so a change to the table shows in the help
 * without touching the code below. They compose in layers: optionSynopsis feeds synopsis, which
 * feeds usageLine and both helps, and wrapped cuts long lines at the end. The table is constant
 * and nothing here runs a command or prints; callers get strings, or pointers into the table.
 */
#include "cli/CommandTable.h"

#include "app/NameEscape.h"
#include "cli/Commands.h"
#include "instance/InstanceLayout.h"
#include "services/threadService.h"

#include <algorithm>
#include <optional>

namespace tolvan::cli {
namespace {

// namesFile makes emptyNameProblem refuse an empty value, so "--key" given an empty string is
// reported as wrong usage. The shared options come before the arrays because the arrays copy them.
const Option kKey{.name = "key",
                  .value = "FICHIER_CLE",
                  .help = "la clé publique PEM RSA à utiliser au lieu de la clé intégrée",
                  .namesFile = true};
const Option kFormat{"format", "text|json", "le résultat en texte (par défaut) ou en JSON"};
// A null value marks a plain switch: the synopsis shows "[--explain]" with nothing after the name.
const Option kExplain{"explain", nullptr, "un diagnostic sur la sortie d'erreur ; la sortie standard reste la même"};
const Option kDryRun{"dry-run", nullptr, "dit ce qui serait fait, sans rien modifier"};
const Option kNoProgress{"no-progress", nullptr, "sans ligne d'avancement"};

const Option kVerifyOptions[] = {kKey, kFormat, kExplain};
const Option kKeyInfoOptions[] = {kKey};
// The fourth member of "verbose" is the option it goes with, so the synopsis reads "[--all
// [--verbose]]" rather than two separate brackets. It must match the name of an option in this
// same array, or the synopsis leaves "verbose" out.
const Option kAuditOptions[] = {
    {"all", nullptr, "tous les jours de toutes les instances, une ligne par défaut trouvé, puis un bilan"},
    {"verbose", nullptr, "les lignes des jours valides aussi", "all"},
    {"jobs", "N", "N tâches en parallèle (le nombre de cœurs par défaut)"},
    kFormat,
    {.name = "report", .value = "FICHIER.html", .help = "écrit aussi un rapport HTML autonome", .namesFile = true},
    kNoProgress,
};
// The 1800 s is only help text: editing it here changes what the operator reads, not how long a
// step may last.
const Option kUpgradeOptions[] = {
    {"no-backup", nullptr, "sans copie"},
    kDryRun,
    {"step-timeout", "SECONDES",
     "une étape qui dure plus longtemps, 1800 s par défaut, est arrêtée et annulée comme une étape en échec"},
};
// A record of its own rather than kFormat, so that the synopsis reads "[--format json]" and does
// not offer text.
const Option kUpgradeCheckOptions[] = {{"format", "json", "un document JSON au lieu d'une ligne par étape"}};
const Option kMaintenanceOptions[] = {kDryRun, kNoProgress};

const ExitCode kVerifyExits[] = {{kExitOk, "valide"}, {kExitFailed, "invalide"}, {kExitError, "erreur"}};
const ExitCode kVerifyFolderExits[] = {
    {kExitOk, "chaque archive est valide et chaque signature a son archive"},
    {kExitFailed, "une archive ne l'est pas"},
    {kExitError, "rien n'a pu être vérifié (aucune archive, aucune lisible, pas de tel dossier)"},
};
const ExitCode kKeyInfoExits[] = {
    {kExitOk, "une clé publique RSA"},
    {kExitError, "le fichier de clé est illisible, vide ou ne contient pas de clé publique RSA"},
};
const ExitCode kAuditExits[] = {
    {kExitOk, "chaque jour de chaque instance vérifié"},
    {kExitFailed, "un défaut trouvé"},
    {kExitError, "le rapport n'a pas pu être écrit"},
};
// The only list that names kExitUsage. The general help shows it through "{exits}", while
// commandHelp skips it because it ends with its own line for 64.
const ExitCode kUpgradeExits[] = {
    {kExitOk, "tout a réussi"},
    {kExitFailed, "arrêt sur un échec"},
    {kExitPartial, "commandes de service en échec"},
    {kExitUsage, "mauvais usage"},
};
const ExitCode kUpgradeCheckExits[] = {
    {kExitOk, "aucune"},
    {kExitFailed, "au moins une"},
    {kExitError, "une base illisible ou une étape impossible à vérifier faute d'une table"},
};
const ExitCode kMaintenanceExits[] = {
    {kExitOk, "chaque étape de chaque instance a réussi"},
    {kExitFailed, "exécution arrêtée sur un échec"},
    {kExitPartial, "exécution menée à son terme avec des étapes en échec"},
};

// The order here is the order of the general help. The spans refer to the arrays above without
// copying them, so those arrays must keep static storage. A member left out takes its default: no
// range in one operand, no operand that is a file name, no usage note.
const Command kCommands[] = {
    {.name = "verify",
     .operands = "ARCHIVE SIGNATURE",
     .options = kVerifyOptions,
     .summary = "vérifie une archive et sa signature",
     .exits = kVerifyExits,
     .run = runVerify,
     .operandsName = Command::Names::Files},
    {.name = "verify-zip",
     .operands = "FICHIER_ZIP",
     .options = kVerifyOptions,
     .summary = "vérifie l'archive et la signature contenues dans un ZIP",
     .exits = kVerifyExits,
     .run = runVerifyZip,
     .operandsName = Command::Names::Files},
    {.name = "verify-folder",
     .operands = "DOSSIER",
     .options = kVerifyOptions,
     .summary = "vérifie chaque archive-fiscale-*.csv d'un dossier avec sa signature .sig",
     .exits = kVerifyFolderExits,
     .run = runVerifyFolder,
     .operandsName = Command::Names::Folder},
    {.name = "key-info",
     .operands = "",
     .options = kKeyInfoOptions,
     .summary = "type, taille et empreintes de la clé publique (la clé intégrée par défaut)",
     .exits = kKeyInfoExits,
     .run = runKeyInfo},
    {.name = "audit",
     .operands = "PREMIERE_INSTANCE DERNIERE_INSTANCE PREMIER_JOUR DERNIER_JOUR",
     .options = kAuditOptions,
     .summary = "vérifie les archives d'un exercice",
     .exits = kAuditExits,
     .run = runAudit},
    {.name = "upgrade",
     .operands = "INSTANCE[-DERNIERE] ETAPE",
     .options = kUpgradeOptions,
     .summary = "met à jour la base de ces instances (étapes 1 à 4), une à une, leurs services arrêtés, après une copie de "
                "la base ({options}) ; s'arrête à la première instance en échec ({exits})",
     .exits = kUpgradeExits,
     .run = runUpgrade,
     .usageNote =
         [] {
             // The note is built when asked for, not when the table is initialised; having no
             // capture, the lambda converts to the plain function pointer that Command holds.
             return QStringLiteral("(ETAPE : 1 colonnes echeance et numCompte, 2 numéros de compte, 3 soldes clients, 4 UUID "
                                   "clients)");
         }},
    {.name = "upgrade-check",
     .operands = "INSTANCE[-DERNIERE]",
     .options = kUpgradeCheckOptions,
     .summary = "dit, sans rien écrire, quelles étapes de mise à jour chaque base attend, lesquelles échoueraient et "
                "pourquoi, et les déclencheurs des tables qu'elles écrivent ({exits})",
     .exits = kUpgradeCheckExits,
     .run = runUpgradeCheck},
    {.name = "deploy",
     .operands = "PREMIERE DERNIERE",
     .options = kMaintenanceOptions,
     .summary = "déploie la version du dossier « source » sur ces instances",
     .exits = kMaintenanceExits,
     .run = runDeploy,
     .rangeInOne = true,
     .usageNote =
         [] {
             return QStringLiteral("(ou PREMIERE-DERNIERE ; instances de %1 à %2 ; la source est le dossier « source » du "
                                   "dossier courant)")
                 .arg(layout::kFirstInstance)
                 .arg(layout::kLastInstance);
         }},
    {.name = "services",
     .operands = "PREMIERE DERNIERE ACTION",
     .options = kMaintenanceOptions,
     .summary = "applique une action de service aux instances (redemAdmWeb, lance, stop, ...)",
     .exits = kMaintenanceExits,
     .run = runServices,
     .rangeInOne = true,
     .usageNote =
         [] {
             // The action names come from threadService, so the note follows its list. The line
             // feed stays as it is in usageLine, while commandHelp splits there and wraps each
             // part separately.
             return QStringLiteral("(ou PREMIERE-DERNIERE ACTION)\nactions : ")
                    + threadService::actionsConnues().join(QStringLiteral(", "));
         }},
};

// The literals hold accented French. Decoding them before any measuring makes "é" count as one
// character in wrapped, not as two bytes.
QString utf8(const char *text) { return QString::fromUtf8(text); }

// "[--name VALUE]", with the options that go with it inside its brackets.
QString optionSynopsis(const Command &command, const Option &option)
{
    QString text = QStringLiteral("[--") + utf8(option.name);
    if (option.value != nullptr)
        text += QLatin1Char(' ') + utf8(option.value);
    // Nested options are found by scanning the whole list again for those whose within is this
    // option's name. The recursion ends only if no option is, directly or through others, within
    // itself.
    for (const Option &inner : command.options)
        if (inner.within != nullptr && qstrcmp(inner.within, option.name) == 0)
            text += QLatin1Char(' ') + optionSynopsis(command, inner);
    return text + QLatin1Char(']');
}

// A synopsis cut into lines of 80 columns between its options, never inside one ("[--report
// FICHIER.html]" stays whole).
QString wrappedSynopsis(const QString &text)
{
    // Blanks inside brackets become no-break spaces, which wrapped does not split on, then turn
    // back into blanks. Both are one character, so the measured width stays right. Depth is a
    // counter, not a flag, because brackets nest: in "[--all [--verbose]]" the first "]" only
    // brings it from 2 to 1.
    constexpr QChar kJoin(0x00A0);
    QString joined = text;
    int depth = 0;
    for (QChar &c : joined) {
        if (c == QLatin1Char('['))
            ++depth;
        else if (c == QLatin1Char(']'))
            --depth;
        else if (c == QLatin1Char(' ') && depth > 0)
            c = kJoin;
    }
    return wrapped(joined, 6).replace(kJoin, QLatin1Char(' '));
}

} // namespace

std::span<const Command> commands() { return kCommands; }

const Command *findCommand(const QString &name)
{
    // The match is exact, case included. The pointer returned leads into the static table, so it
    // stays valid and the caller must not free it.
    const auto *found
        = std::find_if(std::begin(kCommands), std::end(kCommands), [&name](const Command &c) { return name == utf8(c.name); });
    return found == std::end(kCommands) ? nullptr : found;
}

QString synopsis(const Command &command)
{
    QString text = utf8(command.name);
    // operands is read without a null test: a command that takes none needs an empty string, as
    // key-info has, not nullptr.
    if (*command.operands != '\0')
        text += QLatin1Char(' ') + utf8(command.operands);
    // Only top-level options start a bracket here; the others are added by optionSynopsis inside
    // the option they belong to.
    for (const Option &option : command.options)
        if (option.within == nullptr)
            text += QLatin1Char(' ') + optionSynopsis(command, option);
    return text;
}

QString usageLine(const Command &command)
{
    QString line = QStringLiteral("usage : tolvanctl ") + synopsis(command);
    if (command.usageNote != nullptr)
        line += QStringLiteral("   ") + command.usageNote();
    return line;
}

QString summary(const Command &command)
{
    QStringList options;
    for (const Option &option : command.options)
        options << QStringLiteral("--") + utf8(option.name) + QStringLiteral(" : ") + utf8(option.help);
    QStringList exits;
    for (const ExitCode &exit : command.exits)
        exits << QString::number(exit.code) + QLatin1Char(' ') + utf8(exit.meaning);
    // A summary without the placeholders comes out unchanged. For verify-like lists "{exits}"
    // would become "sortie 0 valide, 1 invalide, 2 erreur".
    return utf8(command.summary)
        .replace(QStringLiteral("{options}"), options.join(QStringLiteral(" ; ")))
        .replace(QStringLiteral("{exits}"), QStringLiteral("sortie ") + exits.join(QStringLiteral(", ")));
}

QString helpText()
{
    QString text = QStringLiteral("tolvanctl : l'outil de l'opérateur, sans fenêtre.\n\nCommandes :\n");
    QStringList simulated; // the commands that take --dry-run
    for (const Command &command : kCommands) {
        // The leading blanks of both texts survive wrapping and set the first line's margin; the 6
        // applies to the lines that follow.
        text += wrappedSynopsis(QStringLiteral("  tolvanctl ") + synopsis(command)) + QLatin1Char('\n')
                + wrapped(QStringLiteral("      ") + summary(command), 6) + QLatin1Char('\n');
        // Collected from the options themselves, so the closing line stays true when a command
        // gains or loses --dry-run. With this table it reads "--dry-run (deploy, services,
        // upgrade)".
        if (std::any_of(command.options.begin(), command.options.end(),
                        [](const Option &o) { return qstrcmp(o.name, kDryRun.name) == 0; }))
            simulated << utf8(command.name);
    }
    simulated.sort(); // in name order
    text += QStringLiteral(
        "  tolvanctl --version\n  tolvanctl --help\n  tolvanctl COMMANDE --help   (ou tolvanctl help COMMANDE)\n\n");
    text += wrapped(
                QStringLiteral("Codes de sortie : 0 succès, 1 signature invalide ou exécution arrêtée sur un échec, "
                               "2 erreur, 3 exécution menée à son terme avec des étapes en échec, 64 mauvais usage, "
                               "128 + N interrompu par le signal N (ce que la commande a créé est retiré ; deploy, services et "
                               "upgrade s'arrêtent à un point sûr, relancent les services qu'ils ont arrêtés et disent où ils "
                               "se sont arrêtés)."),
                0)
            + QLatin1Char('\n');
    return text
           + wrapped(QStringLiteral("--dry-run (") + simulated.join(QStringLiteral(", ")) + QStringLiteral(") : ")
                         + utf8(kDryRun.help) + QLatin1Char('.'),
                     0);
}

QString commandHelp(const Command &command)
{
    QString text = wrappedSynopsis(QStringLiteral("usage : tolvanctl ") + synopsis(command)) + QLatin1Char('\n');
    if (command.usageNote != nullptr)
        for (const QString &line : command.usageNote().split(QLatin1Char('\n')))
            text += wrapped(line, 2) + QLatin1Char('\n');
    // The summary without what the sections below say.
    QString what = utf8(command.summary);
    // The blank and the parentheses go with the placeholder. A summary must therefore write it
    // exactly as " ({options})" or " ({exits})", otherwise the raw braces would show in this help.
    what.remove(QStringLiteral(" ({options})")).remove(QStringLiteral(" ({exits})"));
    text += QLatin1Char('\n') + wrapped(what, 0) + QLatin1Char('\n');
    if (!command.options.empty()) {
        text += QStringLiteral("\nOptions :\n");
        // This list is flat: an option nested in the synopsis, such as --verbose, gets its own
        // entry like the others.
        for (const Option &option : command.options) {
            QString entry = QStringLiteral("  --") + utf8(option.name);
            if (option.value != nullptr)
                entry += QLatin1Char(' ') + utf8(option.value);
            text += wrapped(entry + QStringLiteral(" : ") + utf8(option.help), 6) + QLatin1Char('\n');
        }
    }
    text += QStringLiteral("\nCodes de sortie :\n");
    for (const ExitCode &exit : command.exits)
        if (exit.code != kExitUsage)
            text += wrapped(QStringLiteral("  %1 %2").arg(exit.code).arg(utf8(exit.meaning)), 6) + QLatin1Char('\n');
    return text
           + QStringLiteral("  64 mauvais usage (la raison et la ligne d'usage sur la sortie d'erreur)\n"
                            "  128 + N interrompu par le signal N\n");
}

QString operandProblem(const Command &command, const QStringList &positional)
{
    QStringList names = utf8(command.operands).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A hyphen in the first argument merges the first two names. For services, "5-9" turns
    // PREMIERE, DERNIERE, ACTION into PREMIERE-DERNIERE, ACTION, so with nothing after it the
    // missing argument is ACTION. Only the count is checked here, not whether the range makes
    // sense.
    if (command.rangeInOne && !positional.isEmpty() && positional.first().contains(QLatin1Char('-')) && names.size() >= 2) {
        const QString first = names.takeFirst();
        names.first().prepend(first + QLatin1Char('-'));
    }
    if (positional.size() < names.size()) {
        const QString &missing = names.at(positional.size());
        // Drops the optional part of a name: "INSTANCE[-DERNIERE]" is reported as INSTANCE.
        // Without a bracket indexOf gives -1, and left(-1) returns the whole name.
        return QStringLiteral("argument manquant : ") + missing.left(missing.indexOf(QLatin1Char('[')));
    }
    if (positional.size() > names.size())
        return extraArgumentReason(positional.at(names.size()));
    return {};
}

QString emptyNameProblem(const Command &command, const Arguments &args)
{
    if (command.operandsName != Command::Names::Nothing) {
        const QStringList names = utf8(command.operands).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QStringList &given = args.positional();
        // Stops at the shorter list, since the number of operands is operandProblem's concern and
        // may be wrong here.
        for (qsizetype i = 0; i < std::min(names.size(), given.size()); ++i)
            if (given.at(i).isEmpty())
                return (command.operandsName == Command::Names::Folder ? QStringLiteral("nom de dossier vide : ")
                                                                       : QStringLiteral("nom de fichier vide : "))
                       + names.at(i);
    }
    for (const Option &option : command.options) {
        const std::optional<QString> value = option.namesFile ? args.value(utf8(option.name)) : std::nullopt;
        // An option with no value passes; only one that is present but empty is refused.
        if (value && value->isEmpty())
            return QStringLiteral("--") + utf8(option.name) + QStringLiteral(" attend un nom de fichier");
    }
    return {};
}

QString extraArgumentReason(const QString &argument)
{
    return QStringLiteral("argument en trop : « %1 »").arg(escapedPath(argument));
}

QString unknownCommandReason(const QString &name) { return QStringLiteral("commande inconnue : ") + escapedName(name); }

QString wrapped(const QString &text, qsizetype indent, qsizetype width)
{
    QString out;
    const QString margin(indent, QLatin1Char(' '));
    // The text's own leading blanks stay on its first line.
    qsizetype lead = 0;
    while (lead < text.size() && text.at(lead) == QLatin1Char(' '))
        ++lead;
    QString line = text.left(lead);
    bool lineHasWord = false;
    for (const QString &word : text.mid(lead).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the blank before the word: at width 80, a line of 75 takes a word of 4 but not
        // one of 5. Without lineHasWord, a word too long for the width would leave a line holding
        // only the margin before it.
        if (lineHasWord && line.size() + 1 + word.size() > width) {
            out += line + QLatin1Char('\n');
            line = margin;
            lineHasWord = false;
        }
        if (lineHasWord)
            line += QLatin1Char(' ');
        line += word;
        lineHasWord = true;
    }
    // The last line has no line feed, so callers add their own. Runs of blanks between words come
    // out as one, and a line feed inside the text is treated as part of a word, which is why
    // callers split on it first.
    return out + line;
}

} // namespace tolvan::cli
