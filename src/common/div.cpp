#include "common/div.h"

#include "app/App.h"
#include "platform/CommandRunner.h"
#include "platform/SafeFolder.h"

#include <atomic>
#include <cerrno>
#include <mutex>

namespace tolvan::div {
namespace {
std::atomic<int> g_timeoutMs{kCommandTimeoutMs};
std::mutex g_filterMutex;
std::function<bool(std::int64_t)> g_instanceFilter;

bool runCommandLine(const QString &line)
{
    auto result = platform::runCommand(line, commandTimeoutMs());
    if (result.exitCode == 0) {
        App().appendLine(line + QStringLiteral(" OK "));
        return true;
    }
    App().appendLine(line + QStringLiteral(" ERREUR ") + QString::number(result.exitCode) + QLatin1Char(' ') + result.output);
    result = platform::runCommand(line, commandTimeoutMs());
    if (result.exitCode == 0) {
        App().appendLine(line + QStringLiteral(" 2EME ESSAI OK "));
        return true;
    }
    App().appendLine(line + QStringLiteral(" 2EME ESSAI FAIL ") + QString::number(result.exitCode) + QLatin1Char(' ')
                     + result.output);
    return false;
}
} // namespace

int commandTimeoutMs() { return g_timeoutMs.load(); }
void setCommandTimeoutMs(int ms) { g_timeoutMs.store(ms > 0 ? ms : kCommandTimeoutMs); }

bool verifAppAtraiter(std::int64_t n)
{
    std::lock_guard lock(g_filterMutex);
    return g_instanceFilter ? g_instanceFilter(n) : true;
}

void setInstanceFilter(std::function<bool(std::int64_t)> filter)
{
    std::lock_guard lock(g_filterMutex);
    g_instanceFilter = std::move(filter);
}

bool executeCommande(const QString &name, const QString &verb) { return runCommandLine(verb + QLatin1Char(' ') + name); }

bool executeCommande2(const QString &commandLine) { return runCommandLine(commandLine); }

// Both walk the tree through folder descriptors, never following a link (see SafeFolder): a
// link inside the tree is removed or copied as a link, and a link among the folders above it
// makes the operation fail instead of acting elsewhere.
std::int64_t DeleteEntireFolder(const platform::FileRef &folder, bool continueOnError)
{
    if (folder.isNull())
        return 0;
    QString name;
    const auto parent = platform::SafeFolder::openParent(folder.nativePath(), name);
    if (parent.isOpen())
        return parent.removeTree(name, continueOnError); // 0 as well when nothing stands there
    // A folder missing on the way, or a file in place of one: the tree was never there.
    return parent.error() == ENOENT || parent.error() == ENOTDIR ? 0 : parent.error();
}

bool copyFileOrFolder(const platform::FileRef &source, const platform::FileRef &destination)
{
    // A source that is not there fails the copy (ENOENT).
    if (source.isNull() || destination.isNull())
        return false;
    QString name;
    const auto from = platform::SafeFolder::openParent(source.nativePath(), name);
    const auto to = platform::SafeFolder::open(destination.nativePath());
    return from.isOpen() && to.isOpen() && from.copyTo(name, to, name) == 0;
}

} // namespace tolvan::div
