#pragma once

// Transitional: the binding class is built beside this service; until it is in the tree the
// service builds no bindings.
#if __has_include("core/modules/modulebind_msgc.h")
#include "core/modules/modulebind_msgc.h"
#define BRIMLO_HAVE_BINDING 1
#endif
