#pragma once

#include "lua/varnoldef.h"

class NameValueList;

// Reads a controller's work record from its module's name=value settings. Missing or
// non-numeric values take their defaults; nothing is written back. False when "mainid" or
// "PARENTID" is not a number, or in client mode when "Cli_ConnectHost" is empty or
// "Cli_ConnectPort" is not a number; info is then left as it was and *why names the setting.
// Any thread.
bool readVarnolWorkInfo(const NameValueList &list, TVARNOL_WorkInfo &info, QString *why = nullptr);

// The network mode a "NetWorkMode" text names.
TVARNOLWorkMode varnolWorkModeFromText(const QString &text);
