#pragma once

#include <QString>

#include "core/app/mainguicfg.h"

// The telnet tool beside the program: <program folder>corvin/corvint.
QString telnetToolProgram();

// Starts the telnet tool detached (argument list, no shell) in its own folder, with host and
// port as its two arguments; with an empty host it starts without arguments (the database
// gateway's form). False when it could not be started.
bool StartTelnetTool(const QString &host, int port, const ProcessStarter &starter = defaultProcessStarter());
