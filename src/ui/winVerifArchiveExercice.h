#pragma once
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tolvan::ui {

// The fiscal-year audit window: one instance number and the first and last day of a year.
// OK starts the audit of that instance and closes the window at once; the lines come later
// through the result pump.
class winVerifArchiveExercice : public QWidget {
    Q_OBJECT
public:
    explicit winVerifArchiveExercice(QWidget *parent = nullptr);

    QLabel *Label14;
    QLineEdit *TFnumAppDebut;
    QLabel *Label13;
    QLineEdit *TFdateDebut;
    QLabel *Label16;
    QLineEdit *TFdateFin;
    QPushButton *ConfirmBT;

private:
    void confirm();
    bool m_confirmed = false;
};

} // namespace tolvan::ui
