/*
 * Checks JSON output against the guide by comparing names only. The headed sections of
 * docs/json.md are reduced to one set of names, then a recursive walk of the object reports the
 * path of each member whose name is not in that set. Where a name is documented within those
 * sections plays no part.
 */
#include "support/JsonDocs.h"

#include "TestPaths.h"
#include "support/TempServer.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace tolvan::test {

namespace {

void collectUndocumented(const QJsonValue &value, const QSet<QString> &documented, const QString &where, QStringList &out)
{
    if (value.isArray()) {
        for (const auto &item : value.toArray())
            collectUndocumented(item, documented, where + QStringLiteral("[]"), out);
        return;
    }
    if (!value.isObject())
        return;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The path grows with the descent: results, results[], results[].diagnosis,
        // results[].diagnosis.x. An undocumented member is still walked into, so its own members
        // are judged too.
        const QString path = where.isEmpty() ? it.key() : where + QLatin1Char('.') + it.key();
        if (!documented.contains(it.key()))
            out << path;
        collectUndocumented(it.value(), documented, path, out);
    }
}

} // namespace

QSet<QString> documentedJsonNames(const QString &heading)
{
    const QString text = QString::fromUtf8(readFile(QStringLiteral(TOLVAN_SOURCE_DIR "/docs/json.md")));
    // The heading must fill a whole line, so "## audit" does not match "## audit log". If it is
    // not found the set is empty, and its section then documents nothing.
    const qsizetype start = text.indexOf(QStringLiteral("\n") + heading + QLatin1Char('\n'));
    if (start < 0)
        return {};
    // Searching from start + 1 skips the heading's own line break; "### " subheadings do not match
    // and stay in the section.
    qsizetype end = text.indexOf(QStringLiteral("\n## "), start + 1);
    if (end < 0)
        end = text.size();
    const QString section = text.mid(start, end - start);
    QSet<QString> names;
    static const QRegularExpression inBackticks(QStringLiteral("`([A-Za-z][A-Za-z0-9]*)`"));
    static const QRegularExpression jsonName(QStringLiteral("\"([A-Za-z][A-Za-z0-9]*)\"\\s*:"));
    for (const QRegularExpression *pattern : {&inBackticks, &jsonName})
        for (auto it = pattern->globalMatch(section); it.hasNext();)
            names.insert(it.next().captured(1));
    return names;
}

QStringList undocumentedJsonNames(const QJsonObject &object, const QStringList &headings)
{
    QSet<QString> documented;
    for (const QString &heading : headings)
        documented.unite(documentedJsonNames(heading));
    QStringList out;
    collectUndocumented(object, documented, {}, out);
    return out;
}

} // namespace tolvan::test
