#include "sqlgw/gui/trtdbkind.h"

#include <QDialog>

#include "core/db/cashDbservice.h"
#include "core/gui/telnettool.h"
#include "core/modules/basemodulebindc.h"
#include "sqlgw/gui/cfgtrtdb.h"
#include "sqlgw/gui/mantdtdbw.h"
#include "sqlgw/module_trtdbc.h"

namespace {

TrtdbDialogRunner &runner()
{
    static TrtdbDialogRunner r;
    return r;
}

QSqlDatabase consoleDb(const TModule_trtdb &module)
{
    return module.dbService() ? module.dbService()->SqlConnection() : QSqlDatabase();
}

} // namespace

void setTrtdbDialogRunner(TrtdbDialogRunner r)
{
    runner() = std::move(r);
}

int runTrtdbDialog(QDialog &dialog)
{
    return runner() ? runner()(dialog) : dialog.exec();
}

void registerTrtdbKind()
{
    TTrtdbWindows w;
    w.configure = [](TModule_trtdb &module, QStringList &lines) {
        Tcfgtrtdbw dialog;
        dialog.SetCfgmirroweDBConnect(consoleDb(module));
        dialog.setDefaultKey(TModule_trtdb::defaultLinkKey());
        dialog.SetGUICfg(lines);
        if (runTrtdbDialog(dialog) != QDialog::Accepted)
            return false;
        return dialog.GetGUICfg(lines);
    };
    w.manage = [](TModule_trtdb &module, TModExtFuncPair &) {
        Tmantdtdbw window;
        window.setModule(module.info(), consoleDb(module), module.server());
        runTrtdbDialog(window);
    };
    w.telnet = [] { return StartTelnetTool(QString(), 0); };
    setTrtdbWindows(std::move(w));
    setModuleObjCreator(mt_trtdb, [] { return std::make_unique<TModule_trtdb>(); });
}
