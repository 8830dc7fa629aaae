#pragma once
#include "platform/SafeFolder.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace tolvan::platform {

// A walk down the tree below an open SafeFolder, one folder at a time, each reached without
// following a link. It starts in that folder, which it never closes. Each system gives its own
// calls (SafeFolder_posix.cpp, SafeFolder_win.cpp); where the system limits the handles a process
// may hold, the walk keeps a bounded number of them open whatever the depth.
class SafeFolder::Walk {
public:
    struct Entry {
        QString name;
        Kind kind = Kind::Missing; // Missing: the entry could not be looked at, for the reason in error
        std::int64_t bytes = 0;    // a file's size, when the listing was asked for sizes
        int error = 0;
    };

    explicit Walk(const SafeFolder &base);
    ~Walk();
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;
    Walk(Walk &&) = delete;
    Walk &operator=(Walk &&) = delete;

    // Goes down into the subfolder name of the current folder: ELOOP when a link stands there,
    // ENOTDIR when anything else does.
    [[nodiscard]] int enter(const QString &name);
    // Goes back up to the parent of the current folder. After an error the walk is over.
    [[nodiscard]] int leave();
    // The entries of the current folder sorted by their bytes, each with its kind (and, when
    // sizes, a file's size): 0 or the error that cut the listing short (the fault hook's "list").
    [[nodiscard]] int list(std::vector<Entry> &entries, bool sizes) const;
    // Removes the entry of the current folder, a file or a link, or a folder the walk has
    // emptied (the fault hook's "remove").
    [[nodiscard]] int remove(const QString &name, bool folder) const;
    // The current folder's name in its parent, its path and the path of one of its entries.
    [[nodiscard]] QString name() const;
    [[nodiscard]] QString path() const;
    [[nodiscard]] QString pathOf(const QString &entry) const;

private:
    [[nodiscard]] int systemList(std::vector<Entry> &entries, bool sizes) const;
    [[nodiscard]] int systemRemove(const QString &name, bool folder) const;

    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tolvan::platform
