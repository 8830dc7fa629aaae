#include "cli/Commands.h"
#include "cli/VerifyOutput.h"

#include "verify/ManualVerification.h"

#include <QFileInfo>

namespace tolvan::cli {
using verify::Outcome;

int exitFor(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Valid:
        return kExitOk;
    case Outcome::Invalid:
        return kExitFailed;
    case Outcome::Error:
    case Outcome::Interrupted:
        break;
    }
    return kExitError;
}

int runVerify(const Invocation &call)
{
    VerifySettings settings;
    if (const auto refused = readVerifyArguments(call, settings))
        return *refused;
    const platform::FileRef csv(QFileInfo(settings.files.at(0)).absoluteFilePath());
    const platform::FileRef sig(QFileInfo(settings.files.at(1)).absoluteFilePath());
    if (const QString problem = verify::checkManualPicks(csv, sig, settings.key); !problem.isEmpty()) {
        verify::VerificationReport refused{Outcome::Error, problem};
        refused.archiveName = csv.name();
        refused.signatureName = sig.name();
        return printReport(refused, settings);
    }
    return printReport(verify::verifyManualPair(csv, sig, settings.key, settings.checkOptions()), settings);
}

} // namespace tolvan::cli
