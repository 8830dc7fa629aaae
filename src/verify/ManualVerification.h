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

// The report of a check: `head` + the verdict text for a verdict, "Erreur : " + the failure's
// message, or the interruption's text.
[[nodiscard]] VerificationReport reportOf(PairCheck check, const QString &head, QString archiveName, QString signatureName);

// A pair picked to be verified, each file opened once when the pair is made: the checks made
// before verifying and the verification itself see the same files, and a file that is not there
// is told by its opening. A null reference stands for "nothing picked".
class ManualPair {
public:
    ManualPair(platform::FileRef csv, platform::FileRef sig, CheckOptions options = {});

    // The checks made before verifying, in their order; an empty text when all pass. A file that
    // is there but could not be opened passes them: the verification tells its failure.
    [[nodiscard]] QString problem(const QString &key) const;
    // Verifies, once, a pair that passed the checks and gives the six-line result (or the
    // input/output failure as "Erreur : " + its message).
    [[nodiscard]] VerificationReport verify(const QString &key);

private:
    platform::FileRef m_csv;
    platform::FileRef m_sig;
    CheckOptions m_options;
    platform::OpenAttempt m_csvFile;
    platform::OpenAttempt m_sigFile;
};

} // namespace tolvan::verify
