/*
 * Reads a folder into a map of paths to contents, and creates files, folders and links from such a
 * map. Both directions share one notation, so a test can lay out a tree, act on it and compare
 * maps.
 */
#include "support/TreeFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <stdexcept>

namespace tolvan::test {

Tree readTree(const QString &root)
{
    Tree tree;
    const QDir base(root);
    // Hidden brings in dot files and System brings in broken links, which would otherwise be
    // missing from the map.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories); // QDirIterator does not descend into links
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = base.relativeFilePath(info.filePath());
        // Links are tested first: isDir() follows them, so a link to a folder would pass for a
        // folder.
        if (info.isSymLink())
            tree.insert(rel,
                        "-> " + QByteArray::fromStdString(std::filesystem::read_symlink(info.filePath().toStdString()).string()));
        else if (info.isDir()) {
            if (QDir(info.filePath()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
                tree.insert(rel + QLatin1Char('/'), {});
        } else {
            QFile f(info.filePath());
            (void)f.open(QIODevice::ReadOnly);
            tree.insert(rel, f.readAll());
        }
    }
    return tree;
}

void writeTree(const QString &root, const Tree &tree)
{
    QDir().mkpath(root);
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        const QString path = root + QLatin1Char('/') + it.key();
        if (it.key().endsWith(QLatin1Char('/'))) {
            QDir().mkpath(path);
            continue;
        }
        QDir().mkpath(QFileInfo(path).path());
        // The value "-> ../b" makes a link to "../b", as mid(3) drops the arrow and the space. A
        // plain file whose content starts with these three bytes therefore cannot be written.
        if (it.value().startsWith("-> ")) {
            if (!QFile::link(QString::fromUtf8(it.value().mid(3)), path))
                throw std::runtime_error("cannot make test link");
            continue;
        }
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(it.value()) != it.value().size())
            throw std::runtime_error("cannot write test file");
    }
}

} // namespace tolvan::test
