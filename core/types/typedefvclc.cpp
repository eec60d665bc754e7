#include "core/types/typedefvclc.h"

bool strtomoduletype(const QString &text, TModuletype &kind)
{
    kind = mt_none;
    (void)text;
    return false;
}
