#pragma once
#include "deploy/threadMaint.h"

#include <QTimer>

namespace tolvan {

// Nightly deployment trigger: at its first firing within the hour of 05:00 it switches itself
// off and launches the deployment of instances 1 to 800, once in its life.
class timerMajAppAuto : public QTimer {
    Q_OBJECT
public:
    explicit timerMajAppAuto(QObject *parent = nullptr);

    bool fait = false;

public slots:
    void Action();
};

} // namespace tolvan
