#include "platform/Terminal.h"

#include <QCoreApplication>

#include <fcntl.h>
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

void useUtf8StandardStreams()
{
    // Text mode would turn every LF into CR LF: the JSON and the lines that scripts read would
    // differ from one system to the other.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    ::SetConsoleOutputCP(CP_UTF8);
}

// Windows passes the command line as UTF-16, which Qt reads as it is; argv is its lossy ANSI copy.
QStringList commandArguments(int /*argc*/, const char *const /*argv*/[]) { return QCoreApplication::arguments().mid(1); }

} // namespace tolvan::platform
