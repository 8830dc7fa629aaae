/*
 * Turns each timer tick into a check of the clock, and launches one restart run through the worker
 * registry when the hour is 5 and the date is new.
 */
#include "services/timerLancementAuto.h"

#include "platform/Clock.h"
#include "platform/WorkerThread.h"
#include "services/threadService.h"

namespace tolvan {

timerLancementAuto::timerLancementAuto(QObject *parent) : QTimer(parent)
{
    connect(this, &QTimer::timeout, this, [this] { Action(); });
}

void timerLancementAuto::Action()
{
    const QDateTime maintenant = platform::Clock::instance().now();
    if (maintenant.time().hour() != 5 || maintenant.date() == dateDernierFait)
        return;
    auto worker = std::make_unique<threadService>(1, 800, QStringLiteral("redemAdmWeb"));
    // Marked before the launch, so later ticks of the same date return early.
    dernierJourFait = maintenant.date().day();
    dateDernierFait = maintenant.date();
    platform::WorkerRegistry::instance().launch(std::move(worker));
}

} // namespace tolvan
