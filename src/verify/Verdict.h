#pragma once
#include "verify/Diagnosis.h"

#include <QString>

namespace tolvan::verify {

// How a verification ended.
enum class Outcome { Valid, Invalid, Error, Interrupted };

// What the result area shows at the end of a verification, what it means, and what was learnt.
struct VerificationReport {
    Outcome outcome = Outcome::Error;
    QString text{};
    Diagnosis diagnosis{};
    QString archiveName{}; // the pair's names, once known
    QString signatureName{};
};

} // namespace tolvan::verify
