/*
 * Turns a verify command's arguments into settings, and a finished check into text or one-line
 * JSON plus an exit status. A command first has readVerifyArguments fill a VerifySettings, runs
 * its check with the key and checkOptions from it, then hands the report to printReport. Failures
 * found before a check go through printFailure, which builds its JSON with the same reportJson, so
 * a reader of the output meets the same basic members either way. The key text stays as it was
 * read and is normalised only where it is described.
 */
#include "cli/VerifyOutput.h"

#include "app/NameEscape.h"
#include "cli/Commands.h"
#include "platform/InputFile.h"
#include "platform/Interrupt.h"
#include "platform/IoError.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonValue>
#include <utility>

namespace tolvan::cli {
using verify::Outcome;

verify::CheckOptions VerifySettings::checkOptions() const
{
    verify::CheckOptions options;
    options.archiveDigest = explain || format == Format::Json; // the JSON always gives the archive's digest
    options.keyFile = keyFile;
    // The callback captures nothing, so it does not depend on this VerifySettings staying alive.
    options.stop = [] { return platform::interrupt::requested(); };
    return options;
}

QString readKeyFile(const QString &path)
{
    platform::InputFile file = platform::InputFile::open(path, platform::InputFile::Accept::AnyStream);
    // Bytes that are not valid UTF-8 do not fail here: they decode to U+FFFD, and the key text is
    // judged later.
    return QString::fromUtf8(file.readAll(verify::kKeyFileLimit, QStringLiteral("trop pour une clé publique")));
}

std::optional<int> readVerifyArguments(const Invocation &call, VerifySettings &settings)
{
    const Arguments &parsed = call.args();
    QString problem;
    const std::optional<Format> format = parseFormat(parsed, problem);
    // The optional is dereferenced just below on the strength of this test: parseFormat has to
    // give either a format or a problem.
    if (!problem.isEmpty())
        return call.wrongUsage(problem);
    // Set before the key file is read, so that a failure to read it is already printed in the
    // format asked for.
    settings.format = *format;
    settings.explain = parsed.has(QStringLiteral("explain"));
    settings.files = parsed.positional();
    settings.key = verify::defaultPublicKey();
    if (const auto keyFile = parsed.value(QStringLiteral("key"))) {
        settings.keyFile = *keyFile;
        try {
            settings.key = readKeyFile(*keyFile);
        } catch (const platform::IoError &e) {
            // No key text was obtained, so the empty key makes the JSON's "key" null.
            return printFailure(verify::kErrorPrefix + e.message(), settings.format, {});
        }
    }
    return std::nullopt;
}

QString verdictCode(Outcome outcome)
{
    // There is no default case, so a compiler that checks enum switches can point here when an
    // Outcome is added. Interrupted shares "error" with Error.
    switch (outcome) {
    case Outcome::Valid:
        return QStringLiteral("valid");
    case Outcome::Invalid:
        return QStringLiteral("invalid");
    case Outcome::Error:
    case Outcome::Interrupted:
        break;
    }
    return QStringLiteral("error");
}

QJsonObject reportJson(const verify::VerificationReport &report, const QString &key)
{
    const auto nameOrNull = [](const QString &name) { return name.isEmpty() ? QJsonValue() : QJsonValue(jsonName(name)); };
    // For Error and Interrupted the "diagnosis" member is still present, but null.
    const bool checked = report.outcome == Outcome::Valid || report.outcome == Outcome::Invalid;
    QString message = jsonName(report.text);
    // Only CR LF pairs change: "a\r\nb" becomes "a\nb", while a lone CR stays.
    message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // An empty code means no cause; "cause" and "causeText" then both become null.
    const QString cause = verify::causeCode(report.diagnosis.cause);
    QJsonObject object{
        {QStringLiteral("verdict"), verdictCode(report.outcome)},
        {QStringLiteral("archive"), nameOrNull(report.archiveName)},
        {QStringLiteral("signature"), nameOrNull(report.signatureName)},
        {QStringLiteral("key"),
         key.isEmpty() ? QJsonValue() : QJsonValue(verify::keyJson(verify::keyFacts(verify::normaliseKey(key).toUtf8())))},
        {QStringLiteral("cause"), cause.isEmpty() ? QJsonValue() : QJsonValue(cause)},
        {QStringLiteral("causeText"), cause.isEmpty() ? QJsonValue() : QJsonValue(verify::causeWords(report.diagnosis).full)},
        {QStringLiteral("message"), message},
        {QStringLiteral("diagnosis"), checked ? QJsonValue(verify::diagnosisJson(report.diagnosis)) : QJsonValue()},
    };
    // A name that is not UTF-8 reads with U+FFFD in its place above; its exact bytes come beside it.
    for (const auto &[key, name] : {std::pair{QStringLiteral("archiveNameBytes"), &report.archiveName},
                                    std::pair{QStringLiteral("signatureNameBytes"), &report.signatureName}})
        if (const QString hex = nameBytesHex(*name); !hex.isEmpty())
            object.insert(key, hex);
    return object;
}

int printFailure(const QString &text, Format format, const QString &key)
{
    // The report holds just an outcome and a text. Its names stay empty and so come out as null.
    if (format == Format::Json)
        printJson(reportJson({Outcome::Error, text}, key));
    else
        printText(text);
    return kExitError;
}

void printJson(const QJsonObject &object)
{
    // Works on a copy, and inserts "format" last, so it replaces a member of that name already in
    // the object.
    QJsonObject printed = object;
    printed.insert(QStringLiteral("format"), kJsonFormat);
    printText(QString::fromUtf8(QJsonDocument(printed).toJson(QJsonDocument::Compact)));
}

QJsonValue jsonPath(const QString &folder, const QString &name)
{
    if (name.isEmpty())
        return {};
    // A name that is already absolute ignores the folder, and an empty folder means the current
    // directory. The path is built without looking at the disk, so the entry need not exist.
    return jsonName(QDir::toNativeSeparators(QDir(folder).absoluteFilePath(name)));
}

int printReport(const verify::VerificationReport &report, const VerifySettings &settings, const QJsonObject &extra)
{
    // An interrupted run writes nothing on standard output, even in JSON, and skips the
    // explanation.
    if (report.outcome == Outcome::Interrupted) {
        printError(report.text);
        return kExitError;
    }
    if (settings.format == Format::Json) {
        QJsonObject object = reportJson(report, settings.key);
        // Inserted after the report's own members, so an extra with the same name replaces one of
        // them.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            object.insert(it.key(), it.value());
        printJson(object);
    } else {
        printText(report.text);
    }
    if (settings.explain) {
        // The key is described even when no check ran (a ZIP without its pair, say).
        verify::Diagnosis diagnosis = report.diagnosis;
        diagnosis.key = verify::keyFacts(verify::normaliseKey(settings.key).toUtf8());
        // Goes to standard error so that standard output holds the result alone and its JSON can
        // still be parsed.
        printError(verify::explainText(diagnosis, report.outcome));
    }
    return exitFor(report.outcome);
}

} // namespace tolvan::cli
