#pragma once
#include "deploy/threadMaint.h"

#include <QTimer>
#include <functional>
#include <memory>

namespace tolvan {

// Nightly deployment trigger: at its first firing within the hour of 05:00 it switches itself
// off and launches the deployment of instances 1 to 800, once in its life.
class timerMajAppAuto : public QTimer {
    Q_OBJECT
public:
    // Receives the worker to start; by default the worker registry starts it and keeps it alive.
    using Starter = std::function<void(std::unique_ptr<threadMaint>)>;

    explicit timerMajAppAuto(QObject *parent = nullptr, Starter starter = {});

    bool fait = false;

public slots:
    void Action();

private:
    Starter m_starter;
};

} // namespace tolvan
