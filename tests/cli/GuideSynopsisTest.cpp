// The command-line guide's list of commands is what an operator reads first: it names the same
// commands, with the same options, as the table the program's help and argument reader are made from.
#include "TestPaths.h"
#include "cli/CommandTable.h"
#include "support/QtPrinters.h"
#include "support/TempServer.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tolvan::cli {
namespace {

const QString kHeading = QStringLiteral("## Commands");

// The indented block under the heading, one entry per "tolvanctl …" line with the more indented
// lines that continue it.
QStringList guideSynopses()
{
    const QStringList lines
        = QString::fromUtf8(test::readFile(QStringLiteral(TOLVAN_SOURCE_DIR "/docs/tolvanctl.md"))).split(QLatin1Char('\n'));
    qsizetype at = lines.indexOf(kHeading);
    if (at < 0)
        return {};
    QStringList entries;
    for (++at; at < lines.size(); ++at) {
        const QString &line = lines.at(at);
        if (line.trimmed().isEmpty()) {
            if (entries.isEmpty())
                continue;
            break;
        }
        if (!line.startsWith(QStringLiteral("    ")))
            break;
        if (line.trimmed().startsWith(QStringLiteral("tolvanctl ")))
            entries << line.trimmed();
        else if (!entries.isEmpty())
            entries.last() += QLatin1Char(' ') + line.trimmed();
    }
    return entries;
}

// "audit --all --verbose --jobs VALUE …": the command and its options in order, with "VALUE"
// after an option that takes one, whatever the value's name.
QString shape(const QString &synopsis)
{
    static const QRegularExpression option(QStringLiteral("\\[--([a-z][a-z-]*)( [^\\[\\]]+)?"));
    QString text = synopsis.section(QLatin1Char(' '), 1, 1);
    for (auto it = option.globalMatch(synopsis); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        text += QStringLiteral(" --") + m.captured(1) + (m.hasCaptured(2) ? QStringLiteral(" VALUE") : QString());
    }
    return text;
}

QString shape(const Command &command)
{
    QString text = QString::fromUtf8(command.name);
    for (const Option &o : command.options)
        text += QStringLiteral(" --") + QString::fromUtf8(o.name) + (o.value != nullptr ? QStringLiteral(" VALUE") : QString());
    return text;
}

TEST(CommandGuide, ListsTheCommandsAndOptionsOfTheTable)
{
    QStringList expected;
    for (const Command &command : commands())
        expected << shape(command);
    // Read before any command; then the form of each command's own help.
    expected << QStringLiteral("--version") << QStringLiteral("--help") << QStringLiteral("COMMAND");

    QStringList documented;
    for (const QString &synopsis : guideSynopses())
        documented << shape(synopsis);
    EXPECT_EQ(documented, expected) << "docs/tolvanctl.md, under \"" << kHeading.toStdString() << '"';
}

} // namespace
} // namespace tolvan::cli
