#include "app/App.h"
#include "cli/Commands.h"
#include "deploy/ForegroundDeployment.h"

#include <QRegularExpression>
#include <optional>

namespace tolvan::cli {
namespace {
constexpr std::int64_t kLastInstance = 999; // the last number that has a folder

// A plain decimal instance number from 1 to kLastInstance, or nothing.
std::optional<std::int64_t> parseInstance(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const std::int64_t n = text.toLongLong();
    if (n < 1 || n > kLastInstance)
        return std::nullopt;
    return n;
}

int runDeploy(const QStringList &args)
{
    const auto first = args.size() == 2 ? parseInstance(args.at(0)) : std::nullopt;
    const auto last = args.size() == 2 ? parseInstance(args.at(1)) : std::nullopt;
    if (!first || !last || *first > *last) {
        printError(QStringLiteral("usage : tolvanctl deploy PREMIERE DERNIERE (instances de 1 à 999, "
                                  "PREMIERE <= DERNIERE ; la source est le dossier « source » du dossier courant)"));
        return kExitUsage;
    }
    (void)App().takeResultat();
    return deployInForeground(*first, *last, printText) == 1 ? kExitOk : kExitFailed;
}

const CommandRegistration registration{
    50, "deploy", "deploy PREMIERE DERNIERE  déploie la version du dossier « source » sur ces instances", runDeploy};
} // namespace

} // namespace tolvan::cli
