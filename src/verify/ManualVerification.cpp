#include "verify/ManualVerification.h"

#include "app/LineEnd.h"
#include "app/NameEscape.h"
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

VerificationReport reportOf(PairCheck check, const QString &head, QString archiveName, QString signatureName)
{
    VerificationReport report{check.outcome, {}, std::move(check.diagnosis), std::move(archiveName), std::move(signatureName)};
    switch (check.outcome) {
    case Outcome::Error:
        report.text = kErrorPrefix + check.error;
        break;
    case Outcome::Interrupted:
        report.text = kInterrupted;
        break;
    case Outcome::Valid:
    case Outcome::Invalid:
        report.text = head + verdictText(check.outcome == Outcome::Valid);
        break;
    }
    return report;
}

VerificationReport verifyManualPair(const platform::FileRef &csv, const platform::FileRef &sig, const QString &key,
                                    const CheckOptions &options)
{
    // Names from disk are escaped: one that holds a line end or a terminal escape can neither
    // forge a line of the result nor act on the terminal it is printed to.
    const QString head = QStringLiteral("Fichier CSV : ") + escapedName(csv.name()) + kLineEnd + QStringLiteral("Fichier SIG : ")
                         + escapedName(sig.name()) + kLineEnd + kLineEnd;
    return reportOf(checkPair(csv.nativePath(), sig.nativePath(), normaliseKey(key).toUtf8(), options), head, csv.name(),
                    sig.name());
}

} // namespace tolvan::verify
