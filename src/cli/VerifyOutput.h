#pragma once
#include "cli/Arguments.h"
#include "cli/CommandTable.h"
#include "verify/ArchiveVerifier.h"
#include "verify/ManualVerification.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolvan::cli {

// What the verify commands share: --key FICHIER_CLE, --format text|json and --explain.
struct VerifySettings {
    QString key;     // the key file's text, or the built-in key
    QString keyFile; // the key file as named with --key (empty for the built-in key)
    Format format = Format::Text;
    bool explain = false;
    QStringList files; // the positional arguments
    [[nodiscard]] verify::CheckOptions checkOptions() const;
};

// Reads the arguments of a verify command (their number is checked before). Nothing when they are
// fine; otherwise the exit status, after printing why: a wrong usage with the command's usage
// line on standard error (64), a key file that cannot be read as an "Erreur : " outcome (2).
[[nodiscard]] std::optional<int> readVerifyArguments(const Invocation &call, VerifySettings &settings);

// Reads a key file: at most 1 MB, read to its end when it is a pipe. Throws platform::IoError.
[[nodiscard]] QString readKeyFile(const QString &path);

// "valid", "invalid" or "error".
[[nodiscard]] QString verdictCode(verify::Outcome outcome);

// One verification as a JSON object: verdict, names, key, cause, message (LF line ends) and,
// once the check ran, the diagnosis.
[[nodiscard]] QJsonObject reportJson(const verify::VerificationReport &report, const QString &key);

// Prints the result of verify or verify-zip: the window's text (or its JSON object) on standard
// output, then with --explain the diagnosis on standard error. `extra` members go into the JSON.
// Gives the exit status.
[[nodiscard]] int printReport(const verify::VerificationReport &report, const VerifySettings &settings,
                              const QJsonObject &extra = {});

// Prints an "Erreur : " outcome found before any check: its text, or its JSON object with `key`
// described (none when empty). Gives the exit status, 2.
[[nodiscard]] int printFailure(const QString &text, Format format, const QString &key);

// Prints an object of the output on one line, with the output's "format".
void printJson(const QJsonObject &object);

// The absolute path of the entry `name` of `folder` as the JSON names a file: native separators,
// the name as jsonName gives it; null for no name.
[[nodiscard]] QJsonValue jsonPath(const QString &folder, const QString &name);

} // namespace tolvan::cli
