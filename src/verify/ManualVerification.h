#pragma once
#include "platform/FileRef.h"

#include <QString>

namespace tolvan::verify {

enum class Outcome { Valid, Invalid, Error };

// What the result area shows at the end of a verification, and what it means.
struct VerificationReport {
    Outcome outcome = Outcome::Error;
    QString text;
};

inline const QString kVerdictValide = QStringLiteral("✓ SIGNATURE VALIDE");
inline const QString kVerdictInvalide = QStringLiteral("✗ SIGNATURE INVALIDE");
inline const QString kEnCours = QStringLiteral("Vérification en cours...");
inline const QString kErrorPrefix = QStringLiteral("Erreur : ");
inline const QString kNoKey = QStringLiteral("Erreur : veuillez saisir la clé publique.");

// The verdict line, an empty line and the explanation sentence (no line end after it).
[[nodiscard]] QString verdictText(bool valid);

// The checks made before verifying a picked pair, in their order; an empty text when all pass.
// A null reference stands for "nothing picked".
[[nodiscard]] QString checkManualPicks(const platform::FileRef &csv, const platform::FileRef &sig, const QString &key);

// Verifies a pair that passed the checks and gives the six-line result (or the input/output
// failure as "Erreur : " + its message).
[[nodiscard]] VerificationReport verifyManualPair(const platform::FileRef &csv, const platform::FileRef &sig, const QString &key);

} // namespace tolvan::verify
