#include <QFileInfo>

#include "guard/guardloop.h"

// Keeps the program named by its first argument (relative to the guard's folder) running.
// Without an argument it runs and waits with nothing to start.
int main(int argc, char **argv)
{
    GuardConfig config;
    if (argc > 1) {
        config.program = executableFolder() + u'/' + QString::fromLocal8Bit(argv[1]);
        config.workingFolder = QFileInfo(config.program).absolutePath();
    }
    config.restartDelayMs = guardRestartDelayMs();
    return runGuardUntilSignalled(config, "skellan");
}
