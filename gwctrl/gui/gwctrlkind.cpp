#include "gwctrl/gui/gwctrlkind.h"

#include <QDialog>

#include "core/db/cashDbservice.h"
#include "core/gui/telnettool.h"
#include "core/modules/basemodulebindc.h"
#include "gwctrl/gui/cfggwctrlc.h"
#include "gwctrl/gui/mangwctrlw.h"
#include "gwctrl/module_gwctrlc.h"

namespace {

GwctrlDialogRunner &runner()
{
    static GwctrlDialogRunner r;
    return r;
}

} // namespace

void setGwctrlDialogRunner(GwctrlDialogRunner r)
{
    runner() = std::move(r);
}

int runGwctrlDialog(QDialog &dialog)
{
    return runner() ? runner()(dialog) : dialog.exec();
}

void registerGwctrlKind()
{
    TGWCtrlWindows w;
    w.configure = [](TModule_gwctrl &, QStringList &lines) {
        Tcfggwctrlw dialog;
        dialog.SetGUICfg(lines);
        if (runGwctrlDialog(dialog) != QDialog::Accepted)
            return false;
        return dialog.GetGUICfg(lines);
    };
    w.manage = [](TModule_gwctrl &module, TModExtFuncPair &) {
        Tmangwctrlw window;
        const QSqlDatabase db = module.dbService() ? module.dbService()->SqlConnection() : QSqlDatabase();
        window.setModule(module.info(), db, module.thread());
        runGwctrlDialog(window);
    };
    w.telnet = [] { return StartTelnetTool(QString(), 0); };
    setGWCtrlWindows(std::move(w));
    setModuleObjCreator(mt_gwctrl, [] { return std::make_unique<TModule_gwctrl>(); });
}
