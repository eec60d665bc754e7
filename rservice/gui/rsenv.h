#pragma once

#include <functional>

#include "core/app/mainguicfg.h"

class IniFile;
class QDialog;

// What the remote-service module and its windows take from the console. Start-up sets it once
// on the main thread; tests set their own.
struct TRserviceEnv
{
    std::function<IniFile *()> ini;          // brimlo.ini (section rserverdb); read when needed
    std::function<int(QDialog &)> runDialog; // empty: QDialog::exec
    ProcessStarter starter;                  // empty: the default process starter
};
void setRserviceEnv(const TRserviceEnv &env);
const TRserviceEnv &rserviceEnv();
int runRserviceDialog(QDialog &dialog);
