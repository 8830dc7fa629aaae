/*
 * Replaces an instance's program folders with a new version, copied beside them first and then
 * swapped in by renames. prepare fills kPreparing and renames it kPrepared once whole; retire
 * moves a current folder into kOld, and install moves the prepared one into the freed place. clean
 * removes what remains afterwards. Progress is recorded nowhere but in the folders themselves:
 * resume reads from them whether an exchange was cut, finishes it if so, then clears the
 * leftovers. Errors are errno values, with 0 for success.
 */
#include "deploy/ProgramExchange.h"

#include "platform/Clock.h"

#include <array>
#include <cerrno>
#include <mutex>

namespace tolvan::deploy {
namespace {

// Beside the instance's folders, on the same file system, so that the exchange is made of renames.
const QString kPreparing = QStringLiteral(".tolvan-maj-en-cours"); // the copy of the new version
// This name appears only through the rename in prepare, after every copy succeeded, so its
// presence means a complete version.
const QString kPrepared = QStringLiteral(".tolvan-maj");           // the same, once whole
const QString kOld = QStringLiteral(".tolvan-ancien");             // the replaced folders
// + date + "-" + n: a leftover that could not be removed, set aside so that it blocks nothing.
const QString kSetAside = QStringLiteral(".tolvan-reste-");
const QString kAdmClient = QStringLiteral("admClient");

std::mutex g_hookMutex;
ProgramExchange::StepHook g_stepHook;

void reached(ProgramExchange::Step step, const QString &name)
{
    // The hook is copied under the lock and called outside it, so a hook may itself call
    // setStepHook without deadlocking.
    ProgramExchange::StepHook hook;
    {
        const std::lock_guard lock(g_hookMutex);
        hook = g_stepHook;
    }
    if (hook)
        hook(step, name);
}

} // namespace

QString programName(Program program)
{
    // Indexed by the value of Program, so the order must follow the enumerators; at() throws for a
    // value beyond the four names.
    static const std::array<QString, 4> kNames{QStringLiteral("admServer"), QStringLiteral("js"), QStringLiteral("shared"),
                                               QStringLiteral("custServer")};
    return kNames.at(static_cast<std::size_t>(program));
}

void ProgramExchange::setStepHook(StepHook hook)
{
    const std::lock_guard lock(g_hookMutex);
    g_stepHook = std::move(hook);
}

// js sits in admClient, the other programs directly in the instance folder. For js the returned
// reference is holder itself, so the caller must keep holder alive as long as it uses the result.
const platform::SafeFolder &ProgramExchange::parentOf(Program program, platform::SafeFolder &holder) const
{
    if (program != Program::Js)
        return *m_instance;
    holder = m_instance->child(kAdmClient);
    return holder;
}

ProgramExchange::Preparation ProgramExchange::prepare(const platform::SafeFolder &source,
                                                      const platform::SafeFolder &sourceAdmClient, bool withShared,
                                                      const platform::SafeFolder::StopCheck &stop) const
{
    Preparation result = copyVersion(source, sourceAdmClient, withShared, stop);
    if (result.error == 0)
        result.error = m_instance->moveTo(kPreparing, *m_instance, kPrepared);
    // Reached by a failed copy as well as a failed rename. The removal's own result is dropped so
    // that result.error keeps the original cause.
    if (result.error != 0) {
        static_cast<void>(m_instance->removeTree(kPreparing));
        return result;
    }
    reached(Step::Prepared, kPrepared);
    return result;
}

ProgramExchange::Preparation ProgramExchange::copyVersion(const platform::SafeFolder &source,
                                                          const platform::SafeFolder &sourceAdmClient, bool withShared,
                                                          const platform::SafeFolder::StopCheck &stop) const
{
    Preparation result;
    result.error = m_instance->makeFolder(kPreparing);
    // Closed when this returns, before the rename or removal: Windows refuses either on a folder
    // that is held open.
    const platform::SafeFolder staging = m_instance->child(kPreparing);
    if (result.error == 0 && !staging.isOpen())
        result.error = staging.error();
    for (const Program program : kInstalled) {
        // The prepared version then has no shared folder, and finishExchange passes over it
        // because it looks at what is prepared.
        if (program == Program::Shared && !withShared)
            continue;
        const QString name = programName(program);
        if (result.error == 0)
            result.error = (program == Program::Js ? sourceAdmClient : source).copyTo(name, staging, name, stop);
        if (result.error != 0) {
            result.failedCopy = program; // the first one when the folder could not even be made
            return result;
        }
        reached(Step::Copied, name);
    }
    return result;
}

void ProgramExchange::discard() const
{
    // Nothing of the instance refers to them yet.
    for (const QString &leftover : {kPreparing, kPrepared})
        static_cast<void>(m_instance->removeTree(leftover));
}

// Moves, for example, admClient/js to .tolvan-ancien/js. The new version is not touched here;
// install must follow to fill the place.
int ProgramExchange::retire(Program program) const
{
    platform::SafeFolder holder;
    const platform::SafeFolder &parent = parentOf(program, holder);
    const QString name = programName(program);
    if (const int error = m_instance->makeFolder(kOld); error != 0)
        return error;
    const platform::SafeFolder old = m_instance->child(kOld);
    int error = old.isOpen() ? parent.moveTo(name, old, name) : old.error();
    // The older copy is deleted and the move tried once more; the current folder stays in place
    // until that second move.
    if (error == EEXIST) { // an older copy that an earlier exchange left there
        error = old.removeTree(name);
        if (error == 0)
            error = parent.moveTo(name, old, name);
    }
    // This also makes retire repeatable: after a cut between retire and install, a second call
    // finds the place empty and succeeds.
    if (error == ENOENT)
        error = 0; // no folder in that place: nothing to set aside
    if (error == 0)
        reached(Step::Retired, name);
    return error;
}

// Moving the folder out of kPrepared is also what marks the program as done: isCut and
// finishExchange treat whatever is still in there as not installed.
int ProgramExchange::install(Program program) const
{
    const platform::SafeFolder staged = m_instance->child(kPrepared);
    platform::SafeFolder holder;
    const platform::SafeFolder &parent = parentOf(program, holder);
    const QString name = programName(program);
    // Never replaces what stands in the place: EEXIST then.
    const int error = staged.isOpen() ? staged.moveTo(name, parent, name) : staged.error();
    if (error == 0)
        reached(Step::Installed, name);
    return error;
}

// Goes on to kPrepared even when kOld can be neither removed nor set aside.
ProgramExchange::Cleaned ProgramExchange::clean() const { return removeLeftovers({kOld, kPrepared}, false); }

// Folders already set aside do not count here; setAside lists those.
bool ProgramExchange::leftovers() const
{
    using Kind = platform::SafeFolder::Kind;
    return m_instance->kind(kPrepared) != Kind::Missing || m_instance->kind(kPreparing) != Kind::Missing
           || m_instance->kind(kOld) != Kind::Missing;
}

ProgramExchange::Resumed ProgramExchange::resume() const
{
    Resumed result;
    // Finishing comes before any removal: in a cut exchange kPrepared may hold the only copy of a
    // program meant for an empty place. On an error everything is left where it is, so a later
    // resume can try again.
    if (isCut()) {
        result.error = finishExchange();
        if (result.error != 0)
            return result;
        result.completed = true;
    }
    // Stops at the first name that is stuck, so kOld is kept when kPrepared can be neither removed
    // nor renamed.
    result.cleaned = removeLeftovers({kPreparing, kPrepared, kOld}, true);
    return result;
}

bool ProgramExchange::isCut() const
{
    using Kind = platform::SafeFolder::Kind;
    const platform::SafeFolder staged = m_instance->child(kPrepared);
    if (!staged.isOpen())
        return false; // the version was never whole: the old folders were never touched
    // One program that is prepared while its place is empty proves the cut. If every place is
    // still occupied the answer is false, and resume then removes the prepared version instead of
    // installing it.
    for (const Program program : kRetired) {
        platform::SafeFolder holder;
        const QString name = programName(program);
        if (staged.kind(name) == Kind::Folder && parentOf(program, holder).kind(name) == Kind::Missing)
            return true;
    }
    return false;
}

int ProgramExchange::finishExchange() const
{
    // Only the folders still prepared: the others went through both steps already.
    const auto stillPrepared = [staged = m_instance->child(kPrepared)](Program program) {
        // Without this test a program installed before the cut would be retired again, moving its
        // new version into kOld.
        return staged.kind(programName(program)) == platform::SafeFolder::Kind::Folder;
    };
    int error = 0;
    // All the retiring is done before the first install, and an error stops both loops from acting
    // further.
    for (const Program program : kRetired)
        if (error == 0 && stillPrepared(program))
            error = retire(program);
    for (const Program program : kInstalled) {
        if (error != 0 || !stillPrepared(program))
            continue;
        error = install(program);
        if (program == Program::Shared && error == EEXIST)
            error = 0; // the instance's own shared folder stays
    }
    return error;
}

// error keeps the first failed removal, even if the folder could then be set aside; stuck keeps
// the first failure where the name is still occupied. A folder set aside frees its name, so it
// never stops the loop.
ProgramExchange::Cleaned ProgramExchange::removeLeftovers(std::initializer_list<QString> names, bool stopWhenStuck) const
{
    Cleaned result;
    for (const QString &name : names) {
        QString aside;
        const int removal = removeOrSetAside(name, aside);
        if (removal == 0)
            reached(Step::Removed, name);
        else if (result.error == 0)
            result.error = removal;
        if (removal != 0 && aside.isEmpty() && result.stuck == 0) {
            result.stuck = removal;
            if (stopWhenStuck)
                return result;
        }
        if (!aside.isEmpty())
            result.asides << aside;
    }
    return result;
}

// Returns the removal's error even when the rename worked; a filled aside is what tells the caller
// that the name is free again.
int ProgramExchange::removeOrSetAside(const QString &name, QString &aside) const
{
    aside.clear();
    const int error = m_instance->removeTree(name);
    if (error == 0)
        return 0;
    const QString prefix
        = kSetAside + platform::Clock::instance().now().date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('-');
    // EEXIST means the number is taken, so the next one is tried: with -1 and -2 present, the
    // folder ends in -3. Another error ends the search, and aside then stays empty, as it does
    // when all 1000 numbers are taken.
    for (int n = 1; n <= 1000; ++n) {
        const int moved = m_instance->moveTo(name, *m_instance, prefix + QString::number(n));
        if (moved == 0)
            aside = prefix + QString::number(n);
        if (moved != EEXIST)
            break;
    }
    return error;
}

// Finds the folders by prefix alone, so those set aside on earlier days are listed too.
QStringList ProgramExchange::setAside() const
{
    QStringList names;
    for (const QString &entry : m_instance->entries())
        if (entry.startsWith(kSetAside))
            names << entry;
    return names;
}

// Pass a name returned by setAside; the prefix is not tested again here.
int ProgramExchange::removeSetAside(const QString &name) const { return m_instance->removeTree(name); }

} // namespace tolvan::deploy
