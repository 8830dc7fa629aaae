#pragma once
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

namespace tolvan::test {

// The member names that docs/json.md gives under a heading ("## audit"): every name written in
// backticks in its tables, and the names of the JSON written in its examples.
[[nodiscard]] QSet<QString> documentedJsonNames(const QString &heading);

// The members of a JSON object, and of every object inside it (in arrays too), that none of the
// sections documents, each with its place ("results[].diagnosis.x"): empty when the output is as
// the guide says.
[[nodiscard]] QStringList undocumentedJsonNames(const QJsonObject &object, const QStringList &headings);

} // namespace tolvan::test
