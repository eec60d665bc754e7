#pragma once

#include <functional>

#include <QPointer>
#include <QString>

#include "core/app/mainguicfg.h"
#include "core/modules/basemoduleobjc.h"
#include "lua/varnoldef.h"

class IniFile;
class Prompter;
class QDialog;
class Tlua编程界面;
class Tmusterw;
class TModFrmObj;

// What the Lua IDE module hands to the windows it opens. Start-up sets it once on the main
// thread; tests set their own.
struct TLuaIdeEnv
{
    // Read when a window opens, as start-up creates them after the modules may be built.
    std::function<IniFile *()> ini;           // brimlo.ini (section LUAINFO, editor settings)
    std::function<Tmusterw *()> muster;       // the discovery window
    Prompter *prompter = nullptr;             // null: the installed one
    std::function<int(QDialog &)> runDialog;  // empty: QDialog::exec
    ProcessStarter starter;                   // empty: the default process starter
};
void setLuaIdeEnv(const TLuaIdeEnv &env);

// Data of acts 3013 (outputs) and 3016 (inputs), size 16: the count, 0, the settings text.
struct TLuaIoCountInfo
{
    std::int32_t count = 0;
    std::int32_t reserved = 0;
    QString params;
};
const TLuaIdeEnv &luaIdeEnv();
// Runs a modal dialog through the environment's runner.
int runLuaIdeDialog(QDialog &dialog);

// The Lua IDE module: holds one controller's settings, opens the IDE window on demand, shows
// its settings dialog and starts the telnet tool. All of it runs on the main thread.
class TModule_luaide final : public TBaseModulesObjClass
{
public:
    TModule_luaide();
    ~TModule_luaide() override;

    int GetGUISortID() const override { return GVARNOL_WorkInfo.VARNOLComm_WorkInfo.Mainid + 1000; }
    TModuleWorkState GetModuleWorkState() const override { return mws_ok; }
    void initself() override;
    void freeself() override;
    QString GetModuleName() const override;
    TMEWSFlags GetModuleExtWorkState() const override;
    int ConfigModuleObject(void *sender, int act, void *withdata, int &withdatasize) override;
    bool GetWorkState(TModuleObjWorkStateInfo &) override { return false; }
    bool SetGUIObject(void *, TModuleGuiItemType) override { return false; }
    bool UpdateGUIDisplay() override { return false; }
    void RTEvent(void *Sender, int act, const void *Withdata, int WithDatasize) override;
    void CyEvent(void *Sender, int act, const void *Withdata, int WithDatasize) override;
    bool StartObjService() override { return true; }
    bool StopObjService() override;

    bool SetModuleConfigByTS(const NameValueList &list);
    bool Do_SetModuleConfigByTS(const NameValueList &list);
    TModuleWorkState GetModuleWorkStateBynetwork() const { return mws_ok; }
    QString GetCfgMsgByNetworkMode() const;
    QString GetCyMsgByNetworkMode() const;
    QString GetRTMsgByNetworkMode() const;
    bool StartOZTModbusTCPClientService();
    bool StopOZTModbusTCPClientService() { return true; }
    void DoCommIOHandleEvent(int act);
    void DoSwOutput(bool on, int channel);
    void DoAllSwOutput(bool on);
    // Creates the IDE window once and configures it.
    void 检查编程窗体();

    TVARNOLWorkMode GVarnolNetworkmode = iwm_none;
    TVARNOL_WorkInfo GVARNOL_WorkInfo;
    TModFrmObj *GModFrmObj = nullptr;
    QPointer<Tlua编程界面> Gprogluaidew;
    // Why the last settings were refused; shown in the module's row until settings read again.
    QString refusal;

private:
    int settingsDialog(int act, void *withdata);

    bool m_closed = false; // the IDE window told it is gone
    TModuleHandleInfo m_info;
};
