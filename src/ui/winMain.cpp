/*
 * Builds the verification window at fixed positions and runs its checks on the window's own
 * thread. The usual path is to pick a CSV, pick its signature, then verify: the picks are kept as
 * file references, the key is read from its text area at the moment of the check, and the outcome
 * goes to the result area. A ZIP check follows the same pattern but handles events between chunks,
 * so m_zipRunning and m_closeAsked let a close request wait for it. The result area is shared with
 * a timer that puts the workers' lines in front of whatever is shown.
 */
#include "ui/winMain.h"

#include "app/App.h"
#include "app/LineEnd.h"
#include "common/NumberParse.h"
#include "platform/Interrupt.h"
#include "ui/FilePicker.h"
#include "ui/MainMenuBar.h"
#include "ui/timerMaj.h"
#include "ui/winVerifArchiveExercice.h"
#include "upgrade/UpgradeStart.h"
#include "verify/ArchiveVerifier.h"
#include "verify/ManualVerification.h"
#include "verify/ZipVerification.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace tolvan::ui {
namespace {

// Wide enough for the two text areas (948) and tall enough for the bottom buttons, which end at
// 620 + 34 = 654.
constexpr QSize kContentSize(948, 654);

// How often a ZIP verification lets the window answer, in milliseconds.
constexpr qint64 kEventInterval = 50;

const QString kInvitation
    = QStringLiteral("Sélectionnez un fichier CSV et un fichier de signature (.sig), puis cliquez sur Vérifier.");

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, const QRect &geometry)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    // Every button carries the default-button flag. Qt lets one default button exist at a time,
    // so each one takes the flag while it has the focus: Enter presses the focused button.
    button->setAutoDefault(true);
    return button;
}

QPlainTextEdit *makeTextArea(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *area = new QPlainTextEdit(parent);
    area->setObjectName(QString::fromLatin1(name));
    area->setGeometry(geometry);
    area->setFrameShape(QFrame::StyledPanel);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth); // no horizontal bar: long lines wrap
    // Tab moves to the next control instead of typing a tab, so the keyboard can leave the area.
    area->setTabChangesFocus(true);
    QPalette palette = area->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    area->setPalette(palette);
    return area;
}

QLineEdit *makeTextField(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setGeometry(geometry);
    field->setFrame(true);
    field->setEchoMode(QLineEdit::Normal);
    return field;
}

// The wait cursor while a verification blocks the window.
class BusyCursor {
public:
    // Override cursors stack in Qt, so one set needs exactly one restore; a copy would restore
    // twice, hence the deleted copy and move.
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
    BusyCursor(BusyCursor &&) = delete;
    BusyCursor &operator=(BusyCursor &&) = delete;
};

// An empty path, which is how a picker reports a cancel, gives a default reference that the
// callers test with isNull().
platform::FileRef picked(const QString &path)
{
    return path.isEmpty() ? platform::FileRef() : platform::FileRef(QDir::toNativeSeparators(path));
}

} // namespace

winMain::winMain(std::shared_ptr<FilePicker> picker, QWidget *parent)
    : QMainWindow(parent), m_picker(picker ? std::move(picker) : std::make_shared<DialogFilePicker>())
{
    setObjectName(QStringLiteral("winMain"));
    setWindowTitle(QStringLiteral("Vérification de signature électronique d'archives"));
    m_menuBar = new MainMenuBar(this);
    setMenuBar(m_menuBar);

    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("content"));
    setCentralWidget(content);

    m_pbOuvrirCSV = makeButton(content, "pbOuvrirCSV", QStringLiteral("Ouvrir le fichier d'archive (csv)"), {97, 20, 265, 20});
    m_pbOuvrirSig = makeButton(content, "pbOuvrirSig", QStringLiteral("Ouvrir le fichier de signature (sig)"), {97, 52, 265, 20});
    m_pbVerifSignature = makeButton(content, "pbVerifSignature", QStringLiteral("Vérifier la signature"), {97, 101, 265, 20});
    m_pbVerifArchive = makeButton(content, "pbVerifArchive", QStringLiteral("Vérification d'une archive journalière ZIP"),
                                  {537, 101, 265, 20});
    m_pbVerifArchives
        = makeButton(content, "pbVerifArchives", QStringLiteral("Vérification des archives d'un exercice"), {520, 140, 313, 20});
    m_TAclePublique = makeTextArea(content, "TAclePublique", {0, 174, 948, 187});
    m_TAresult = makeTextArea(content, "TAresult", {0, 373, 948, 225});
    m_TFappSpecial = makeTextField(content, "TFappSpecial", {21, 598, 27, 22});
    m_TFappSpecial2 = makeTextField(content, "TFappSpecial2", {111, 598, 93, 22});
    m_PBspecial = makeButton(content, "PBspecial", QStringLiteral("MAJ V50"), {7, 620, 78, 34});
    m_PBspecial2 = makeButton(content, "PBspecial2", QStringLiteral("MAJ NUMCOMPTE CLIENT"), {97, 620, 218, 34});
    m_PBmajSoldeClient = makeButton(content, "PBmajSoldeClient", QStringLiteral("maj soldes clients"), {316, 620, 136, 34});
    m_PBspecialUUID = makeButton(content, "PBspecialUUID", QStringLiteral("MAJ UUID"), {474, 620, 218, 34});
    m_PushButton1 = makeButton(content, "PushButton1", QStringLiteral("sup timer"), {742, 627, 80, 20});

    // Only the key area, the result area and the three manual-verification buttons are usable.
    m_pbVerifArchive->setVisible(false);
    m_pbVerifArchives->setVisible(false);
    for (QWidget *w : std::initializer_list<QWidget *>{m_TFappSpecial, m_TFappSpecial2, m_PBspecial, m_PBspecial2,
                                                       m_PBmajSoldeClient, m_PBspecialUUID, m_PushButton1}) {
        w->setVisible(false);
        w->setEnabled(false);
    }

    // Tab order by the controls' tab indexes.
    QWidget *const tabOrder[] = {m_pbVerifArchive, m_pbVerifArchives, m_TAresult,         m_TFappSpecial,    m_PBspecial,
                                 m_TFappSpecial2,  m_PBspecial2,      m_PBmajSoldeClient, m_PushButton1,     m_PBspecialUUID,
                                 m_TAclePublique,  m_pbOuvrirCSV,     m_pbOuvrirSig,      m_pbVerifSignature};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // The window's size is that of its content; the menu bar comes on top of it.
    const int menuHeight = m_menuBar->sizeHint().height();
    // The menu bar takes its height from the window, so it is added to each limit: with a bar 22
    // high the window opens at 948 by 676.
    setMinimumSize(64, 64 + menuHeight);
    setMaximumSize(32000, 32000 + menuHeight);
    resize(kContentSize.width(), kContentSize.height() + menuHeight);

    connect(m_pbOuvrirCSV, &QPushButton::clicked, this, &winMain::pbOuvrirCSVPressed);
    connect(m_pbOuvrirSig, &QPushButton::clicked, this, &winMain::pbOuvrirSigPressed);
    connect(m_pbVerifSignature, &QPushButton::clicked, this, &winMain::pbVerifSignaturePressed);
    connect(m_pbVerifArchive, &QPushButton::clicked, this, &winMain::pbVerifArchivePressed);
    connect(m_pbVerifArchives, &QPushButton::clicked, this, &winMain::pbVerifArchivesPressed);
    // The second argument selects the upgrade action, 1 to 4; the last three of these buttons read
    // the same field.
    connect(m_PBspecial, &QPushButton::clicked, this, [this] { startUpgradeFrom(m_TFappSpecial, 1); });
    connect(m_PBspecial2, &QPushButton::clicked, this, [this] { startUpgradeFrom(m_TFappSpecial2, 2); });
    connect(m_PBmajSoldeClient, &QPushButton::clicked, this, [this] { startUpgradeFrom(m_TFappSpecial2, 3); });
    connect(m_PBspecialUUID, &QPushButton::clicked, this, [this] { startUpgradeFrom(m_TFappSpecial2, 4); });
    connect(m_PushButton1, &QPushButton::clicked, this, &winMain::PushButton1Pressed);

    // The default key is just the area's starting text: the checks use whatever the area holds
    // when they run.
    m_TAclePublique->setPlainText(verify::defaultPublicKey());
    m_TAresult->setPlainText(kInvitation);
    timerMajResult = new timerMaj(m_TAresult, this);
}

winMain::~winMain() = default;

void winMain::setResult(const QString &text) { m_TAresult->setPlainText(text); }

// Adds a line under the text; a verdict ends without a line end, so one goes in between.
void winMain::appendResult(const QString &text)
{
    QTextDocument *doc = m_TAresult->document();
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    // An empty last block means the text is empty or already ends with a line end, so the new line
    // goes in as it is. Otherwise a line end goes first, so the new line does not run on from the
    // old one.
    end.insertText(doc->lastBlock().text().isEmpty() ? text : kLineEnd + text);
}

// The verification blocks the window: the area shows the progress text before it starts.
void winMain::showInProgress()
{
    setResult(verify::kEnCours + kLineEnd);
    // repaint() draws at once; update() would wait for the event loop, which does not turn while
    // the check holds the thread.
    m_TAresult->repaint();
}

void winMain::pbOuvrirCSVPressed()
{
    // A cancel also replaces the earlier pick, leaving no CSV chosen, while the signature picked
    // before is kept. The result area is reset too, so a signature line added earlier disappears.
    fichierCSV = picked(m_picker->pickFile(this, QStringLiteral("Sélectionner le fichier d'archive CSV"),
                                           QStringLiteral("Fichiers CSV (*.csv)")));
    setResult(fichierCSV.isNull() ? QStringLiteral("Aucun fichier CSV sélectionné.") + kLineEnd
                                  : QStringLiteral("Fichier CSV sélectionné : ") + fichierCSV.name() + kLineEnd);
}

void winMain::pbOuvrirSigPressed()
{
    // The signature that goes with the CSV picked, when there is one, is offered selected.
    QString matching;
    if (!fichierCSV.isNull()) {
        const QFileInfo csv(fichierCSV.nativePath());
        // completeBaseName() drops only the last suffix: archive.1.csv gives archive.1.sig in the
        // same folder. The file may not exist; the picker then ignores the suggestion.
        matching = csv.absoluteDir().filePath(csv.completeBaseName() + QStringLiteral(".sig"));
    }
    fichierSIG = picked(m_picker->pickFile(this, QStringLiteral("Sélectionner le fichier de signature"),
                                           QStringLiteral("Fichiers de signature (*.sig)"), matching));
    appendResult(fichierSIG.isNull() ? QStringLiteral("Aucun fichier SIG sélectionné.") + kLineEnd
                                     : QStringLiteral("Fichier SIG sélectionné : ") + fichierSIG.name() + kLineEnd);
}

void winMain::pbVerifSignaturePressed()
{
    const QString key = m_TAclePublique->toPlainText();
    verify::ManualPair pair(fichierCSV, fichierSIG);
    if (const QString problem = pair.problem(key); !problem.isEmpty()) {
        setResult(problem);
        return;
    }
    showInProgress();
    // Lives until the function returns, so the normal cursor comes back after the result is set.
    const BusyCursor busy;
    setResult(pair.verify(key).text);
}

void winMain::pbVerifArchivePressed()
{
    const platform::FileRef zip = picked(
        m_picker->pickFile(this, QStringLiteral("Sélectionner une archive fiscale ZIP"), QStringLiteral("Archives ZIP (*.zip)")));
    if (!zip.isNull())
        VerifierArchiveZip(zip);
}

void winMain::VerifierArchiveZip(const platform::FileRef &zip)
{
    showInProgress();
    const BusyCursor busy;
    // The verification runs on this thread. Between its chunks the window keeps answering, so a
    // close asked meanwhile stops it and its folder goes; the controls take no input until then.
    centralWidget()->setEnabled(false);
    // Set before the first events are processed, so a close coming from them is put off by
    // closeEvent().
    m_zipRunning = true;
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    verify::CheckOptions options;
    // Events are handled at most once per 50 ms: a call 10 ms after the last round skips them, one
    // at 60 ms handles them and restarts the clock. The flag is read after the events, so a close
    // just handled counts in the same call. sinceEvents is captured by reference, so this callback
    // must not outlive the function.
    options.stop = [this, &sinceEvents] {
        if (sinceEvents.elapsed() >= kEventInterval) {
            QCoreApplication::processEvents();
            sinceEvents.restart();
        }
        return m_closeAsked || platform::interrupt::requested();
    };
    const auto report = verify::verifyZipArchive(zip, m_TAclePublique->toPlainText(), &dossierTemp, options);
    // Must be cleared before close() below, or closeEvent() would refuse the closing again.
    m_zipRunning = false;
    centralWidget()->setEnabled(true);
    setResult(report.text);
    if (m_closeAsked)
        close();
}

void winMain::closeEvent(QCloseEvent *event)
{
    // Closed during a ZIP verification: the verification stops first, and the window closes
    // once its folder is gone.
    if (m_zipRunning) {
        // The stop callback reads this flag after handling events, and ignoring the event keeps
        // the window open while the check still runs.
        m_closeAsked = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void winMain::pbVerifArchivesPressed()
{
    // Modeless and independent of the others; owned by this window so it goes with it.
    auto *audit = new winVerifArchiveExercice();
    // Qt::Window keeps the child a top-level window; without it setParent() would embed it in this
    // one. setParent() also hides the widget, so show() has to follow. Each press opens another
    // window.
    audit->setParent(this, audit->windowFlags() | Qt::Window);
    audit->show();
}

void winMain::PushButton1Pressed()
{
    // While the timer is stopped, reported lines stay pending; after a restart the next tick, a
    // second later, brings them in one batch.
    if (timerMajResult->isActive())
        timerMajResult->stop();
    else
        timerMajResult->start();
}

void winMain::startUpgradeFrom(const QLineEdit *field, int numAction)
{
    // Zero or a negative number starts nothing and shows no message.
    const std::int64_t numApp = leadingInteger(field->text());
    if (numApp <= 0)
        return;
    upgrade::startUpgrade(numApp, numAction);
}

} // namespace tolvan::ui
