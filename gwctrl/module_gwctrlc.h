#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

#include "core/db/connectiondefs.h"
#include "core/modules/basemoduleobjc.h"
#include "sqlgw/gatewaymoduleobjc.h"
#include "gwctrl/gwctrldef.h"

class TGWCtrlCli;
class TModule_gwctrl;

using TGWCtrlWindows = TGatewayModuleWindows<TModule_gwctrl>;
void setGWCtrlWindows(TGWCtrlWindows windows);

// The module object of kind mt_gwctrl: holds the valve gateway's settings and runs its
// polling thread. Main thread.
class TModule_gwctrl final : public TGatewayModuleObj
{
public:
    TModule_gwctrl();
    ~TModule_gwctrl() override;

    QString GetModuleName() const override;
    int ConfigModuleObject(void *sender, int act, void *withdata, int &withdatasize) override;
    void RTEvent(void *Sender, int act, const void *Withdata, int WithDatasize) override;
    // The event text, and the state text again when the gateway link changed since it was shown.
    void CyEvent(void *Sender, int act, const void *Withdata, int WithDatasize) override;
    // Starts the polling thread (a running one is stopped first) and takes the state pool slot.
    bool StartObjService() override;
    // Stops the timer, gives back the slot and stops the polling thread.
    bool StopObjService() override;

    // Reads the settings lines into the record: true when they hold every required value.
    bool SetModuleConfigByTS(const QStringList &lines);

    const TGWCtrl_Info &info() const { return GGWCtrl_Info; }
    TGWCtrlCli *thread() const { return GGWCtrlCli.get(); }

private:
    void stopThread();
    // The state text: the gateway's address, or why the module cannot reach its gateway (a start
    // refused for its settings, a refused or lost connection with the time of the last answer).
    QString rtmsg() const;

    TGWCtrl_Info GGWCtrl_Info;
    std::unique_ptr<TGWCtrlCli> GGWCtrlCli;
    QString m_shownRtmsg;
};
