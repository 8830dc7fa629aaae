/*
 * Drives the main window's file and verification buttons by clicks, with scripted answers in place
 * of the file dialogs, and checks the text left in the result area and the picks the window keeps.
 * The fixture writes a CSV and its signature to a temporary folder, points the temp variable at a
 * subfolder and puts the matching key in the key area, so a test starts from a state that
 * verifies. The table-driven cases then spoil a precondition, while the single tests cover a valid
 * pair, repeated or cancelled picks and the ZIP route, including a close halfway. Clicks run their
 * handlers before returning, so results are read straight after them.
 */
#include "ui/winMain.h"

#include "app/App.h"
#include "support/TempVariable.h"
#include "support/TestKeys.h"
#include "support/ZipBuilder.h"
#include "ui/UiTestSupport.h"
#include "verify/ManualVerification.h"
#include "verify/ZipVerification.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace tolvan;
using test::asShown;

namespace {

// The same bytes are written to disk and signed, so the CR LF line ends are part of what the
// signature covers.
const QByteArray kArchive = "date;caisse;montant\r\n2024-01-01;1;12.50\r\n";
// The final line break belongs to the text: the area appends pick lines one after another, and the
// tests join these constants to get the expected whole.
const QString kCsvChosen = QStringLiteral("Fichier CSV sélectionné : archive-fiscale-2024-01-01.csv\n");
const QString kSigChosen = QStringLiteral("Fichier SIG sélectionné : archive-fiscale-2024-01-01.sig\n");

// Records what the result area showed each time it was painted.
class PaintWatch : public QObject {
public:
    // A scroll area's paint events are delivered to its viewport, so a filter on the area itself
    // would miss them.
    explicit PaintWatch(QPlainTextEdit *area) : m_area(area) { area->viewport()->installEventFilter(this); }
    QStringList painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The filter runs ahead of the widget's own handling, so this is the text about to be
        // drawn.
        if (event->type() == QEvent::Paint)
            painted << m_area->toPlainText();
        // Letting the event through keeps the area painting as usual; returning true would swallow
        // it.
        return false;
    }

private:
    QPlainTextEdit *m_area;
};

// A window with scripted picks, a signed pair and the key that signed it in the key area.
class Handlers : public test::GuiTest {
protected:
    // The window is a member and so already exists here; the temp variable is redirected before a
    // test can start any verification.
    void SetUp() override
    {
        App().reset();
        // Saved before anything can fail: TearDown runs even after a failed assertion in SetUp,
        // and it writes this value back.
        m_oldTmp = qgetenv(test::tempVariable());
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("tmp")));
        qputenv(test::tempVariable(), tmp().toUtf8());
        write(QStringLiteral("archive-fiscale-2024-01-01.csv"), kArchive);
        write(QStringLiteral("archive-fiscale-2024-01-01.sig"), test::signatureFileText(kArchive));
        m_window.TAclePublique()->setPlainText(QString::fromLatin1(test::testKey().publicPem));
        m_window.show();
        // Paint events need an exposed window, and the progress checks rely on them.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    void TearDown() override { qputenv(test::tempVariable(), m_oldTmp); }

    void write(const QString &name, const QByteArray &bytes) const
    {
        // The file is closed when f goes out of scope, so the bytes are on disk when the helper
        // returns. The open mode has no Text flag, which keeps the line ends as given.
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    [[nodiscard]] QString path(const QString &name) const { return m_dir.filePath(name); }
    [[nodiscard]] QString csv() const { return path(QStringLiteral("archive-fiscale-2024-01-01.csv")); }
    [[nodiscard]] QString sig() const { return path(QStringLiteral("archive-fiscale-2024-01-01.sig")); }
    // Where the temp variable points during a test; finding it empty afterwards shows that a ZIP
    // verification left nothing behind.
    [[nodiscard]] QString tmp() const { return m_dir.filePath(QStringLiteral("tmp")); }
    [[nodiscard]] QString shown() const { return m_window.TAresult()->toPlainText(); }

    // The answer is queued before the click because the handler takes it during the click. An
    // empty answer plays a cancelled dialog.
    void pickCsv(const QString &answer)
    {
        m_picker->answers << answer;
        m_window.pbOuvrirCSV()->click();
    }
    void pickSig(const QString &answer)
    {
        m_picker->answers << answer;
        m_window.pbOuvrirSig()->click();
    }
    void verifyPair() { m_window.pbVerifSignature()->click(); }

    QTemporaryDir m_dir;
    QByteArray m_oldTmp;
    // Declared before the window, whose initializer uses it; members are built in declaration
    // order.
    std::shared_ptr<test::ScriptedPicker> m_picker = std::make_shared<test::ScriptedPicker>();
    ui::winMain m_window{m_picker};
};

// The steps take a Handlers because Checks is declared further down; the table's lambdas cast back
// to Checks, which is what the test passes in.
struct CheckCase {
    const char *label;
    std::function<void(Handlers &)> steps; // picks and changes before pressing verify
    const char *message;
};
// Found by googletest when it prints a parameter, so a failure shows the label rather than the raw
// bytes of the struct.
void PrintTo(const CheckCase &c, std::ostream *os) { *os << c.label; }

// The table's lambdas are not members of the fixture, so the protected helpers they call are made
// public here.
class Checks : public Handlers, public ::testing::WithParamInterface<CheckCase> {
public:
    using Handlers::csv;
    using Handlers::pickCsv;
    using Handlers::pickSig;
    using Handlers::sig;
    QPlainTextEdit *keyArea() const { return m_window.TAclePublique(); }
};

TEST_P(Checks, FirstFailingCheckReplacesTheText)
{
    GetParam().steps(*this);
    // Taken after the steps, so the comparison covers the verify press alone: a refused
    // verification must leave both picks as they were.
    const platform::FileRef csvBefore = m_window.fichierCSV;
    const platform::FileRef sigBefore = m_window.fichierSIG;
    verifyPair();
    EXPECT_EQ(shown(), QString::fromUtf8(GetParam().message));
    EXPECT_EQ(m_window.fichierCSV, csvBefore);
    EXPECT_EQ(m_window.fichierSIG, sigBefore);
}

// The rows follow the order of the checks: CSV picked, signature picked, CSV present, signature
// present, key not blank. A row satisfies the checks before its own, and NothingPickedAndNoKey
// shows that a missing CSV is reported ahead of a missing key. Labels become part of the test
// names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Verify, Checks,
    ::testing::Values(CheckCase{"NothingPicked", [](Handlers &) {}, "Erreur : veuillez d'abord sélectionner un fichier CSV."},
                      CheckCase{"NothingPickedAndNoKey", [](Handlers &h) { static_cast<Checks &>(h).keyArea()->clear(); },
                                "Erreur : veuillez d'abord sélectionner un fichier CSV."},
                      CheckCase{"SignatureCancelled",
                                [](Handlers &h) {
                                    auto &c = static_cast<Checks &>(h);
                                    c.pickCsv(c.csv());
                                    c.pickSig({});
                                },
                                "Erreur : veuillez d'abord sélectionner un fichier de signature (.sig)."},
                      CheckCase{"ArchiveDeletedAfterThePick",
                                [](Handlers &h) {
                                    auto &c = static_cast<Checks &>(h);
                                    c.pickCsv(c.csv());
                                    c.pickSig(c.sig());
                                    // Removed after both picks, so the message proves that
                                    // existence is checked when verify is pressed.
                                    QFile::remove(c.csv());
                                },
                                "Erreur : le fichier CSV n'existe pas."},
                      CheckCase{"SignatureDeletedAfterThePick",
                                [](Handlers &h) {
                                    auto &c = static_cast<Checks &>(h);
                                    c.pickCsv(c.csv());
                                    c.pickSig(c.sig());
                                    QFile::remove(c.sig());
                                },
                                "Erreur : le fichier de signature n'existe pas."},
                      CheckCase{"KeyOfBlanksAndLineBreaks",
                                [](Handlers &h) {
                                    auto &c = static_cast<Checks &>(h);
                                    c.pickCsv(c.csv());
                                    c.pickSig(c.sig());
                                    // The pair is picked and valid here, which leaves the key as
                                    // the one thing that can be refused; blanks, tabs and line
                                    // breaks count as no key.
                                    c.keyArea()->setPlainText(QStringLiteral("  \r\n\t\n  "));
                                },
                                "Erreur : veuillez saisir la clé publique."}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(Handlers, ValidPairGivesSixLinesAfterShowingProgress)
{
    PaintWatch watch(m_window.TAresult());
    pickCsv(csv());
    pickSig(sig());
    EXPECT_EQ(shown(), kCsvChosen + kSigChosen);
    verifyPair();

    const QStringList lines = shown().split(QLatin1Char('\n'));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Fichier CSV : archive-fiscale-2024-01-01.csv"),
                                  QStringLiteral("Fichier SIG : archive-fiscale-2024-01-01.sig"), QString(),
                                  QStringLiteral("✓ SIGNATURE VALIDE"), QString(),
                                  QStringLiteral("L'archive fiscale est authentique et n'a pas été modifiée.")}));
    // The area was drawn with the progress text before the verification blocked the window.
    EXPECT_TRUE(watch.painted.contains(QStringLiteral("Vérification en cours...\n")));
    // Two questions for two picks: pressing verify opens no dialog.
    ASSERT_EQ(m_picker->asked.size(), 2U);
    EXPECT_EQ(m_picker->asked[0].title, QStringLiteral("Sélectionner le fichier d'archive CSV"));
    EXPECT_TRUE(m_picker->asked[0].filter.contains(QLatin1String("*.csv")));
    EXPECT_EQ(m_picker->asked[1].title, QStringLiteral("Sélectionner le fichier de signature"));
    EXPECT_TRUE(m_picker->asked[1].filter.contains(QLatin1String("*.sig")));
    // The signature dialog offers the one beside the CSV, of the same name.
    EXPECT_TRUE(m_picker->asked[0].suggested.isEmpty());
    // Compared as file infos, so two spellings of the same path still match.
    EXPECT_EQ(QFileInfo(m_picker->asked[1].suggested), QFileInfo(sig()));

    // The picks stay: the same pair again, under another key.
    m_window.TAclePublique()->setPlainText(QString::fromLatin1(test::otherTestKey().publicPem));
    verifyPair();
    // The other key did not sign the pair, so the verdict turns negative. The expected text is
    // written with CR LF and brought to the area's plain line breaks by asShown.
    EXPECT_EQ(shown(),
              asShown(QStringLiteral(
                          "Fichier CSV : archive-fiscale-2024-01-01.csv\r\nFichier SIG : archive-fiscale-2024-01-01.sig\r\n\r\n")
                      + verify::verdictText(false)));
}

TEST_F(Handlers, UnreadableArchiveShowsTheFailureAndKeepsThePicks)
{
    // A folder with a CSV name passes the existence check but cannot be read as a file, which
    // takes the verification to its read failure.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("archive-fiscale-dossier.csv")));
    pickCsv(path(QStringLiteral("archive-fiscale-dossier.csv")));
    pickSig(sig());
    verifyPair();
    EXPECT_TRUE(shown().startsWith(QLatin1String("Erreur : impossible de lire "))) << shown().toStdString();
    EXPECT_FALSE(m_window.fichierCSV.isNull());
    EXPECT_FALSE(m_window.fichierSIG.isNull());
}

// The two cancels differ: a cancelled signature pick adds its line under the earlier ones, while a
// cancelled CSV pick starts the text again.
TEST_F(Handlers, CancelledPicksForgetTheEarlierOnes)
{
    pickCsv(csv());
    pickSig(sig());
    pickSig({});
    EXPECT_TRUE(m_window.fichierSIG.isNull());
    EXPECT_EQ(shown(), kCsvChosen + kSigChosen + QStringLiteral("Aucun fichier SIG sélectionné.\n"));
    pickCsv({});
    EXPECT_TRUE(m_window.fichierCSV.isNull());
    EXPECT_EQ(shown(), QStringLiteral("Aucun fichier CSV sélectionné.\n"));
    verifyPair();
    EXPECT_EQ(shown(), QStringLiteral("Erreur : veuillez d'abord sélectionner un fichier CSV."));
}

// A verdict ends without a line break, so a signature pick after it has to add one first; a CSV
// pick drops the verdict and starts afresh.
TEST_F(Handlers, RepicksAfterAVerdictAppendOrStartAgain)
{
    pickCsv(csv());
    pickSig(sig());
    verifyPair();
    const QString verdict = shown();
    pickSig(sig());
    EXPECT_EQ(shown(), verdict + QLatin1Char('\n') + kSigChosen); // on a line of its own, under the verdict
    pickCsv(csv());
    EXPECT_EQ(shown(), kCsvChosen);
}

TEST_F(Handlers, ZipButtonVerifiesThePickedZip)
{
    test::writeZip(path(QStringLiteral("jour.zip")), {{"archive-fiscale-2024-01-01.csv", kArchive},
                                                      {"archive-fiscale-2024-01-01.sig", test::signatureFileText(kArchive)}});
    PaintWatch watch(m_window.TAresult());
    m_picker->answers << path(QStringLiteral("jour.zip"));
    m_window.pbVerifArchive()->click();

    EXPECT_EQ(shown(), asShown(QStringLiteral("Fichier : jour.zip\r\n\r\nArchive : archive-fiscale-2024-01-01\r\n\r\n")
                               + verify::verdictText(true)));
    EXPECT_TRUE(watch.painted.contains(QStringLiteral("Vérification en cours...\n")));
    ASSERT_EQ(m_picker->asked.size(), 1U);
    EXPECT_EQ(m_picker->asked[0].title, QStringLiteral("Sélectionner une archive fiscale ZIP"));
    EXPECT_TRUE(m_picker->asked[0].filter.contains(QLatin1String("*.zip")));
    // The FileRef keeps its name after the folder is gone, so the name can be checked along with
    // the removal.
    EXPECT_TRUE(m_window.dossierTemp.name().startsWith(QLatin1String("verif_archive_")));
    EXPECT_FALSE(m_window.dossierTemp.exists());
    EXPECT_TRUE(QDir(tmp()).isEmpty());
    EXPECT_TRUE(m_window.fichierCSV.isNull()); // the manual picks are neither used nor changed

    // The key is the key area's, checked once the pair is found.
    m_window.TAclePublique()->setPlainText(QStringLiteral(" \n "));
    // Called directly because the scripted answers are used up, and another click would count as a
    // cancel.
    m_window.VerifierArchiveZip(platform::FileRef(path(QStringLiteral("jour.zip"))));
    EXPECT_EQ(shown(), verify::kNoKey);
}

// Closed while a ZIP is verified: the verification stops at its next chunk, its folder goes, and
// only then does the window close.
TEST_F(Handlers, ClosingDuringAZipVerificationRemovesItsFolder)
{
    // 200 MB to inflate: far longer than the 50 ms before the window first answers.
    test::writeZip(path(QStringLiteral("grand.zip")),
                   {{"archive-fiscale-2024-01-01.csv", QByteArray(qsizetype(1024) * 1024, '\0'), {}, 200},
                    {"archive-fiscale-2024-01-01.sig", "AAAA"}});
    // Fires when the verification first lets events through, so the close arrives while
    // VerifierArchiveZip is still running.
    QTimer::singleShot(0, &m_window, [this] { m_window.close(); });
    // Returns once the verification has stopped. The window is a member of the fixture, so closing
    // hides it and it can still be inspected.
    m_window.VerifierArchiveZip(platform::FileRef(path(QStringLiteral("grand.zip"))));
    EXPECT_EQ(shown(), verify::kInterrupted);
    EXPECT_FALSE(m_window.isVisible());
    EXPECT_FALSE(m_window.dossierTemp.exists());
    EXPECT_TRUE(QDir(tmp()).isEmpty());
}

TEST_F(Handlers, CancelledZipPickChangesNothing)
{
    m_window.TAresult()->setPlainText(QStringLiteral("texte de l'opérateur"));
    // No answer was queued, so the picker returns an empty string and the handler must stop before
    // it touches the text or makes a folder.
    m_window.pbVerifArchive()->click();
    EXPECT_EQ(m_picker->asked.size(), 1U);
    EXPECT_EQ(shown(), QStringLiteral("texte de l'opérateur"));
    EXPECT_TRUE(m_window.dossierTemp.isNull());
}

} // namespace
