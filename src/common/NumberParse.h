#pragma once
#include <QString>
#include <cstdint>

namespace tolvan {

// The number at the start of a typed text, truncated toward zero: "12abc" -> 12, "7.9" -> 7,
// "-3" -> -3; 0 when the text does not begin with a number. Values beyond 64 bits are clamped.
[[nodiscard]] std::int64_t leadingInteger(const QString &text);

} // namespace tolvan
