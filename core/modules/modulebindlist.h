#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <QString>

class TBaseModulesBindClass;

// The registry's list of bindings in list order: key = the module's mainid in decimal. The list
// owns its bindings; whoever destroys an entry must see the full TBaseModulesBindClass.
using TModuleBindEntry = std::pair<QString, std::unique_ptr<TBaseModulesBindClass>>;
using TModuleBindList = std::vector<TModuleBindEntry>;
