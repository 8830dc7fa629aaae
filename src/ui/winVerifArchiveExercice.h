#pragma once
#include <QWidget>

namespace tolvan::ui {

// The fiscal-year audit window: one instance number and the first and last day of a year.
class winVerifArchiveExercice : public QWidget {
    Q_OBJECT
public:
    explicit winVerifArchiveExercice(QWidget *parent = nullptr);
};

} // namespace tolvan::ui
