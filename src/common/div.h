#pragma once
#include "platform/FileRef.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace tolvan::div {

// Removes a folder with everything in it: its files in listing order, then its subfolders
// depth-first, then the folder. 0 when it is gone or was never there, otherwise the OS error of
// the first deletion that failed (with continueOnError false, nothing is touched after it).
// Links inside the tree are removed as links; what they point to is never touched.
[[nodiscard]] std::int64_t DeleteEntireFolder(const platform::FileRef &folder, bool continueOnError);

// Copies a file, or a folder with everything in it, into the existing folder destination.
// Links are copied as links. False at the first entry that cannot be copied.
[[nodiscard]] bool copyFileOrFolder(const platform::FileRef &source, const platform::FileRef &destination);

// Runs "verb name" (or a complete command line) through the system shell, retries once when it
// fails, and reports the outcome as lines of App().resultatStr. True when one of the two runs
// succeeded: the runs go on either way; the command line counts the failures in its exit status.
bool executeCommande(const QString &name, const QString &verb);
bool executeCommande2(const QString &commandLine);

// The instance filter of the deployment and the service runs: every instance is handled.
[[nodiscard]] bool verifAppAtraiter(std::int64_t n);
// Tests install a filter that refuses some instances (nullptr restores "every instance").
void setInstanceFilter(std::function<bool(std::int64_t)> filter);

// Time-out of one command run, in milliseconds; tests make it small (0 restores the default).
inline constexpr int kCommandTimeoutMs = 30000;
[[nodiscard]] int commandTimeoutMs();
void setCommandTimeoutMs(int ms);

} // namespace tolvan::div
