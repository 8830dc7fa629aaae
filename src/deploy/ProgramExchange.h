#pragma once
#include "platform/SafeFolder.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

namespace tolvan::deploy {

// The folders of an instance that a deployment replaces with those of the source tree: js lies in
// admClient, the others in the instance folder. An instance's own shared folder is never
// replaced: a new one only goes where there is none.
enum class Program { AdmServer, Js, Shared, CustServer };

// The folder's name, the same in the instance and in the source tree.
[[nodiscard]] QString programName(Program program);

// Replaces an instance's program folders with a new version so that a run killed at any point
// leaves either the instance whole or what the next run finishes. Every step is a copy or a rename
// inside the instance folder, acting through its descriptor (platform::SafeFolder):
//   prepare  the new version copied beside the instance's folders, services still running
//            (".tolvan-maj-en-cours"), renamed ".tolvan-maj" once whole;
//   retire   each old folder renamed into ".tolvan-ancien";
//   install  each new folder renamed from ".tolvan-maj" into its place;
//   clean    the old folders and the emptied ".tolvan-maj" removed, or set aside under a name of
//            their own (".tolvan-reste-" + date + "-" + n) when they cannot be;
//   resume   at the next run, an exchange cut between retire and install finished from
//            ".tolvan-maj", then whatever a killed run left removed as clean does.
// Results are 0 or the system's error number, as SafeFolder gives them.
class ProgramExchange {
public:
    // Every old folder goes aside before any new one comes in: a folder still prepared whose place
    // is empty tells an exchange that was cut.
    static constexpr std::array<Program, 3> kRetired{Program::AdmServer, Program::Js, Program::CustServer};
    static constexpr std::array<Program, 4> kInstalled{Program::AdmServer, Program::Js, Program::Shared, Program::CustServer};

    // The steps made on disk, each reported to the step hook once done.
    enum class Step {
        Copied,    // a program folder copied into the version being prepared
        Prepared,  // that version whole, under its final name
        Retired,   // an old folder aside (or none was there)
        Installed, // a new folder in its place
        Removed,   // a leftover removed (or none was there)
    };
    // Called after each step with the name of the folder it concerns; tests end an exchange there,
    // as a kill would end the run. Pass nullptr to restore the default (nothing).
    using StepHook = std::function<void(Step step, const QString &name)>;
    static void setStepHook(StepHook hook);

    // Acts inside the instance folder, which must outlive the exchange.
    explicit ProgramExchange(const platform::SafeFolder &instance) : m_instance(&instance) {}

    struct Preparation {
        int error = 0; // 0: the new version stands whole beside the instance's folders
        // The copy that failed (ECANCELED when stop said so); none when the rename failed.
        std::optional<Program> failedCopy;
    };
    // Copies the program folders of the source tree (js from sourceAdmClient, shared only when
    // withShared) beside the instance's folders. stop is asked at the copy's safe points. A
    // preparation that fails leaves nothing behind (what cannot be removed goes at the next run).
    [[nodiscard]] Preparation prepare(const platform::SafeFolder &source, const platform::SafeFolder &sourceAdmClient,
                                      bool withShared, const platform::SafeFolder::StopCheck &stop) const;
    // Drops the prepared version of an instance whose exchange has not begun; what cannot go now
    // goes at the next run.
    void discard() const;

    // One step of the exchange for one program folder. Retiring a folder that is not there does
    // nothing. Installing shared where the instance has one gives EEXIST, and the instance's
    // folder stays.
    [[nodiscard]] int retire(Program program) const;
    [[nodiscard]] int install(Program program) const;

    struct Cleaned {
        int error = 0;      // the first removal that failed
        QStringList asides; // the names under which what could not be removed was set aside
        int stuck = 0;      // a leftover that could neither be removed nor set aside (resume stops there)
    };
    // Removes the old folders and the emptied prepared one once the new version is in place.
    [[nodiscard]] Cleaned clean() const;

    // Whether a killed run left anything of an exchange beside the instance's folders.
    [[nodiscard]] bool leftovers() const;
    struct Resumed {
        bool completed = false; // a cut exchange was found and finished
        int error = 0;          // the cut exchange could not be finished: nothing was removed
        Cleaned cleaned;
    };
    // Finishes what a killed run left: a cut exchange goes to its end, then every leftover goes.
    [[nodiscard]] Resumed resume() const;

    // What earlier runs set aside because clean could not remove it, by name; and its removal.
    [[nodiscard]] QStringList setAside() const;
    [[nodiscard]] int removeSetAside(const QString &name) const;

private:
    // The folder that holds the program in the instance: admClient for js (opened into holder),
    // otherwise the instance folder.
    const platform::SafeFolder &parentOf(Program program, platform::SafeFolder &holder) const;
    // The copies of prepare, into the version being prepared; closed when it returns.
    [[nodiscard]] Preparation copyVersion(const platform::SafeFolder &source, const platform::SafeFolder &sourceAdmClient,
                                          bool withShared, const platform::SafeFolder::StopCheck &stop) const;
    [[nodiscard]] bool isCut() const;
    [[nodiscard]] int finishExchange() const;
    [[nodiscard]] Cleaned removeLeftovers(std::initializer_list<QString> names, bool stopWhenStuck) const;
    // Removes the entry with everything in it, or renames what is left of it aside (aside then
    // names it; empty when even the rename failed): 0 when removed, otherwise the removal's error.
    [[nodiscard]] int removeOrSetAside(const QString &name, QString &aside) const;

    const platform::SafeFolder *m_instance;
};

} // namespace tolvan::deploy
