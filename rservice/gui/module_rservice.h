#pragma once

#include <QPointer>
#include <QString>

#include "core/modules/basemoduleobjc.h"
#include "lua/varnoldef.h"

class TModFrmObj;
class T远程服务主窗体;

// The remote-service module: holds the module's settings, registers its database definition,
// and owns the remote-service window, which owns the server. Main thread.
class TModule_rservice final : public TBaseModulesObjClass
{
public:
    TModule_rservice();
    ~TModule_rservice() override;

    int GetGUISortID() const override { return GVARNOL_WorkInfo.VARNOLComm_WorkInfo.Mainid + 1000; }
    TModuleWorkState GetModuleWorkState() const override { return mws_ok; }
    void initself() override;
    void freeself() override;
    QString GetModuleName() const override;
    TMEWSFlags GetModuleExtWorkState() const override { return TMEWSFlags{}; }
    int ConfigModuleObject(void *sender, int act, void *withdata, int &withdatasize) override;
    bool GetWorkState(TModuleObjWorkStateInfo &) override { return false; }
    bool SetGUIObject(void *, TModuleGuiItemType) override { return false; }
    bool UpdateGUIDisplay() override { return false; }
    void RTEvent(void *Sender, int act, const void *Withdata, int WithDatasize) override;
    void CyEvent(void *Sender, int act, const void *Withdata, int WithDatasize) override;
    // Creates the window (once) and shows it; a server set to start by itself is started.
    bool StartObjService() override;
    // Stops the server without waiting: its listener and connections are closed at once, and its
    // session threads end and are joined off the caller's thread.
    bool StopObjService() override;

    // Reads mainid, PARENTID and the note into the work info; missing keys get their defaults.
    bool SetModuleConfigByTS(NameValueList &list);
    QString GetCfgMsgByNetworkMode() const;
    QString GetCyMsgByNetworkMode() const;
    QString GetRTMsgByNetworkMode() const;
    void 检查编程窗体();
    // How often act 202 registered the database definition (tests).
    int registrations() const { return m_registrations; }

    TVARNOLWorkMode GVarnolNetworkmode = iwm_none;
    TVARNOL_WorkInfo GVARNOL_WorkInfo;
    TModFrmObj *GModFrmObj = nullptr;
    QPointer<T远程服务主窗体> G远程服务主窗体;

private:
    int settingsDialog(int act, void *withdata);
    int m_registrations = 0;
};

// Registers the remote service's module kind with the factory (tarnex's start-up, main thread).
void registerRserviceKind();
