// The texts the command line gives an operator who asks for help or types a command wrong, byte
// for byte: scripts and habits rest on them.
#include "support/QtPrinters.h"
#include "support/Tolvanctl.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {
using test::tolvanctl;
using test::TolvanctlRun;

const QString kHelp = QString::fromUtf8(
    "tolvanctl : l'outil de l'opérateur, sans fenêtre.\n"
    "\n"
    "Commandes :\n"
    "  tolvanctl verify ARCHIVE SIGNATURE [--key FICHIER_CLE] [--format text|json] [--explain]  vérifie une archive et sa "
    "signature\n"
    "  tolvanctl verify-zip FICHIER_ZIP [--key FICHIER_CLE] [--format text|json] [--explain]  vérifie l'archive et la "
    "signature contenues dans un ZIP\n"
    "  tolvanctl verify-folder DOSSIER [--key FICHIER_CLE] [--format text|json] [--explain]  vérifie chaque "
    "archive-fiscale-*.csv d'un dossier avec sa signature .sig\n"
    "  tolvanctl key-info [--key FICHIER_CLE]  type, taille et empreintes de la clé publique (la clé intégrée par défaut)\n"
    "  tolvanctl audit PREMIERE_INSTANCE DERNIERE_INSTANCE PREMIER_JOUR DERNIER_JOUR [--all [--verbose]] [--jobs N] "
    "[--format text|json] [--report FICHIER.html] [--no-progress]  vérifie les archives d'un exercice\n"
    "  tolvanctl upgrade INSTANCE[-DERNIERE] ETAPE [--no-backup] [--dry-run] [--step-timeout SECONDES]  met à jour la base "
    "de ces instances (étapes 1 à 4), une à une, leurs services arrêtés, après une copie de la base (--no-backup : sans "
    "copie ; --dry-run : dit ce qui serait fait, sans rien modifier ; --step-timeout : une étape qui dure plus longtemps, "
    "1800 s par défaut, est arrêtée et annulée comme une étape en échec) ; s'arrête à la première instance en échec (sortie "
    "0 tout a réussi, 1 arrêt sur un échec, 3 commandes de service en échec, 64 mauvais usage)\n"
    "  tolvanctl upgrade-check INSTANCE[-DERNIERE] [--format json]  dit, sans rien écrire, quelles étapes de mise à jour "
    "chaque base attend, lesquelles échoueraient et pourquoi, et les déclencheurs des tables qu'elles écrivent (sortie 0 "
    "aucune, 1 au moins une, 2 une base illisible ou une étape impossible à vérifier faute d'une table)\n"
    "  tolvanctl deploy PREMIERE DERNIERE [--dry-run] [--no-progress]  déploie la version du dossier « source » sur ces "
    "instances\n"
    "  tolvanctl services PREMIERE DERNIERE ACTION [--dry-run] [--no-progress]  applique une action de service aux "
    "instances (redemAdmWeb, lance, stop, ...)\n"
    "  tolvanctl --version\n"
    "  tolvanctl --help\n"
    "\n"
    "Codes de sortie : 0 succès, 1 signature invalide ou exécution arrêtée sur un échec, 2 erreur, 3 exécution menée à son "
    "terme avec des étapes en échec, 64 mauvais usage, 128 + N interrompu par le signal N (ce que la commande a créé est "
    "retiré ; deploy, services et upgrade s'arrêtent à un point sûr, relancent les services qu'ils ont arrêtés et "
    "disent où ils se sont arrêtés).\n"
    "--dry-run (deploy, services, upgrade) : dit ce qui serait fait, sans rien modifier.\n");

TEST(HelpText, IsTheSameWhicheverWayItIsAskedFor)
{
    for (const char *asked : {"--help", "-h", "help"}) {
        SCOPED_TRACE(asked);
        const TolvanctlRun r = tolvanctl({QString::fromLatin1(asked)});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, kHelp);
        EXPECT_EQ(r.err, QString());
    }
}

struct WrongUsage {
    const char *label;
    QStringList args;
    QString err; // the whole of standard error
};
void PrintTo(const WrongUsage &c, std::ostream *os) { *os << c.label; }

class WrongUsageText : public ::testing::TestWithParam<WrongUsage> {};

// Nothing on standard output, the reason and the command's usage line on standard error, 64.
TEST_P(WrongUsageText, GivesTheReasonAndTheUsageLine)
{
    const WrongUsage &c = GetParam();
    const TolvanctlRun r = tolvanctl(c.args);
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_EQ(r.out, QString());
    EXPECT_EQ(r.err, c.err);
}

QStringList words(const char *text) { return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts); }
QString text(const char *utf8) { return QString::fromUtf8(utf8); }

const QString kVerifyUsage
    = text("usage : tolvanctl verify ARCHIVE SIGNATURE [--key FICHIER_CLE] [--format text|json] [--explain]\n");
const QString kAuditUsage = text("usage : tolvanctl audit PREMIERE_INSTANCE DERNIERE_INSTANCE PREMIER_JOUR DERNIER_JOUR "
                                 "[--all [--verbose]] [--jobs N] [--format text|json] [--report FICHIER.html] "
                                 "[--no-progress]\n");
const QString kUpgradeUsage
    = text("usage : tolvanctl upgrade INSTANCE[-DERNIERE] ETAPE [--no-backup] [--dry-run] [--step-timeout SECONDES]   "
           "(ETAPE : 1 colonnes echeance et numCompte, 2 numéros de compte, 3 soldes clients, 4 UUID clients)\n");
const QString kDeployUsage = text("usage : tolvanctl deploy PREMIERE DERNIERE [--dry-run] [--no-progress]   (ou "
                                  "PREMIERE-DERNIERE ; instances de 1 à 999 ; la source est le dossier « source » du "
                                  "dossier courant)\n");

INSTANTIATE_TEST_SUITE_P(
    Tolvanctl, WrongUsageText,
    ::testing::Values(
        WrongUsage{"no_command", {}, kHelp},
        WrongUsage{"unknown_command", words("verifier a.csv a.sig"), text("commande inconnue : verifier\n") + kHelp},
        WrongUsage{"verify_one_file", words("verify a.csv"), text("argument manquant\n") + kVerifyUsage},
        WrongUsage{"verify_unknown_option", words("verify --bad a.csv a.sig"), text("option inconnue : --bad\n") + kVerifyUsage},
        WrongUsage{"verify_switch_with_value", words("verify --explain=oui a.csv a.sig"),
                   text("l'option --explain ne prend pas de valeur\n") + kVerifyUsage},
        WrongUsage{"verify_key_without_value", words("verify a.csv a.sig --key"),
                   text("valeur manquante après --key\n") + kVerifyUsage},
        WrongUsage{"verify_format_twice", words("verify a.csv a.sig --format json --format=text"),
                   text("option donnée deux fois : --format\n") + kVerifyUsage},
        WrongUsage{"verify_zip_none", words("verify-zip"),
                   text("argument manquant\nusage : tolvanctl verify-zip FICHIER_ZIP [--key FICHIER_CLE] [--format text|json] "
                        "[--explain]\n")},
        WrongUsage{"verify_folder_two", words("verify-folder a b"),
                   text("argument en trop\nusage : tolvanctl verify-folder DOSSIER [--key FICHIER_CLE] [--format text|json] "
                        "[--explain]\n")},
        WrongUsage{"key_info_extra", words("key-info x"),
                   text("argument en trop\nusage : tolvanctl key-info [--key FICHIER_CLE]\n")},
        WrongUsage{"audit_two_arguments", words("audit 1 2"), text("quatre arguments attendus, 2 donnés\n") + kAuditUsage},
        WrongUsage{"audit_instance_1000", words("audit 1 1000 2024-01-01 2024-01-02"),
                   text("numéro d'instance invalide : « 1000 » (un nombre entier de 1 à 999 est attendu)\n") + kAuditUsage},
        WrongUsage{"audit_jobs_0", words("audit 1 2 2024-01-01 2024-01-02 --jobs 0"),
                   text("nombre de tâches invalide : « 0 » (un nombre entier de 1 à 256 est attendu)\n") + kAuditUsage},
        WrongUsage{"upgrade_step_9", words("upgrade 1 9"), text("étape invalide : « 9 » (1 à 4)\n") + kUpgradeUsage},
        WrongUsage{"upgrade_no_step", words("upgrade 1"), kUpgradeUsage},
        WrongUsage{"upgrade_step_timeout_0", words("upgrade 1 2 --step-timeout 0"),
                   text("durée maximale d'une étape invalide : « 0 » (un nombre entier de secondes de 1 à 604800 est "
                        "attendu)\n")
                       + kUpgradeUsage},
        WrongUsage{"upgrade_check_none", words("upgrade-check"),
                   text("usage : tolvanctl upgrade-check INSTANCE[-DERNIERE] [--format json]\n")},
        WrongUsage{"deploy_one_number", words("deploy 1"), kDeployUsage},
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
