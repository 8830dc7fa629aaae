#include "common/CommandTimeoutCases.h"

namespace tolvan {

// cmd.exe has no sleep: a loop of its own that never ends in time, or ping, which waits a second
// between its echoes (its output sent to nul, so the command's output pipe is cmd.exe's alone).
std::vector<TimeoutCase> timeoutCases()
{
    return {{"runsPastIt", "for /l %i in (0,1,999999999) do @rem", ""},
            {"writesThenRunsPastIt", "echo partiel& for /l %i in (0,1,999999999) do @rem", "partiel\r\n"},
            {"startedAProgramThatRunsPastIt", "ping -n 30 127.0.0.1 >nul 2>&1", ""}};
}

// Starting cmd.exe takes a good part of a second under Wine.
int timeoutCasesTimeOutMs() { return 2000; }

} // namespace tolvan
