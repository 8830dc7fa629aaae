#pragma once
#include "platform/FileRef.h"

#include <QMainWindow>
#include <memory>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QCloseEvent;
class QTimer;

namespace tolvan::ui {

class FilePicker;
class MainMenuBar;
class timerMaj;

// The main window: manual and ZIP signature verification, the result area fed by the result
// pump, and the (hidden) buttons of the audit window and the database upgrades.
// Controls sit at fixed places (no layout): resizing the window leaves them where they are.
class winMain : public QMainWindow {
    Q_OBJECT
public:
    // picker: the open-file dialog (the platform's when none is given).
    explicit winMain(std::shared_ptr<FilePicker> picker = nullptr, QWidget *parent = nullptr);
    ~winMain() override;

    // The ZIP verification: shows its progress and then its result in TAresult. Closing the
    // window meanwhile stops it (its folder removed) and the window closes after.
    void VerifierArchiveZip(const platform::FileRef &zip);

    // Controls, by their names.
    [[nodiscard]] QPushButton *pbOuvrirCSV() const { return m_pbOuvrirCSV; }
    [[nodiscard]] QPushButton *pbOuvrirSig() const { return m_pbOuvrirSig; }
    [[nodiscard]] QPushButton *pbVerifSignature() const { return m_pbVerifSignature; }
    [[nodiscard]] QPushButton *pbVerifArchive() const { return m_pbVerifArchive; }
    [[nodiscard]] QPushButton *pbVerifArchives() const { return m_pbVerifArchives; }
    [[nodiscard]] QPlainTextEdit *TAclePublique() const { return m_TAclePublique; }
    [[nodiscard]] QPlainTextEdit *TAresult() const { return m_TAresult; }
    [[nodiscard]] QLineEdit *TFappSpecial() const { return m_TFappSpecial; }
    [[nodiscard]] QLineEdit *TFappSpecial2() const { return m_TFappSpecial2; }
    [[nodiscard]] QPushButton *PBspecial() const { return m_PBspecial; }
    [[nodiscard]] QPushButton *PBspecial2() const { return m_PBspecial2; }
    [[nodiscard]] QPushButton *PBmajSoldeClient() const { return m_PBmajSoldeClient; }
    [[nodiscard]] QPushButton *PBspecialUUID() const { return m_PBspecialUUID; }
    [[nodiscard]] QPushButton *PushButton1() const { return m_PushButton1; }

    // The window's properties.
    platform::FileRef fichierCSV;  // archive picked by the operator
    platform::FileRef fichierSIG;  // signature file picked by the operator
    platform::FileRef dossierTemp; // extraction folder of the last ZIP verification (removed by then)
    timerMaj *timerMajResult = nullptr;
    // Slots for the nightly triggers; nothing installs one, so no nightly run starts.
    QTimer *timerLancementMaintenanceAuto = nullptr;
    QTimer *timerMajAppsAuto = nullptr;
    bool timerLancementOK = false;
    bool timerMajAppsAutoOK = false;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void pbOuvrirCSVPressed();
    void pbOuvrirSigPressed();
    void pbVerifSignaturePressed();
    void pbVerifArchivePressed();
    void pbVerifArchivesPressed();
    void PushButton1Pressed();
    void startUpgradeFrom(const QLineEdit *field, int numAction);

    void setResult(const QString &text);
    void appendResult(const QString &text);
    void showInProgress();

    std::shared_ptr<FilePicker> m_picker;
    bool m_zipRunning = false;
    bool m_closeAsked = false;
    MainMenuBar *m_menuBar = nullptr;
    QPushButton *m_pbOuvrirCSV = nullptr;
    QPushButton *m_pbOuvrirSig = nullptr;
    QPushButton *m_pbVerifSignature = nullptr;
    QPushButton *m_pbVerifArchive = nullptr;
    QPushButton *m_pbVerifArchives = nullptr;
    QPlainTextEdit *m_TAclePublique = nullptr;
    QPlainTextEdit *m_TAresult = nullptr;
    QLineEdit *m_TFappSpecial = nullptr;
    QLineEdit *m_TFappSpecial2 = nullptr;
    QPushButton *m_PBspecial = nullptr;
    QPushButton *m_PBspecial2 = nullptr;
    QPushButton *m_PBmajSoldeClient = nullptr;
    QPushButton *m_PBspecialUUID = nullptr;
    QPushButton *m_PushButton1 = nullptr;
};

} // namespace tolvan::ui
