/*
 * Checks the clock once a minute and, during the 05:00 hour, hands one deployment worker to the
 * worker registry.
 */
#include "deploy/timerMajAppAuto.h"

#include "platform/Clock.h"
#include "platform/WorkerThread.h"

namespace tolvan {
namespace {
constexpr int kPeriodMs = 60 * 1000; // fires many times within the hour of 05:00
constexpr int kHour = 5;
} // namespace

timerMajAppAuto::timerMajAppAuto(QObject *parent) : QTimer(parent)
{
    // Sets the period only; nothing fires until start() is called.
    setInterval(kPeriodMs);
    connect(this, &QTimer::timeout, this, &timerMajAppAuto::Action);
}

void timerMajAppAuto::Action()
{
    if (platform::Clock::instance().now().time().hour() != kHour || fait)
        return;
    stop();
    // Outlasts stop(): a timer started again launches nothing more.
    fait = true;
    platform::WorkerRegistry::instance().launch(std::make_unique<threadMaint>(1, 800));
}

} // namespace tolvan
