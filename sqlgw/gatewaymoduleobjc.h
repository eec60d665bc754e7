#pragma once

#include <memory>
#include <optional>

#include <QString>
#include <QTimer>

#include "core/db/connectiondefs.h"
#include "core/modules/basemoduleobjc.h"
#include "core/modules/global_msgdef.h"

class TCashDbserivce;
class TDevUIDLockpoll;

// What the valve and the database gateway modules share: the console database they and their
// threads use, the device UID locks, the settings state and the once-a-second event text.
// Main thread.
class TGatewayModuleObj : public TBaseModulesObjClass
{
public:
    TGatewayModuleObj();
    ~TGatewayModuleObj() override;

    int GetGUISortID() const override { return 0; }
    TModuleWorkState GetModuleWorkState() const override { return mws_ok; }
    bool GetWorkState(TModuleObjWorkStateInfo &) override { return false; }
    bool SetGUIObject(void *, TModuleGuiItemType) override { return false; }
    bool UpdateGUIDisplay() override { return false; }
    void CyEvent(void *Sender, int act, const void *Withdata, int WithDatasize) override;

    // The console database the module and its thread use (from act 304).
    const ConnectionDef &databaseDef() const { return m_dbDef; }
    TCashDbserivce *dbService() const { return GCashDbserivce; }
    QString serviceStateText() const { return GServicestatestr; }
    QString StateText() const override { return GServicestatestr; }

protected:
    QString cymsg() const;
    // Act 304: the console database, and a connection definition like its connection named
    // connName for the module's thread.
    int setDbService(void *withdata, int withdatasize, const QString &connName);
    // Removes the device UID rows the gateway owns, before the module is deleted.
    void deleteGatewayUids(int parentid);
    // After reading the settings: whether the service may start, and the module's node ids.
    bool settingsRead(bool ok, int mainid, int parentid);
    // The end of every start, even a failed one: the state slot, the timer and the state text.
    void showStarted(int mainid);
    // The start of every stop: no more event texts, the slot given back.
    void stopShowing(int mainid);

    // The acts answered by the module's windows: the settings dialog (207, 208), the telnet tool
    // and the management window (307). nullopt for any other act.
    template <class Module>
    std::optional<int> answerWindowAct(const TGatewayModuleWindows<Module> &windows, Module &module, int act,
                                       void *withdata, int withdatasize)
    {
        switch (act) {
        case MACT_GUICONFIG:
        case MACT_GUIEDIT:
            return configureByDialog(withdata, [&](QStringList &lines) {
                return windows.configure && windows.configure(module, lines);
            });
        case MACT_TELNET:
            if (windows.telnet)
                windows.telnet();
            return MRES_DONE;
        case MACT_EXTFUNC:
            if (withdatasize != SIZE_OBJPAIR || !withdata)
                return MRES_NOTHANDLED;
            if (windows.manage)
                windows.manage(module, *static_cast<TModExtFuncPair *>(withdata));
            return MRES_DONE;
        default:
            return std::nullopt;
        }
    }

    QString GServicestatestr;
    bool m_configured = false;
    ConnectionDef m_dbDef;
    TCashDbserivce *GCashDbserivce = nullptr;
    // Shared: a stopped listener's sessions may still use it after the module is gone.
    std::shared_ptr<TDevUIDLockpoll> GDevUIDLockpoll;
    QTimer GTimer;
};
