#include "ui/FilePicker.h"

#include "support/QtPrinters.h"
#include "support/TestFiles.h"
#include "ui/UiTestSupport.h"

#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tolvan;

namespace {

// The real dialog, answered by the test once it shows: each answer records the folder the
// dialog opened in, then picks the file given or cancels.
class DialogPicker : public test::GuiTest {
protected:
    [[nodiscard]] QString at(const QString &rel) const { return m_tmp.filePath(rel); }
    [[nodiscard]] QString settingsFile() const { return at(QStringLiteral("reglages.ini")); }

    QString file(const QString &rel)
    {
        QDir().mkpath(QFileInfo(at(rel)).absolutePath());
        return test::writeBytes(at(rel), "x");
    }

    // With a suggested file that exists, an empty answer accepts what the dialog offers.
    QString pick(ui::DialogFilePicker &picker, const QString &answer, const QString &suggested = {})
    {
        QTimer::singleShot(0, [this, answer, suggested] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "no file dialog shown";
                return;
            }
            m_openedIn << dialog->directory().absolutePath();
            m_offered << dialog->selectedFiles().value(0);
            if (answer.isEmpty() && QFileInfo(suggested).isFile()) {
                static_cast<QDialog *>(dialog)->accept();
            } else if (answer.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(answer);
                static_cast<QDialog *>(dialog)->accept(); // QFileDialog's own checks the file exists
            }
        });
        return picker.pickFile(nullptr, QStringLiteral("Sélectionner le fichier d'archive CSV"),
                               QStringLiteral("Tous les fichiers (*)"), suggested);
    }

    QTemporaryDir m_tmp;
    QStringList m_openedIn;
    QStringList m_offered; // the file selected when the dialog showed
};

TEST_F(DialogPicker, OpensInTheFolderOfTheLastFilePicked)
{
    const QString csv = file(QStringLiteral("archives/2024/archive.csv"));
    const QString sig = file(QStringLiteral("signatures/archive.sig"));
    {
        ui::DialogFilePicker picker(settingsFile());
        EXPECT_EQ(pick(picker, csv), csv);
        EXPECT_EQ(pick(picker, sig), sig);
    }
    // Another picker, as in a later run of the program: the folder was kept in the settings;
    // a cancel keeps it.
    ui::DialogFilePicker later(settingsFile());
    EXPECT_EQ(pick(later, {}), QString());
    EXPECT_EQ(pick(later, csv), csv);
    // The folder is gone: the dialog opens in the working folder.
    ASSERT_TRUE(QDir(at(QStringLiteral("archives"))).removeRecursively());
    EXPECT_EQ(pick(later, {}), QString());

    EXPECT_EQ(m_openedIn, QStringList({QDir::currentPath(), at(QStringLiteral("archives/2024")), at(QStringLiteral("signatures")),
                                       at(QStringLiteral("signatures")), QDir::currentPath()}));
}

// A suggested file that exists is offered selected, in its folder, whatever folder was kept; one
// that does not exist changes nothing.
TEST_F(DialogPicker, OffersTheSuggestedFileSelected)
{
    const QString sig = file(QStringLiteral("archives/archive-fiscale-2024-01-01.sig"));
    const QString elsewhere = file(QStringLiteral("ailleurs/autre.sig"));
    ui::DialogFilePicker picker(settingsFile());
    EXPECT_EQ(pick(picker, elsewhere), elsewhere);
    EXPECT_EQ(QFileInfo(pick(picker, {}, sig)), QFileInfo(sig));
    EXPECT_EQ(pick(picker, {}, at(QStringLiteral("archives/absente.sig"))), QString());
    ASSERT_EQ(m_openedIn.size(), 3);
    EXPECT_EQ(m_openedIn.at(1), at(QStringLiteral("archives")));
    EXPECT_EQ(QFileInfo(m_offered.at(1)), QFileInfo(sig));
    EXPECT_EQ(m_openedIn.at(2), at(QStringLiteral("archives"))); // the folder kept from the last pick
}

} // namespace
