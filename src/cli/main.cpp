#include "BuildConfig.h"
#include "app/App.h"
#include "cli/Commands.h"
#include "platform/Interrupt.h"
#include "platform/Terminal.h"

#include <QCoreApplication>

using namespace tolvan;

namespace {
// Asked for, the help goes to standard output; after a wrong usage, to standard error.
void printHelp(bool asked)
{
    QString text = QStringLiteral("tolvanctl : l'outil de l'opérateur, sans fenêtre.\n\nCommandes :\n");
    for (const auto &c : cli::commands())
        text += QStringLiteral("  tolvanctl ") + QString::fromUtf8(c.usage) + QLatin1Char('\n');
    text += QStringLiteral("  tolvanctl --version\n  tolvanctl --help\n\n"
                           "Codes de sortie : 0 succès, 1 signature invalide ou exécution arrêtée sur un échec, "
                           "2 erreur, 3 exécution menée à son terme avec des étapes en échec, 64 mauvais usage, "
                           "128 + N interrompu par le signal N (ce que la commande a créé est retiré ; deploy, services et "
                           "upgrade s'arrêtent à un point sûr, relancent les services qu'ils ont arrêtés et disent où ils "
                           "se sont arrêtés).\n"
                           "--dry-run (deploy, services, upgrade) : dit ce qui serait fait, sans rien modifier.");
    if (asked)
        cli::printText(text);
    else
        cli::printError(text);
}

int run(QStringList args)
{
    if (args.isEmpty()) {
        printHelp(false);
        return cli::kExitUsage;
    }
    const QString name = args.takeFirst();
    if (name == QStringLiteral("--help") || name == QStringLiteral("-h") || name == QStringLiteral("help")) {
        printHelp(true);
        return cli::kExitOk;
    }
    if (name == QStringLiteral("--version")) {
        cli::printText(QString::fromLatin1(build::kVersion));
        return cli::kExitOk;
    }
    App().open();
    for (const auto &c : cli::commands())
        if (name == QString::fromUtf8(c.name))
            return c.run(args);
    cli::printError(QStringLiteral("commande inconnue : ") + name);
    printHelp(false);
    return cli::kExitUsage;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication qapp(argc, argv);
    platform::useUtf8StandardStreams();
    platform::interrupt::install();
    return platform::interrupt::exitStatus(cli::finishOutput(run(QCoreApplication::arguments().mid(1))));
}
