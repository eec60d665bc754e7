#include "guard/guardloop.h"

// Keeps the console running: starts tarnex from the guard's own folder and again 2000 ms
// after it has ended, until SIGTERM or SIGINT.
int main()
{
    GuardConfig config;
    config.workingFolder = executableFolder();
    config.program = config.workingFolder + QStringLiteral("/tarnex");
    config.restartDelayMs = guardRestartDelayMs();
    return runGuardUntilSignalled(config, "ombrith");
}
