/*
 * Fixes the two wordings for a missing folder or file, the window's line ending in "nil." and the
 * full sentence, and the conversion of the first into the second inside a run's text. One test
 * takes the kinds through both builders and the converter; the other gives the converter lines
 * that only resemble the window's. The converter receives text without a kind, so it has to
 * recognise a line by its wording alone.
 */
#include "instance/MissingLine.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace tolvan {
namespace {

using missing::Kind;

struct Missing {
    Kind kind;
    const char *subject;
    const char *window;   // the line the window shows, as it has always read
    const char *sentence; // what the command line and the report print in its place
};

// The first two window lines are both the subject followed by " nil.", so only the subject's form,
// an instance code or a database path, tells them apart. The source kinds take an empty subject.
const Missing kTable[] = {
    {Kind::InstanceFolder, "c0351", "c0351 nil.", "c0351 : dossier de l'instance absent"},
    {Kind::DatabaseFile, "D:\\appsDb\\c0351\\tolvan.rsd", "D:\\appsDb\\c0351\\tolvan.rsd nil.",
     "D:\\appsDb\\c0351\\tolvan.rsd : base de données absente"},
    {Kind::AdmServerFolder, "D:\\apps\\c0351\\admServer", "definitdossiers: AdmServer D:\\apps\\c0351\\admServer nil.",
     "D:\\apps\\c0351\\admServer : dossier admServer absent"},
    {Kind::AdmClientFolder, "c0351", "AdmClient de c0351 nil.", "c0351 : dossier admClient absent"},
    {Kind::JsFolder, "c0351", "JS de c0351 nil.", "c0351 : dossier js de admClient absent"},
    {Kind::CustServerFolder, "c0351", "CustServer de c0351 nil.", "c0351 : dossier custServer absent"},
    {Kind::AdmServerSource, "", "AdmServer source nil.", "source : dossier admServer absent"},
    {Kind::JsSource, "", "JS source nil.", "source : dossier js de admClient absent"},
    {Kind::SharedSource, "", "Shared source nil.", "source : dossier shared absent"},
    {Kind::CustServerSource, "", "CustServer source nil.", "source : dossier custServer absent"},
};

TEST(MissingLine, EachKindHasTheWindowsLineAndASentenceThatARunsTextGetsInItsPlace)
{
    for (const Missing &m : kTable) {
        SCOPED_TRACE(m.window);
        const QString subject = QString::fromUtf8(m.subject);
        EXPECT_EQ(missing::windowLine(m.kind, subject), QString::fromUtf8(m.window));
        EXPECT_EQ(missing::sentence(m.kind, subject), QString::fromUtf8(m.sentence));
        EXPECT_EQ(missing::sentences(QString::fromUtf8(m.window) + QStringLiteral("\r\n")),
                  QString::fromUtf8(m.sentence) + QStringLiteral("\r\n"));
    }
    // The audit's archive folder reads like an instance folder in the window: the audit asks for
    // its sentence by name.
    EXPECT_EQ(missing::windowLine(Kind::ArchiveFolder, QStringLiteral("c0009")), QStringLiteral("c0009 nil."));
    // Given the window line above, sentences() would answer with the instance folder's sentence,
    // as it does for c0351 in the table.
    EXPECT_EQ(missing::sentence(Kind::ArchiveFolder, QStringLiteral("c0009")),
              QStringLiteral("c0009 : dossier des archives absent"));
}

TEST(MissingLine, OtherLinesLineEndsAndHostileSubjectsStayAsTheyAre)
{
    // Must pass unchanged: another wording, "nil." with no subject before it, and "nil." in
    // mid-line. Line ends are mixed and the last line has none.
    const QString text = QStringLiteral("Shared de c0001 inexistant.\r\nc0002 nil.\r\n nil.\r\nnil.\n"
                                        "cp c0003 nil. ok\r\nD:\\apps\\%1 %2\\tolvan.rsd nil.");
    // The path's %1 and %2 must come out literally; chained QString::arg calls could take them for
    // placeholders once the path is inserted.
    EXPECT_EQ(missing::sentences(text),
              QStringLiteral("Shared de c0001 inexistant.\r\nc0002 : dossier de l'instance absent\r\n nil.\r\nnil.\n"
                             "cp c0003 nil. ok\r\nD:\\apps\\%1 %2\\tolvan.rsd : base de données absente"));
    // QString's == holds null and empty equal, so either result passes.
    EXPECT_EQ(missing::sentences(QString()), QString());
}

} // namespace
} // namespace tolvan
