#include "verify/ManualVerification.h"

#include "app/App.h"
#include "platform/IoError.h"
#include "verify/ArchiveVerifier.h"

namespace tolvan::verify {

QString verdictText(bool valid)
{
    if (valid)
        return kVerdictValide + kLineEnd + kLineEnd
               + QStringLiteral("L'archive fiscale est authentique et n'a pas été modifiée.");
    return kVerdictInvalide + kLineEnd + kLineEnd
           + QStringLiteral("ATTENTION : L'archive a été modifiée ou la signature est incorrecte.");
}

QString checkManualPicks(const platform::FileRef &csv, const platform::FileRef &sig, const QString &key)
{
    if (csv.isNull())
        return QStringLiteral("Erreur : veuillez d'abord sélectionner un fichier CSV.");
    if (sig.isNull())
        return QStringLiteral("Erreur : veuillez d'abord sélectionner un fichier de signature (.sig).");
    if (!csv.exists())
        return QStringLiteral("Erreur : le fichier CSV n'existe pas.");
    if (!sig.exists())
        return QStringLiteral("Erreur : le fichier de signature n'existe pas.");
    if (key.trimmed().isEmpty())
        return kNoKey;
    return {};
}

VerificationReport verifyManualPair(const platform::FileRef &csv, const platform::FileRef &sig, const QString &key)
{
    try {
        const bool valid = VerifierSignatureFichier(csv, sig, key.trimmed());
        QString text = QStringLiteral("Fichier CSV : ") + csv.name() + kLineEnd;
        text += QStringLiteral("Fichier SIG : ") + sig.name() + kLineEnd + kLineEnd;
        text += verdictText(valid);
        return {valid ? Outcome::Valid : Outcome::Invalid, text};
    } catch (const platform::IoError &e) {
        return {Outcome::Error, kErrorPrefix + e.message()};
    }
}

} // namespace tolvan::verify
