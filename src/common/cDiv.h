#pragma once
#include "common/TaggedText.h"

#include <QString>

namespace tolvan::cDiv {

// Logging to the system log; both are silent unless App().ecritLog is on.
void log(const QString &message);
void logEtape(const QString &message); // message + time since the previous step line

// Text helpers of the audit.
[[nodiscard]] TaggedText retEncode(const TaggedText &text);
[[nodiscard]] QString dateJourMoisAn2(const QString &sqlDate); // 2024-03-15 -> 15/03/24

} // namespace tolvan::cDiv
