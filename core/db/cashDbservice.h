#pragma once

#include "basedbservicec.h"

// The database service with the write operations of the tree, the module rows and the root list.
class TCashDbserivce : public TBasedbserivce_class
{
};
