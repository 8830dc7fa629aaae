#pragma once
#include "platform/FileRef.h"
#include "verify/ArchiveVerifier.h"
#include "verify/Diagnosis.h"
#include "verify/Verdict.h"

#include <QString>

namespace tolvan::verify {

inline const QString kVerdictValide = QStringLiteral("✓ SIGNATURE VALIDE");
inline const QString kVerdictInvalide = QStringLiteral("✗ SIGNATURE INVALIDE");
inline const QString kEnCours = QStringLiteral("Vérification en cours...");
inline const QString kErrorPrefix = QStringLiteral("Erreur : ");
inline const QString kNoKey = QStringLiteral("Erreur : veuillez saisir la clé publique.");
// The text of a verification stopped before its end (the window closing, a signal).
inline const QString kInterrupted = QStringLiteral("Vérification interrompue.");

// The verdict line, an empty line and the explanation sentence (no line end after it).
[[nodiscard]] QString verdictText(bool valid);

// The checks made before verifying a picked pair, in their order; an empty text when all pass.
// A null reference stands for "nothing picked".
[[nodiscard]] QString checkManualPicks(const platform::FileRef &csv, const platform::FileRef &sig, const QString &key);

// The report of a check: `head` + the verdict text for a verdict, "Erreur : " + the failure's
// message, or the interruption's text.
[[nodiscard]] VerificationReport reportOf(PairCheck check, const QString &head, QString archiveName, QString signatureName);

// Verifies a pair that passed the checks and gives the six-line result (or the input/output
// failure as "Erreur : " + its message).
[[nodiscard]] VerificationReport verifyManualPair(const platform::FileRef &csv, const platform::FileRef &sig, const QString &key,
                                                  const CheckOptions &options = {});

} // namespace tolvan::verify
