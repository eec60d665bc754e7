#pragma once

#include "core/modules/baseModuledistc.h"

// The registry created at start-up.
class TModuleDist final : public TBaseModuleDist_class
{
public:
    // Hands the current state of every module under tree node parentid to the main window, the way
    // the module itself would (its TGUIIntfInfo as a real-time state through the state pool), so
    // that their list rows are refreshed. The number of modules refreshed.
    int SynModuleToGUI_LV_ByParentid(int parentid);
};
