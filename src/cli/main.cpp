/*
 * Prepares the standard streams and interrupt handling before any command runs, then passes its
 * status through finishOutput and exitStatus.
 */
#include "cli/CommandTable.h"
#include "cli/Commands.h"
#include "platform/Interrupt.h"
#include "platform/Terminal.h"

#include <QCoreApplication>

using namespace tolvan;

int main(int argc, char *argv[])
{
    QCoreApplication qapp(argc, argv);
    platform::useUtf8StandardStreams();
    platform::interrupt::install();
    return platform::interrupt::exitStatus(cli::finishOutput(cli::runCommandLine(platform::commandArguments(argc, argv))));
}
