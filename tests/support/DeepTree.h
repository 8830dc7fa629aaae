#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>

namespace tolvan::test {

// "d/d/.../d": depth nested folders, relative (a tree's key for writeTree).
[[nodiscard]] inline QString deepPath(int depth) { return QStringList(depth, QStringLiteral("d")).join(QLatin1Char('/')); }

// Lowers the process's limit of open files while it lives, then gives the old one back. Windows
// sets no such limit on a process's handles: there the guard does nothing.
class OpenFileLimit {
public:
    explicit OpenFileLimit(std::uint64_t files);
    ~OpenFileLimit();
    OpenFileLimit(const OpenFileLimit &) = delete;
    OpenFileLimit &operator=(const OpenFileLimit &) = delete;
    OpenFileLimit(OpenFileLimit &&) = delete;
    OpenFileLimit &operator=(OpenFileLimit &&) = delete;

private:
    std::uint64_t m_oldSoft = 0;
    std::uint64_t m_oldHard = 0;
};

} // namespace tolvan::test
