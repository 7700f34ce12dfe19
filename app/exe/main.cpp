/*
 * Passes the command line to runAgent and returns its exit code.
 */
#include "agentmain.h"

int main(int argc, char *argv[])
{
    return runAgent(argc, argv);
}
