/*
 * Installs Qt's French texts on the test application and checks them on a button box and a file
 * dialog.
 */
#include "ui/Translations.h"

#include "support/QtPrinters.h"
#include "ui/UiTestSupport.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>
#include <gtest/gtest.h>
#include <memory>

using namespace tolvan;

namespace {

using QtTranslations = test::GuiTest;

TEST_F(QtTranslations, StandardDialogsSpeakFrench)
{
    // Deleting the translator uninstalls it: the other tests keep Qt's own texts.
    const std::unique_ptr<QTranslator> translator(ui::installQtTranslations(test::guiApp()));
    ASSERT_NE(translator, nullptr) << "qtbase_fr.qm not found (package qt6-translations-l10n)";

    // These widgets take their texts when they are built, so they must come after the translator
    // is installed.
    const QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Annuler"));

    QFileDialog dialog;
    // A native dialog would not have the label looked up below, which belongs to Qt's own dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"))->text(), QStringLiteral("Voir dans :"));
}

} // namespace
