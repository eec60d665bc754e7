#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>
#include <QTimer>

#include "core/db/connectiondefs.h"
#include "core/modules/basemoduleobjc.h"
#include "gwctrl/gwctrldef.h"

class TCashDbserivce;
class TDevUIDLockpoll;
class TGWCtrlCli;
class TModule_gwctrl;

using TGWCtrlWindows = TGatewayModuleWindows<TModule_gwctrl>;
void setGWCtrlWindows(TGWCtrlWindows windows);

// The module object of kind mt_gwctrl: holds the valve gateway's settings and runs its
// polling thread. Main thread.
class TModule_gwctrl final : public TBaseModulesObjClass
{
public:
    TModule_gwctrl();
    ~TModule_gwctrl() override;

    int GetGUISortID() const override { return 0; }
    TModuleWorkState GetModuleWorkState() const override { return mws_ok; }
    QString GetModuleName() const override;
    int ConfigModuleObject(void *sender, int act, void *withdata, int &withdatasize) override;
    bool GetWorkState(TModuleObjWorkStateInfo &) override { return false; }
    bool SetGUIObject(void *, TModuleGuiItemType) override { return false; }
    bool UpdateGUIDisplay() override { return false; }
    void RTEvent(void *Sender, int act, const void *Withdata, int WithDatasize) override;
    void CyEvent(void *Sender, int act, const void *Withdata, int WithDatasize) override;
    // Starts the polling thread (a running one is stopped first) and takes the state pool slot.
    bool StartObjService() override;
    // Stops the timer, gives back the slot and stops the polling thread.
    bool StopObjService() override;

    // Reads the settings lines into the record: true when they hold every required value.
    bool SetModuleConfigByTS(const QStringList &lines);

    const TGWCtrl_Info &info() const { return GGWCtrl_Info; }
    // The console database the module and its thread connect to (from act 304).
    const ConnectionDef &databaseDef() const { return m_dbDef; }
    TCashDbserivce *dbService() const { return GCashDbserivce; }
    TGWCtrlCli *thread() const { return GGWCtrlCli.get(); }
    QString serviceStateText() const { return GServicestatestr; }

private:
    void stopThread();
    QString cymsg() const;
    QString rtmsg() const;

    int FNetworkmode = 0;
    QString GServicestatestr;
    TGWCtrl_Info GGWCtrl_Info;
    bool m_configured = false;
    ConnectionDef m_dbDef;
    TCashDbserivce *GCashDbserivce = nullptr;
    std::unique_ptr<TDevUIDLockpoll> GDevUIDLockpoll;
    std::unique_ptr<TGWCtrlCli> GGWCtrlCli;
    QTimer GTimer;
};
