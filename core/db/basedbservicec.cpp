#include "basedbservicec.h"

bool TBasedbserivce_class::DoBuildAllModHandle(TModuleBindList &odata, bool reload,
                                               TBaseModuleDist_class *parent, QObject *msgfrm)
{
    Q_UNUSED(odata);
    Q_UNUSED(reload);
    Q_UNUSED(parent);
    Q_UNUSED(msgfrm);
    return true;
}
