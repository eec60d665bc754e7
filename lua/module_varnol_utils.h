#pragma once

#include <optional>

#include "lua/varnoldef.h"

class NameValueList;
class TBaseModulesObjClass;
class TModFrmObj;

// Reads a controller's work record from its module's name=value settings. Missing or
// non-numeric values take their defaults; nothing is written back. False when "mainid" or
// "PARENTID" is not a number, or in client mode when "Cli_ConnectHost" is empty or
// "Cli_ConnectPort" is not a number; info is then left as it was and *why names the setting.
// Any thread.
bool readVarnolWorkInfo(const NameValueList &list, TVARNOL_WorkInfo &info, QString *why = nullptr);

// The network mode a "NetWorkMode" text names.
TVARNOLWorkMode varnolWorkModeFromText(const QString &text);

// Data size of act 3009 (the real-time data block), which the controller modules only check.
constexpr int SIZE_RTDATA = 190;

// The acts the controller modules (Lua IDE, remote service) answer alike: sort data (mainid),
// the GUI item index, the extended work state, 422, the module-window helper (kept in
// modFrmObj), and 3009/3012, which are only size-checked. nullopt for any other act. Main thread.
std::optional<int> answerVarnolModuleAct(TBaseModulesObjClass &module, int mainid, TModFrmObj *&modFrmObj, int act,
                                         void *withdata, int withdatasize);
