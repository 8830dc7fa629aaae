// The folders of src/ stand in layers: a file includes headers of its own folder and of the
// folders below it, never of one above (the application object under the common helpers, the
// command line and the windows on top of everything).
#include "TestPaths.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// From the bottom up; folders on one line do not include each other.
const QList<QStringList> kLayers{
    {QStringLiteral("platform")},
    {QStringLiteral("app")},
    {QStringLiteral("common"), QStringLiteral("verify")},
    {QStringLiteral("instance")},
    {QStringLiteral("audit"), QStringLiteral("deploy"), QStringLiteral("services"), QStringLiteral("upgrade")},
    {QStringLiteral("cli"), QStringLiteral("ui")},
};

qsizetype layerOf(const QString &folder)
{
    for (qsizetype i = 0; i < kLayers.size(); ++i)
        if (kLayers.at(i).contains(folder))
            return i;
    return -1;
}

TEST(RoomOrder, NoFolderIncludesOneAboveIt)
{
    const QDir src(QStringLiteral(TOLVAN_SOURCE_DIR "/src"));
    static const QRegularExpression include(QStringLiteral("^#include \"([a-z]+)/"), QRegularExpression::MultilineOption);
    QStringList wrong;
    for (const QString &folder : src.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const qsizetype layer = layerOf(folder);
        EXPECT_GE(layer, 0) << folder.toStdString() << " has no place in the layers";
        QDirIterator files(src.filePath(folder), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            for (auto it = include.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();) {
                const QString included = it.next().captured(1);
                if (included != folder && layerOf(included) >= layer)
                    wrong << src.relativeFilePath(path) + QStringLiteral(" includes ") + included;
            }
        }
    }
    EXPECT_EQ(wrong, QStringList());
}

} // namespace
