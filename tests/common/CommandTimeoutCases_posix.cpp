#include "common/CommandTimeoutCases.h"

namespace tolvan {

std::vector<TimeoutCase> timeoutCases()
{
    return {{"runsPastIt", "sleep 5", ""},
            {"writesThenRunsPastIt", "echo partiel; sleep 5", "partiel\n"},
            {"closedItsOutputButRuns", "exec >/dev/null 2>&1; sleep 5", ""}};
}

int timeoutCasesTimeOutMs() { return 150; }

} // namespace tolvan
