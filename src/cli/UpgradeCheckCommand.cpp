/*
 * Reports, for each instance of a range, which upgrade steps its database needs and which would
 * fail. Each database is checked once, and the result feeds both output formats: text lines are
 * printed as the loop goes, while JSON is gathered and printed as one document after the last
 * instance. Two flags gathered over the whole range decide the exit status, so one bad database
 * does not end the loop.
 */
#include "cli/Arguments.h"
#include "cli/Commands.h"

#include "instance/InstanceLayout.h"
#include "upgrade/UpgradeCheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tolvan::cli {
namespace {

QString ids(const std::vector<std::int64_t> &list)
{
    QStringList texts;
    for (const std::int64_t id : list)
        texts << QString::number(id);
    return texts.join(QStringLiteral(", "));
}

// One line per step: "c0012 étape 3 (MAJsoldesClients) : nécessaire, 2 compte(s) … (10, 12)".
QString stepLine(const QString &code, const upgrade::StepCheck &s)
{
    QString line
        = code + QStringLiteral(" étape ") + QString::number(s.step) + QStringLiteral(" (") + s.name + QStringLiteral(") : ");
    // Built ahead because both a step that is up to date and one that is needed can carry it.
    const QString failure = QStringLiteral("l'étape échouerait : ") + s.failure;
    // Tested first: for a step that can't be checked, neither needed nor the failure reaches the
    // text line.
    if (!s.checkable) {
        line += QStringLiteral("impossible à vérifier, ") + s.reason;
    } else if (!s.needed) {
        line += QStringLiteral("à jour") + (s.wouldFail() ? QStringLiteral(" (") + failure + QLatin1Char(')') : QString());
    } else {
        line += QStringLiteral("nécessaire, ") + s.reason;
        // The ellipsis tells that the list is cut short: ids 10 and 12 with a count of 5 give
        // "(10, 12, …)", with a count of 2 "(10, 12)".
        if (!s.firstIds.empty())
            line += QStringLiteral(" (") + ids(s.firstIds)
                    + (s.count > static_cast<std::int64_t>(s.firstIds.size()) ? QStringLiteral(", …") : QString())
                    + QLatin1Char(')');
        if (s.wouldFail())
            line += QStringLiteral(" ; ") + failure;
    }
    if (!s.triggers.isEmpty())
        line += QStringLiteral(" ; ") + s.triggerWarning();
    return line;
}

// Writes the same keys whatever the state of the step, so a failure or a count that stepLine
// leaves out is still present here.
QJsonObject stepJson(const upgrade::StepCheck &s)
{
    QJsonArray first;
    for (const std::int64_t id : s.firstIds)
        first.append(static_cast<qint64>(id));
    QJsonArray triggers;
    for (const QString &name : s.triggers)
        triggers.append(name);
    return {{QStringLiteral("step"), static_cast<qint64>(s.step)},
            {QStringLiteral("name"), s.name},
            {QStringLiteral("checkable"), s.checkable},
            {QStringLiteral("tableMissing"), s.missingTable},
            {QStringLiteral("needed"), s.needed},
            {QStringLiteral("reason"), s.reason},
            {QStringLiteral("failure"), s.failure},
            {QStringLiteral("count"), static_cast<qint64>(s.count)},
            {QStringLiteral("first"), first},
            {QStringLiteral("triggers"), triggers}};
}

} // namespace

int runUpgradeCheck(const Invocation &call)
{
    const Arguments &arguments = call.args();
    QString error;
    const auto range = parseRange(arguments.positional().at(0), error);
    if (!range)
        return call.wrongUsage(error);
    const auto format = parseFormat(arguments, error);
    if (!format)
        return call.wrongUsage(error);

    bool needed = false;
    bool unreadable = false; // a database unreadable, or a step that lacks a table: not checked
    QJsonArray instances;
    for (std::int64_t n = range->first; n <= range->last; ++n) {
        const QString code = layout::folderCode(n);
        const QString database = layout::databaseFile(code).nativePath();
        upgrade::DatabaseCheck check = upgrade::checkDatabase(database);
        // Replaces the error before the unreadable branch below copies it into both formats.
        if (check.missing)
            check.error = QStringLiteral("base de données absente");
        // Both flags only ever go from false to true, so a later healthy instance can't hide an
        // earlier finding.
        needed = needed || check.anyNeeded();
        unreadable = unreadable || !check.readable || check.anyMissingTable();

        QJsonObject instance{{QStringLiteral("instance"), static_cast<qint64>(n)},
                             {QStringLiteral("folder"), code},
                             {QStringLiteral("database"), database},
                             {QStringLiteral("readable"), check.readable}};
        // An instance carries either "error" or "steps", never both; a reader of the JSON can tell
        // which from "readable".
        if (!check.readable) {
            instance.insert(QStringLiteral("error"), check.error);
            if (*format == Format::Text)
                printText(code + QStringLiteral(" : base de données illisible, ") + database + QStringLiteral(" : ")
                          + check.error);
        } else {
            QJsonArray steps;
            for (const auto &s : check.steps) {
                steps.append(stepJson(s));
                if (*format == Format::Text)
                    printText(stepLine(code, s));
            }
            instance.insert(QStringLiteral("steps"), steps);
        }
        instances.append(instance);
    }
    if (*format == Format::Json)
        printText(QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("format"), kJsonFormat}, {QStringLiteral("instances"), instances}})
                .toJson(QJsonDocument::Indented)));
    // Tested before needed, since an incomplete check outranks its findings: with one instance
    // that needs a step and another unreadable, the status is kExitError, not kExitFailed.
    if (unreadable)
        return kExitError;
    return needed ? kExitFailed : kExitOk;
}

} // namespace tolvan::cli
