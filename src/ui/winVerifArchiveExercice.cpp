/*
 * Builds a fixed-layout form with three text fields and a button, then hands what was typed to a
 * background worker. The constructor creates the controls as children of the window and routes
 * both the button's click and Return in a field to confirm(). That method reads the fields,
 * launches the worker and closes the window, which serves for one confirmation only.
 */
#include "ui/winVerifArchiveExercice.h"

#include "audit/threadVerifArchiveExercice.h"
#include "common/NumberParse.h"
#include "platform/WorkerThread.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tolvan::ui {
namespace {

// W must be constructible from a parent alone. The parent owns the control and deletes it, so
// callers keep the pointer without freeing it.
template <typename W> W *placed(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(left, top, width, height);
    return w;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, int left, int top, int width, int height)
{
    auto *l = placed<QLabel>(parent, name, left, top, width, height);
    l->setText(text);
    l->setFocusPolicy(Qt::NoFocus); // labels are transparent (no background fill) by default
    return l;
}

} // namespace

winVerifArchiveExercice::winVerifArchiveExercice(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                          | Qt::WindowCloseButtonHint)
{
    // Closing also deletes the window, so it must be created with new, and no pointer to it may be
    // used after close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Vérification des archives d'un exercice"));
    resize(600, 254);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);

    // Fixed positions: resizing the window neither moves nor stretches a control.
    Label14 = label(this, "Label14", QStringLiteral("N° App"), 107, 12, 91, 20);
    TFnumAppDebut = placed<QLineEdit>(this, "TFnumAppDebut", 107, 31, 384, 22);
    Label13 = label(this, "Label13", QStringLiteral("Début d'exercice au format YYYY-MM-DD"), 108, 69, 297, 20);
    TFdateDebut = placed<QLineEdit>(this, "TFdateDebut", 108, 89, 384, 22);
    Label16 = label(this, "Label16", QStringLiteral("Fin d'exercice au format YYYY-MM-DD"), 108, 124, 297, 20);
    TFdateFin = placed<QLineEdit>(this, "TFdateFin", 108, 145, 384, 22);
    // Centred in the initial width: (600 - 123) / 2 = 238.5, hence 238.
    ConfirmBT = placed<QPushButton>(this, "ConfirmBT", 238, 202, 123, 20);
    ConfirmBT->setText(QStringLiteral("OK"));
    ConfirmBT->setDefault(true);

    setTabOrder(TFnumAppDebut, TFdateDebut);
    setTabOrder(TFdateDebut, TFdateFin);
    setTabOrder(TFdateFin, ConfirmBT);
    TFnumAppDebut->setFocus();

    // A plain window has no dialog default-button handling: Return in a field confirms here.
    connect(ConfirmBT, &QPushButton::clicked, this, &winVerifArchiveExercice::confirm);
    for (QLineEdit *field : {TFnumAppDebut, TFdateDebut, TFdateFin})
        connect(field, &QLineEdit::returnPressed, this, &winVerifArchiveExercice::confirm);
}

void winVerifArchiveExercice::confirm()
{
    // A second click or Return arriving before the deletion would otherwise launch a second
    // worker.
    if (m_confirmed)
        return;
    m_confirmed = true;
    const std::int64_t n = leadingInteger(TFnumAppDebut->text());
    // The number goes in twice, so 12 gives the pair 12, 12. The texts are read here, while the
    // fields still exist, and the dates are passed as typed.
    platform::WorkerRegistry::instance().launch(
        std::make_unique<threadVerifArchiveExercice>(n, n, TFdateDebut->text(), TFdateFin->text()));
    close();
}

} // namespace tolvan::ui
