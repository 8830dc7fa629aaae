/*
 * Reads a whole number from the start of typed text by marking out the longest numeric prefix by
 * hand, converting it as a double, then truncating and clamping it.
 */
#include "common/NumberParse.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tolvan {

std::int64_t leadingInteger(const QString &text)
{
    const std::string s = text.toStdString();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    const std::size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    // Counts digits on both sides of the point, so ".5" and "5." are numbers but "-" and "." are
    // not.
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // The exponent is taken only when a digit follows: "2e3" gives 2000, while "2em" stops
        // before the "e" and gives 2.
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            while (j < s.size() && s[j] >= '0' && s[j] <= '9')
                ++j;
            i = j;
        }
    }
    // from_chars ignores the locale, unlike strtod (the GUI sets the user's locale).
    std::size_t from = start;
    // from_chars accepts a leading minus but not a plus.
    if (s[from] == '+')
        ++from;
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data() + from, s.data() + i, value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // On this error from_chars leaves value unset, so the exponent's sign decides: "1e-400"
        // becomes 0, "-1e400" becomes minus infinity and is clamped below.
        const std::size_t e = s.find_first_of("eE", start);
        const bool tiny = e != std::string::npos && e + 1 < i && s[e + 1] == '-';
        value = tiny ? 0.0 : (s[start] == '-' ? -HUGE_VAL : HUGE_VAL);
    }
    const double truncated = std::trunc(value);
    if (std::isnan(truncated))
        return 0;
    // As a double this constant rounds to 2^63, so values that reach the cast fit in 64 bits.
    if (truncated >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (truncated <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(truncated);
}

} // namespace tolvan
