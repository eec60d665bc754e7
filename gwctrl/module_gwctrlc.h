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

// The module's windows, which live in the window library and are installed at start-up. Each
// runs on the main thread; without them the acts answer as cancelled.
struct TGWCtrlWindows
{
    // The basic settings dialog over lines (the module's settings); true when the operator
    // accepted, with the dialog's settings written into lines.
    std::function<bool(TModule_gwctrl &module, QStringList &lines)> configure;
    // The management window of the module's valves (act 307).
    std::function<void(TModule_gwctrl &module, TModExtFuncPair &pair)> manage;
    // Starts the telnet tool without arguments; false when it could not.
    std::function<bool()> telnet;
};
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
    void fillGUIInfo(TGUIIntfInfo &gui);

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
