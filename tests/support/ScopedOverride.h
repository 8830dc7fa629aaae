#pragma once
#include <type_traits>
#include <utility>

namespace tolvan::test {

// Installs a value through one of the program's global seams (a clock, a starter, a hook, a
// time-out) for the life of a scope, and puts the default back when the scope ends, whatever
// way it ends. It relies on the rule every seam setter keeps: a null or zero value (an empty
// function, nullptr, 0) restores the default.
//
//     test::ScopedOverride timeout(&div::setCommandTimeoutMs, 150);
//     test::ScopedOverride hook(&platform::FileRef::setFaultHook, [](const QString &, const QString &) { return 5; });
//
// A fixture that installs its value later keeps one made with the setter alone and calls set().
template <typename T> class ScopedOverride {
public:
    using Setter = void (*)(T);

    explicit ScopedOverride(Setter setter) : m_setter(setter) {}
    // The value's type is taken from the setter, so a lambda goes into a std::function seam.
    ScopedOverride(Setter setter, std::type_identity_t<T> value) : m_setter(setter) { set(std::move(value)); }
    ~ScopedOverride() { m_setter(std::remove_cvref_t<T>{}); }

    ScopedOverride(const ScopedOverride &) = delete;
    ScopedOverride &operator=(const ScopedOverride &) = delete;
    ScopedOverride(ScopedOverride &&) = delete;
    ScopedOverride &operator=(ScopedOverride &&) = delete;

    void set(std::type_identity_t<T> value) { m_setter(std::move(value)); }

private:
    Setter m_setter;
};

} // namespace tolvan::test
