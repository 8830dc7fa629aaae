#include "platform/Terminal.h"

#include <io.h>
#include <windows.h>

namespace tolvan::platform {

bool isTerminal(std::FILE *stream) { return ::_isatty(::_fileno(stream)) != 0; }

int terminalColumns(std::FILE *stream)
{
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (handle != INVALID_HANDLE_VALUE && ::GetConsoleScreenBufferInfo(handle, &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}

} // namespace tolvan::platform
