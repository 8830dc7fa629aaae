/*
 * Reads the creation time from the file's attributes and converts it to Unix time; no value when
 * the query fails.
 */
#include "platform/FileRef.h"

#include <windows.h>

namespace tolvan::platform {

std::optional<std::int64_t> FileRef::creationTime() const
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(reinterpret_cast<LPCWSTR>(m_path.utf16()), GetFileExInfoStandard, &data))
        return std::nullopt;
    // The two 32-bit halves form one count: 116444736000000000 ticks give 0.
    ULARGE_INTEGER t;
    t.LowPart = data.ftCreationTime.dwLowDateTime;
    t.HighPart = data.ftCreationTime.dwHighDateTime;
    // 100 ns ticks since 1601-01-01 to seconds since 1970-01-01.
    return static_cast<std::int64_t>(t.QuadPart / 10000000ULL) - 11644473600LL;
}

} // namespace tolvan::platform
