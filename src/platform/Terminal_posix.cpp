/*
 * Asks the terminal driver about a stream and turns argv into file names; the output streams need
 * no setting up here.
 */
#include "platform/Terminal.h"

#include "platform/FileName.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tolvan::platform {

bool isTerminal(std::FILE *stream) { return ::isatty(::fileno(stream)) == 1; }

int terminalColumns(std::FILE *stream)
{
    winsize size{};
    // The call can succeed and still report zero columns, so that case gets the default as well.
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void useUtf8StandardStreams() {}

QStringList commandArguments(int argc, const char *const argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(fileNameFromBytes(QByteArray(argv[i])));
    return arguments;
}

} // namespace tolvan::platform
