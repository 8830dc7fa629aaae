#pragma once
#include <QString>

namespace tolvan::missing {

// A folder or file that a run needs and does not find is told two ways. The window shows the line
// its operators have always read ("c0351 nil.", "JS de c0351 nil."); the command line and the audit
// report put a French sentence in its place ("c0351 : dossier de l'instance absent"). Both are made
// here, from one table, so they cannot drift apart.
enum class Kind {
    InstanceFolder,   // subject: the folder code
    DatabaseFile,     // subject: the file's native path
    ArchiveFolder,    // subject: the folder code
    AdmServerFolder,  // subject: the folder's native path
    AdmClientFolder,  // subject: the folder code
    JsFolder,         // subject: the folder code
    CustServerFolder, // subject: the folder code
    AdmServerSource,  // the four folders of the deployment's source: no subject
    JsSource,
    SharedSource,
    CustServerSource,
};

[[nodiscard]] QString windowLine(Kind kind, const QString &subject = {});
[[nodiscard]] QString sentence(Kind kind, const QString &subject = {});

// The text of a maintenance run (deployment, services, upgrade) with each window line of a missing
// folder or file replaced by its sentence; every other line, and every line end, as it was.
// "cNNNN nil." is an instance's folder here (the audit's archive folder goes through sentence()).
[[nodiscard]] QString sentences(const QString &text);

} // namespace tolvan::missing
