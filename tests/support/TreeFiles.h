#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>

namespace tolvan::test {

// A folder tree as relative path -> content. An empty folder is listed as "dir/" (others are
// implied by their files),
// a symbolic link as its path with content "-> " + its target (never followed).
using Tree = QMap<QString, QByteArray>;

[[nodiscard]] Tree readTree(const QString &root);
// Writes the files of tree under root ("dir/" entries make empty folders; "-> target" makes a link).
void writeTree(const QString &root, const Tree &tree);

} // namespace tolvan::test
