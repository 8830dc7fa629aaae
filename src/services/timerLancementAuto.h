#pragma once
#include <QDate>
#include <QTimer>
#include <cstdint>

namespace tolvan {

// The nightly restart trigger: on the first tick of the hour from 05:00 to 05:59 of a new date,
// starts threadService(1, 800, "redemAdmWeb"). Its owner sets the period and starts it; nothing
// in the program does so yet.
class timerLancementAuto : public QTimer {
public:
    explicit timerLancementAuto(QObject *parent = nullptr);

    // Day of the month of the last run (0 before the first), kept as it always was.
    std::int64_t dernierJourFait = 0;
    // Date of the last run: the one compared, so that the same day of another month still runs.
    QDate dateDernierFait;

    // The tick: reads the clock and starts the run when it is due.
    void Action();
};

} // namespace tolvan
