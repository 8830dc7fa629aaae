// The texts the command line gives an operator who asks for help or types a command wrong, byte
// for byte: scripts and habits rest on them.
#include "cli/CommandTable.h"
#include "support/QtPrinters.h"
#include "support/Tolvanctl.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace tolvan {
namespace {
using test::tolvanctl;
using test::TolvanctlRun;

// The whole of the expected help, compared as one string, so a changed space, accent or line break
// fails the tests. The rows for a missing or unknown command further down reuse it as the end of
// standard error. A command or option added to the program's help has to be added here too,
// wrapped by hand: a command's continuation lines start with six spaces, and no line may pass 80
// characters, which EachCommandHasItsOwn measures on this constant.
const QString kHelp = QString::fromUtf8("tolvanctl : l'outil de l'opérateur, sans fenêtre.\n"
                                        "\n"
                                        "Commandes :\n"
                                        "  tolvanctl verify ARCHIVE SIGNATURE [--key FICHIER_CLE] [--format text|json]\n"
                                        "      [--explain]\n"
                                        "      vérifie une archive et sa signature\n"
                                        "  tolvanctl verify-zip FICHIER_ZIP [--key FICHIER_CLE] [--format text|json]\n"
                                        "      [--explain]\n"
                                        "      vérifie l'archive et la signature contenues dans un ZIP\n"
                                        "  tolvanctl verify-folder DOSSIER [--key FICHIER_CLE] [--format text|json]\n"
                                        "      [--explain]\n"
                                        "      vérifie chaque archive-fiscale-*.csv d'un dossier avec sa signature .sig\n"
                                        "  tolvanctl key-info [--key FICHIER_CLE]\n"
                                        "      type, taille et empreintes de la clé publique (la clé intégrée par défaut)\n"
                                        "  tolvanctl audit PREMIERE_INSTANCE DERNIERE_INSTANCE PREMIER_JOUR DERNIER_JOUR\n"
                                        "      [--all [--verbose]] [--jobs N] [--format text|json]\n"
                                        "      [--report FICHIER.html] [--no-progress]\n"
                                        "      vérifie les archives d'un exercice\n"
                                        "  tolvanctl upgrade INSTANCE[-DERNIERE] ETAPE [--no-backup] [--dry-run]\n"
                                        "      [--step-timeout SECONDES]\n"
                                        "      met à jour la base de ces instances (étapes 1 à 4), une à une, leurs\n"
                                        "      services arrêtés, après une copie de la base (--no-backup : sans copie ;\n"
                                        "      --dry-run : dit ce qui serait fait, sans rien modifier ; --step-timeout :\n"
                                        "      une étape qui dure plus longtemps, 1800 s par défaut, est arrêtée et\n"
                                        "      annulée comme une étape en échec) ; s'arrête à la première instance en\n"
                                        "      échec (sortie 0 tout a réussi, 1 arrêt sur un échec, 3 commandes de\n"
                                        "      service en échec, 64 mauvais usage)\n"
                                        "  tolvanctl upgrade-check INSTANCE[-DERNIERE] [--format json]\n"
                                        "      dit, sans rien écrire, quelles étapes de mise à jour chaque base attend,\n"
                                        "      lesquelles échoueraient et pourquoi, et les déclencheurs des tables\n"
                                        "      qu'elles écrivent (sortie 0 aucune, 1 au moins une, 2 une base illisible\n"
                                        "      ou une étape impossible à vérifier faute d'une table)\n"
                                        "  tolvanctl deploy PREMIERE DERNIERE [--dry-run] [--no-progress]\n"
                                        "      déploie la version du dossier « source » sur ces instances\n"
                                        "  tolvanctl services PREMIERE DERNIERE ACTION [--dry-run] [--no-progress]\n"
                                        "      applique une action de service aux instances (redemAdmWeb, lance, stop,\n"
                                        "      ...)\n"
                                        "  tolvanctl --version\n"
                                        "  tolvanctl --help\n"
                                        "  tolvanctl COMMANDE --help   (ou tolvanctl help COMMANDE)\n"
                                        "\n"
                                        "Codes de sortie : 0 succès, 1 signature invalide ou exécution arrêtée sur un\n"
                                        "échec, 2 erreur, 3 exécution menée à son terme avec des étapes en échec, 64\n"
                                        "mauvais usage, 128 + N interrompu par le signal N (ce que la commande a créé est\n"
                                        "retiré ; deploy, services et upgrade s'arrêtent à un point sûr, relancent les\n"
                                        "services qu'ils ont arrêtés et disent où ils se sont arrêtés).\n"
                                        "--dry-run (deploy, services, upgrade) : dit ce qui serait fait, sans rien\n"
                                        "modifier.\n");

// Each spelling is read where a command name would stand and must end as a success: the help goes
// to standard output with status 0, whereas the same text after a mistake goes to standard error
// with 64.
TEST(HelpText, IsTheSameWhicheverWayItIsAskedFor)
{
    for (const char *asked : {"--help", "-h", "help"}) {
        SCOPED_TRACE(asked);
        const TolvanctlRun r = tolvanctl({QString::fromLatin1(asked)});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, kHelp);
        // A null QString equals an empty one in Qt, so this asks for no output at all.
        EXPECT_EQ(r.err, QString());
    }
}

// The longest line of a text, in characters.
qsizetype widest(const QString &text)
{
    // Sizes count the UTF-16 units of the decoded text, not bytes: « é » takes two bytes in UTF-8
    // but counts as one here, so accents do not make a line look too wide. The empty piece after a
    // final line end has size 0 and changes nothing.
    qsizetype widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, line.size());
    return widest;
}

// Each command's own help, asked for in any of the three ways: the same text on standard
// output, starting with its usage, naming every option and the exit statuses, within 80 columns.
TEST(HelpText, EachCommandHasItsOwn)
{
    // Measured on the constant itself, so that updating kHelp to match a program that prints a
    // longer line still fails here.
    EXPECT_LE(widest(kHelp), 80);
    // Walking the program's own table holds a new command to these rules without a change here.
    for (const cli::Command &command : cli::commands()) {
        const QString name = QString::fromUtf8(command.name);
        SCOPED_TRACE(name.toStdString());
        const TolvanctlRun asked = tolvanctl({QStringLiteral("help"), name});
        EXPECT_EQ(asked.exitCode, 0);
        EXPECT_EQ(asked.err, QString());
        // The space after the name keeps one command's help from passing as another's: « verify »
        // followed by a space does not match « verify-zip ».
        EXPECT_TRUE(asked.out.startsWith(QStringLiteral("usage : tolvanctl ") + name + QLatin1Char(' ')));
        EXPECT_LE(widest(asked.out), 80);
        // Two spaces before the dashes ask for the option's own entry in the list: in a usage line
        // it follows a bracket, as in [--key FICHIER_CLE], and would not count.
        for (const cli::Option &option : command.options)
            EXPECT_TRUE(asked.out.contains(QStringLiteral("  --") + QString::fromUtf8(option.name))) << option.name;
        EXPECT_TRUE(asked.out.contains(QStringLiteral("\nCodes de sortie :\n  0 ")));
        // The last form puts an argument before --help. It shows that help wins over the argument
        // checks: verify 1 --help lacks SIGNATURE and key-info 1 --help has an argument too many,
        // yet both must end with 0 instead of 64.
        for (const QStringList &other : {QStringList{name, QStringLiteral("--help")}, QStringList{name, QStringLiteral("-h")},
                                         QStringList{name, QStringLiteral("1"), QStringLiteral("--help")}}) {
            const TolvanctlRun r = tolvanctl(other);
            EXPECT_EQ(r.exitCode, 0) << other.join(QLatin1Char(' ')).toStdString();
            // Equality with the text already examined extends the checks above on usage, width,
            // options and statuses to these forms.
            EXPECT_EQ(r.out, asked.out) << other.join(QLatin1Char(' ')).toStdString();
        }
    }
    // Help on a name that is no command is a mistake like typing that name directly: as in the
    // unknown_command row below, the reason comes first, then the full help, all on standard
    // error.
    const TolvanctlRun unknown = tolvanctl({QStringLiteral("help"), QStringLiteral("verifier")});
    EXPECT_EQ(unknown.exitCode, 64);
    EXPECT_EQ(unknown.out, QString());
    EXPECT_EQ(unknown.err, QStringLiteral("commande inconnue : verifier\n") + kHelp);
}

// One mistaken command line and what it must produce. The label also becomes the end of the test's
// name, where GoogleTest accepts only letters, digits and underscores and wants no duplicates,
// hence verify_zip_none rather than the command as typed.
struct WrongUsage {
    const char *label;
    // What follows the program's name; an empty list stands for tolvanctl typed alone.
    QStringList args;
    QString err; // the whole of standard error
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WrongUsage. Without it a failing row would be shown as raw bytes instead of its label.
void PrintTo(const WrongUsage &c, std::ostream *os) { *os << c.label; }

// Sets up no files and no server: the rows name files such as a.csv that no test here creates, so
// the mistakes have to be found from the arguments alone.
class WrongUsageText : public ::testing::TestWithParam<WrongUsage> {};

// Nothing on standard output, the reason and the command's usage line on standard error, 64.
TEST_P(WrongUsageText, GivesTheReasonAndTheUsageLine)
{
    const WrongUsage &c = GetParam();
    const TolvanctlRun r = tolvanctl(c.args);
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_EQ(r.out, QString());
    // Compared whole, so a second reason, a missing usage line or a lost final line end fails the
    // row.
    EXPECT_EQ(r.err, c.err);
}

// Splits a command line at spaces: « audit 1 2 » gives three arguments. There is no quoting and
// empty parts are dropped, so a row whose argument is empty or holds a space must build its list
// with text(), as verify_empty_archive does.
QStringList words(const char *text) { return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts); }
QString text(const char *utf8) { return QString::fromUtf8(utf8); }

// After a mistake the usage is one unwrapped line, over 80 characters here, while kHelp breaks the
// same synopsis in two. It therefore cannot be cut out of kHelp and has to be changed along with
// it.
const QString kVerifyUsage
    = text("usage : tolvanctl verify ARCHIVE SIGNATURE [--key FICHIER_CLE] [--format text|json] [--explain]\n");
const QString kAuditUsage = text("usage : tolvanctl audit PREMIERE_INSTANCE DERNIERE_INSTANCE PREMIER_JOUR DERNIER_JOUR "
                                 "[--all [--verbose]] [--jobs N] [--format text|json] [--report FICHIER.html] "
                                 "[--no-progress]\n");
// The note after the three spaces is part of the usage line. It lists the accepted steps, 1 to 4,
// the same range that the reason in upgrade_step_9 gives.
const QString kUpgradeUsage
    = text("usage : tolvanctl upgrade INSTANCE[-DERNIERE] ETAPE [--no-backup] [--dry-run] [--step-timeout SECONDES]   "
           "(ETAPE : 1 colonnes echeance et numCompte, 2 numéros de compte, 3 soldes clients, 4 UUID clients)\n");
// The note gives the second way to write the instances, which deploy_range_and_more and
// deploy_range_reversed use, and the limits 1 to 999, which deploy_instance_0 breaks.
const QString kDeployUsage = text("usage : tolvanctl deploy PREMIERE DERNIERE [--dry-run] [--no-progress]   (ou "
                                  "PREMIERE-DERNIERE ; instances de 1 à 999 ; la source est le dossier « source » du "
                                  "dossier courant)\n");

// The expected text is the reason followed by the command's usage, or by kHelp when no command was
// recognised; with nothing typed there is no reason. One mistake is reported per run: audit 1 2
// lacks both days but names only PREMIER_JOUR. Repeated options are caught across spellings,
// --format json then --format=text. deploy 1-3 x shows that a range fills both instance places, so
// x is one too many, while deploy 1 still lacks DERNIERE. A typed line end is expected back as a
// backslash and the letter n. The closing function names each test after its label.
INSTANTIATE_TEST_SUITE_P(
    Tolvanctl, WrongUsageText,
    ::testing::Values(
        WrongUsage{"no_command", {}, kHelp},
        WrongUsage{"unknown_command", words("verifier a.csv a.sig"), text("commande inconnue : verifier\n") + kHelp},
        // What was typed stays on its one line, whatever it holds.
        WrongUsage{"unknown_command_with_a_line_end", {text("verif\nier")}, text("commande inconnue : verif\\nier\n") + kHelp},
        WrongUsage{"extra_argument_with_a_line_end",
                   {text("verify-folder"), text("a"), text("b\nc")},
                   text("argument en trop : « b\\nc »\nusage : tolvanctl verify-folder DOSSIER [--key FICHIER_CLE] "
                        "[--format text|json] [--explain]\n")},
        WrongUsage{"verify_one_file", words("verify a.csv"), text("argument manquant : SIGNATURE\n") + kVerifyUsage},
        WrongUsage{"verify_unknown_option", words("verify --bad a.csv a.sig"), text("option inconnue : --bad\n") + kVerifyUsage},
        WrongUsage{"verify_switch_with_value", words("verify --explain=oui a.csv a.sig"),
                   text("l'option --explain ne prend pas de valeur\n") + kVerifyUsage},
        WrongUsage{"verify_key_without_value", words("verify a.csv a.sig --key"),
                   text("valeur manquante après --key\n") + kVerifyUsage},
        WrongUsage{"verify_format_twice", words("verify a.csv a.sig --format json --format=text"),
                   text("option donnée deux fois : --format\n") + kVerifyUsage},
        WrongUsage{"verify_zip_none", words("verify-zip"),
                   text("argument manquant : FICHIER_ZIP\nusage : tolvanctl verify-zip FICHIER_ZIP [--key FICHIER_CLE] [--format "
                        "text|json] "
                        "[--explain]\n")},
        WrongUsage{
            "verify_folder_two", words("verify-folder a b"),
            text("argument en trop : « b »\nusage : tolvanctl verify-folder DOSSIER [--key FICHIER_CLE] [--format text|json] "
                 "[--explain]\n")},
        // An empty name stands for no file: it is refused before anything is opened.
        WrongUsage{"verify_empty_archive",
                   {text("verify"), text(""), text("x.sig")},
                   text("nom de fichier vide : ARCHIVE\n") + kVerifyUsage},
        WrongUsage{"verify_empty_signature",
                   {text("verify"), text("x.csv"), text("")},
                   text("nom de fichier vide : SIGNATURE\n") + kVerifyUsage},
        WrongUsage{"verify_empty_key",
                   {text("verify"), text("x.csv"), text("x.sig"), text("--key"), text("")},
                   text("--key attend un nom de fichier\n") + kVerifyUsage},
        WrongUsage{"verify_zip_empty",
                   {text("verify-zip"), text("")},
                   text("nom de fichier vide : FICHIER_ZIP\nusage : tolvanctl verify-zip FICHIER_ZIP [--key FICHIER_CLE] "
                        "[--format text|json] [--explain]\n")},
        WrongUsage{"verify_folder_empty",
                   {text("verify-folder"), text("")},
                   text("nom de dossier vide : DOSSIER\nusage : tolvanctl verify-folder DOSSIER [--key FICHIER_CLE] "
                        "[--format text|json] [--explain]\n")},
        WrongUsage{"key_info_empty_key", words("key-info --key="),
                   text("--key attend un nom de fichier\nusage : tolvanctl key-info [--key FICHIER_CLE]\n")},
        WrongUsage{"key_info_extra", words("key-info x"),
                   text("argument en trop : « x »\nusage : tolvanctl key-info [--key FICHIER_CLE]\n")},
        WrongUsage{"audit_two_arguments", words("audit 1 2"), text("argument manquant : PREMIER_JOUR\n") + kAuditUsage},
        WrongUsage{"audit_instance_1000", words("audit 1 1000 2024-01-01 2024-01-02"),
                   text("numéro d'instance invalide : « 1000 » (un nombre entier de 1 à 999 est attendu)\n") + kAuditUsage},
        WrongUsage{"audit_jobs_0", words("audit 1 2 2024-01-01 2024-01-02 --jobs 0"),
                   text("nombre de tâches invalide : « 0 » (un nombre entier de 1 à 256 est attendu)\n") + kAuditUsage},
        WrongUsage{"upgrade_step_9", words("upgrade 1 9"), text("étape invalide : « 9 » (1 à 4)\n") + kUpgradeUsage},
        WrongUsage{"upgrade_no_step", words("upgrade 1"), text("argument manquant : ETAPE\n") + kUpgradeUsage},
        WrongUsage{"upgrade_step_timeout_0", words("upgrade 1 2 --step-timeout 0"),
                   text("durée maximale d'une étape invalide : « 0 » (un nombre entier de secondes de 1 à 604800 est "
                        "attendu)\n")
                       + kUpgradeUsage},
        WrongUsage{"upgrade_check_none", words("upgrade-check"),
                   text("argument manquant : INSTANCE\nusage : tolvanctl upgrade-check INSTANCE[-DERNIERE] [--format json]\n")},
        WrongUsage{"deploy_one_number", words("deploy 1"), text("argument manquant : DERNIERE\n") + kDeployUsage},
        WrongUsage{"deploy_three_numbers", words("deploy 1 2 3"), text("argument en trop : « 3 »\n") + kDeployUsage},
        WrongUsage{"deploy_range_and_more", words("deploy 1-3 x"), text("argument en trop : « x »\n") + kDeployUsage},
        WrongUsage{"deploy_instance_0", words("deploy 0 5"),
                   text("numéro d'instance invalide : « 0 » (un nombre entier de 1 à 999 est attendu)\n") + kDeployUsage},
        WrongUsage{"deploy_range_reversed", words("deploy 5-3"), text("plage d'instances vide : 5 est après 3\n") + kDeployUsage},
        WrongUsage{"services_unknown_action", words("services 1 2 nope"),
                   text("action inconnue : « nope »\nusage : tolvanctl services PREMIERE DERNIERE ACTION [--dry-run] "
                        "[--no-progress]   (ou PREMIERE-DERNIERE ACTION)\nactions : creer, creerWeb, supprimer, supprimerWeb, "
                        "stop, stopWeb, lance, lanceWeb, redemAdm, redemWeb, redemAdmWeb, supprSauv, majPageRetour, "
                        "SupAncienDb, remplaceP12\n")}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
} // namespace tolvan
