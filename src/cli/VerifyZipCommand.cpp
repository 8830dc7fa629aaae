/*
 * Checks one ZIP given on the command line and prints the report, adding the ZIP's absolute path
 * to the JSON.
 */
#include "cli/Commands.h"
#include "cli/VerifyOutput.h"

#include "verify/ZipVerification.h"

#include <QJsonValue>

namespace tolvan::cli {

int runVerifyZip(const Invocation &call)
{
    VerifySettings settings;
    if (const auto refused = readVerifyArguments(call, settings))
        return *refused;
    // Index 0 relies on the argument count having been checked before.
    const platform::FileRef zip(platform::FileRef::fromArgument(settings.files.at(0)));
    const auto report = verify::verifyZipArchive(zip, settings.key, nullptr, settings.checkOptions());
    return printReport(report, settings, {{QStringLiteral("zip"), jsonPath(QString(), zip.nativePath())}});
}

} // namespace tolvan::cli
