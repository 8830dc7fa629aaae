/*
 * Checks one archive against one signature file, both named on the command line, and prints a
 * report. Arguments are read first, then the pair is tested for a problem that rules out
 * verification, and only then verified. Both paths end in printReport, so a refusal comes out in
 * the same form as a verdict.
 */
#include "cli/Commands.h"
#include "cli/VerifyOutput.h"

#include "verify/FolderArchives.h"
#include "verify/ManualVerification.h"

namespace tolvan::cli {
using verify::Outcome;

int exitFor(Outcome outcome)
{
    // An interrupted check gives no verdict, so it shares the status of an error.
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
    // A value here is the exit status to return at once; without one, settings is filled in.
    if (const auto refused = readVerifyArguments(call, settings))
        return *refused;
    const platform::FileRef csv(platform::FileRef::fromArgument(settings.files.at(0)));
    const platform::FileRef sig(platform::FileRef::fromArgument(settings.files.at(1)));
    const QJsonObject paths{{QStringLiteral("archive"), jsonPath(QString(), csv.nativePath())},
                            {QStringLiteral("signature"), jsonPath(QString(), sig.nativePath())}};
    // A signature of this key over other bytes may be that of another archive beside this one.
    verify::FolderArchives neighbours(csv.parent().nativePath(), platform::InputFile::Accept::RegularOnly);
    verify::CheckOptions options = settings.checkOptions();
    // Only the address is stored, so neighbours must outlive the verification below.
    options.folderArchives = &neighbours;
    verify::ManualPair pair(csv, sig, options);
    if (const QString problem = pair.problem(settings.key); !problem.isEmpty()) {
        verify::VerificationReport refused{Outcome::Error, problem};
        refused.archiveName = csv.name();
        refused.signatureName = sig.name();
        return printReport(refused, settings, paths);
    }
    return printReport(pair.verify(settings.key), settings, paths);
}

} // namespace tolvan::cli
