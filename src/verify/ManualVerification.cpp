/*
 * Checks one archive against one signature chosen by the user and words the result in French.
 * Constructing a ManualPair opens both files, problem() says what is still lacking, and verify()
 * runs the check on those open files and hands it to reportOf. Call verify() only once problem()
 * is empty: when either file was not chosen, neither has been opened.
 */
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

VerificationReport reportOf(PairCheck check, const QString &head, QString archiveName, QString signatureName)
{
    // Only the diagnosis is moved out of the check, so its outcome and error can still be read
    // below.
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

ManualPair::ManualPair(platform::FileRef csv, platform::FileRef sig, CheckOptions options)
    : m_csv(std::move(csv)), m_sig(std::move(sig)), m_options(std::move(options))
{
    // The archive first, as the check reads them.
    if (!m_csv.isNull() && !m_sig.isNull()) {
        // The options parameter has been moved from by now, so the member is read instead.
        m_csvFile = platform::InputFile::tryOpen(m_csv.nativePath(), m_options.accept);
        m_sigFile = platform::InputFile::tryOpen(m_sig.nativePath(), m_options.accept);
    }
}

QString ManualPair::problem(const QString &key) const
{
    if (m_csv.isNull())
        return QStringLiteral("Erreur : veuillez d'abord sélectionner un fichier CSV.");
    if (m_sig.isNull())
        return QStringLiteral("Erreur : veuillez d'abord sélectionner un fichier de signature (.sig).");
    // Only absence is told here. Another failure to open leaves this text empty and comes out of
    // verify() as Outcome::Error.
    if (m_csvFile.absent)
        return QStringLiteral("Erreur : le fichier CSV n'existe pas.");
    if (m_sigFile.absent)
        return QStringLiteral("Erreur : le fichier de signature n'existe pas.");
    if (key.trimmed().isEmpty())
        return kNoKey;
    return {};
}

VerificationReport ManualPair::verify(const QString &key)
{
    // Names from disk are escaped: one that holds a line end or a terminal escape can neither
    // forge a line of the result nor act on the terminal it is printed to.
    const QString head = QStringLiteral("Fichier CSV : ") + escapedName(m_csv.name()) + kLineEnd
                         + QStringLiteral("Fichier SIG : ") + escapedName(m_sig.name()) + kLineEnd + kLineEnd;
    // The names enter the report unescaped, unlike in the heading, so code that prints them must
    // escape them itself.
    return reportOf(checkOpenedPair(m_csvFile, m_sigFile, normaliseKey(key).toUtf8(), m_options), head, m_csv.name(),
                    m_sig.name());
}

} // namespace tolvan::verify
