#include "common/div.h"

#include "app/App.h"
#include "platform/ShellRunner.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvan::div {
namespace {
std::atomic<int> g_timeoutMs{kCommandTimeoutMs};
std::mutex g_filterMutex;
std::function<bool(std::int64_t)> g_instanceFilter;

void yieldToOthers() { std::this_thread::yield(); }

void runCommandLine(const QString &line)
{
    const platform::ShellRunner runner; // a new runner for every call
    auto result = runner.run(line, commandTimeoutMs());
    if (result.exitCode == 0) {
        App().appendLine(line + QStringLiteral(" OK "));
        return;
    }
    App().appendLine(line + QStringLiteral(" ERREUR ") + QString::number(result.exitCode) + QLatin1Char(' ') + result.output);
    result = runner.run(line, commandTimeoutMs());
    if (result.exitCode == 0)
        App().appendLine(line + QStringLiteral(" 2EME ESSAI OK "));
    else
        App().appendLine(line + QStringLiteral(" 2EME ESSAI FAIL ") + QString::number(result.exitCode) + QLatin1Char(' ')
                         + result.output);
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

void executeCommande(const QString &name, const QString &verb) { runCommandLine(verb + QLatin1Char(' ') + name); }

void executeCommande2(const QString &commandLine) { runCommandLine(commandLine); }

std::int64_t DeleteEntireFolder(const platform::FileRef &folder, bool continueOnError)
{
    if (folder.isNull() || !folder.exists())
        return 0;
    std::vector<platform::FileRef> files;
    std::vector<platform::FileRef> folders;
    const int count = folder.isFolder() ? folder.count() : 0;
    for (int i = 1; i <= count; ++i) {
        platform::FileRef entry = folder.item(i);
        if (!entry.isNull()) {
            if (entry.isFolder()) // a link to a folder is not a folder: it goes with the files
                folders.push_back(std::move(entry));
            else
                files.push_back(std::move(entry));
        }
        yieldToOthers();
    }
    std::int64_t result = 0;
    for (auto &file : files) {
        file.remove();
        if (const int code = file.lastError(); code != 0) {
            if (!continueOnError)
                return code;
            if (result == 0)
                result = code;
        }
        yieldToOthers();
    }
    files.clear();
    for (const auto &sub : folders) {
        if (const std::int64_t code = DeleteEntireFolder(sub, continueOnError); code != 0) {
            if (!continueOnError)
                return code;
            if (result == 0)
                result = code;
        }
        yieldToOthers();
    }
    if (result == 0) {
        platform::FileRef self = folder;
        self.remove();
        result = self.lastError();
    }
    return result;
}

bool copyFileOrFolder(const platform::FileRef &source, const platform::FileRef &destination)
{
    if (source.isNull() || !source.exists())
        return false;
    if (source.isFolder()) {
        platform::FileRef target = destination.child(source.name());
        target.createFolder();
        if (!target.exists() || !target.isFolder())
            return false;
        const int count = source.count(); // listed once: the copy never adds to its own source
        for (int i = 1; i <= count; ++i) {
            const platform::FileRef entry = source.item(i);
            if (entry.isNull() || !copyFileOrFolder(entry, target))
                return false;
            yieldToOthers();
        }
        return true;
    }
    platform::FileRef file = source;
    file.copyFileTo(destination);
    return file.lastError() == 0;
}

} // namespace tolvan::div
