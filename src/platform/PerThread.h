#pragma once
#include <QThreadStorage>
#include <functional>
#include <utility>

namespace tolvan::platform {

// One T per thread, made on first use, in place of a thread_local object with a destructor: under
// MinGW's GCC 12 runtime such an object is destroyed on freed memory when its thread ends (the
// Windows build crashed at the end of an audit, and at the end of an upgrade's worker under Wine's
// heap checks). QThreadStorage deletes a thread's T when the thread ends; the thread that ends the
// process (whose data outlives main) frees its own as statics go.
template <typename T> class PerThread {
public:
    explicit PerThread(std::function<T *()> make) : m_make(std::move(make)) {}
    ~PerThread()
    {
        if (m_storage.hasLocalData())
            m_storage.setLocalData(nullptr);
    }
    PerThread(const PerThread &) = delete;
    PerThread &operator=(const PerThread &) = delete;
    PerThread(PerThread &&) = delete;
    PerThread &operator=(PerThread &&) = delete;

    T &get()
    {
        if (!m_storage.hasLocalData())
            m_storage.setLocalData(m_make());
        return *m_storage.localData();
    }

private:
    std::function<T *()> m_make;
    QThreadStorage<T *> m_storage;
};

} // namespace tolvan::platform
