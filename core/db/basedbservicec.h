#pragma once

#include <QObject>

#include "core/modules/modulebindlist.h"

class TBaseModuleDist_class;

// The one object through which the console reads its own database. Main thread only.
class TBasedbserivce_class
{
public:
    virtual ~TBasedbserivce_class() = default;

    // Builds one binding per module row into odata, with parent as the bindings' registry and
    // msgfrm as the window that receives their state messages.
    bool DoBuildAllModHandle(TModuleBindList &odata, bool reload, TBaseModuleDist_class *parent,
                             QObject *msgfrm);
};
