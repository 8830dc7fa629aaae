#pragma once
#include "platform/WorkerThread.h"

#include <QString>

namespace tolvan {

// Writes one step line to the system log on its own short-lived thread.
class threadLog : public platform::WorkerThread {
public:
    explicit threadLog(QString line) : msg(std::move(line)) {}
    QString msg;

protected:
    void Run() override;
};

} // namespace tolvan
