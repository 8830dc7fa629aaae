#pragma once
#include "cli/CommandTable.h"
#include "verify/ManualVerification.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace tolvan {
class InstanceWorker;
} // namespace tolvan

namespace tolvan::cli {

// Exit statuses of tolvanctl.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // invalid signature, or a run that ended with resultat 2
inline constexpr int kExitError = 2;   // an "Erreur : " outcome
inline constexpr int kExitPartial = 3; // a run that went to its end with some steps failed
inline constexpr int kExitUsage = 64;

// The version of the JSON that every command prints ("format": 1 in each object at top level);
// it changes only when a member changes meaning or goes.
inline constexpr int kJsonFormat = 1;
// A JSON member's name in the one style of the output, camelCase: "archive_missing" gives
// "archiveMissing".
[[nodiscard]] QString jsonKey(const QString &snakeCase);

// Prints a text of the system with LF line ends and a final line end.
void printText(const QString &text);
// Prints the lines of a maintenance run: as printText, with each missing folder or file said in a
// sentence ("c0351 : dossier de l'instance absent") where the window shows "c0351 nil.".
void printRunText(const QString &text);
// Prints bytes already in UTF-8 with LF line ends, as they are (a long output in batches).
void printUtf8(const QByteArray &bytes);
void printError(const QString &text);
// The exit status once everything is printed: kExitError, said on standard error, when standard
// output did not take the whole text (a full disk), so a lost report never ends as a success.
[[nodiscard]] int finishOutput(int status);
// The exit status of a maintenance run: kExitFailed when it stopped on a failure, kExitPartial
// when it went to its end with failed steps (said in a last line on standard error), kExitOk.
[[nodiscard]] int exitForRun(std::int64_t resultat, std::int64_t failedSteps);
// The last line of a dry run.
void printDryRunEnd();
// Runs a deployment or service worker over `instances` instances in the foreground, its lines
// printed as they come, with a progress line on a terminal unless noProgress. After a dry run
// (worker.simulation) its last line, and 0 when the run could go through, 1 otherwise; after a
// real run, the recap line on standard error ("Bilan : …") and exitForRun.
[[nodiscard]] int runMaintenance(InstanceWorker &worker, std::int64_t instances, bool noProgress);

[[nodiscard]] int exitFor(verify::Outcome outcome);

// The commands, one file each; their records are in CommandTable.cpp.
[[nodiscard]] int runVerify(const Invocation &call);
[[nodiscard]] int runVerifyZip(const Invocation &call);
[[nodiscard]] int runVerifyFolder(const Invocation &call);
[[nodiscard]] int runKeyInfo(const Invocation &call);
[[nodiscard]] int runAudit(const Invocation &call);
[[nodiscard]] int runUpgrade(const Invocation &call);
[[nodiscard]] int runUpgradeCheck(const Invocation &call);
[[nodiscard]] int runDeploy(const Invocation &call);
[[nodiscard]] int runServices(const Invocation &call);

} // namespace tolvan::cli
