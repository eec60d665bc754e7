#pragma once

#include <functional>

class QDialog;

// Registers the database gateway's module kind with the factory, with its windows (tarnex's
// start-up, main thread).
void registerTrtdbKind();

// Runs a window of the gateway module modally; tests put a scripted answer here.
using TrtdbDialogRunner = std::function<int(QDialog &)>;
void setTrtdbDialogRunner(TrtdbDialogRunner runner);
int runTrtdbDialog(QDialog &dialog);
