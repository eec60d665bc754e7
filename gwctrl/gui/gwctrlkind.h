#pragma once

#include <functional>

class QDialog;

// Registers the valve gateway's module kind with the factory, with its windows (tarnex's
// start-up, main thread).
void registerGwctrlKind();

// Runs a window of the valve module modally; tests put a scripted answer here.
using GwctrlDialogRunner = std::function<int(QDialog &)>;
void setGwctrlDialogRunner(GwctrlDialogRunner runner);
int runGwctrlDialog(QDialog &dialog);
