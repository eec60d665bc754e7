#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>
#include <QTimer>

#include "core/db/connectiondefs.h"
#include "core/modules/basemoduleobjc.h"
#include "sqlgw/trtodbdef.h"

class TCashDbserivce;
class TDevUIDLockpoll;
class TSqlGWServer;
class TModule_trtdb;

using TTrtdbWindows = TGatewayModuleWindows<TModule_trtdb>;
void setTrtdbWindows(TTrtdbWindows windows);

// The text with every occurrence of secret masked: a driver's or socket's error text may quote
// what it was given, and a database password is never shown.
QString withoutSecret(QString text, const QString &secret);

// Removes the device UID rows a gateway module owns, before the module is deleted.
void deleteGatewayUids(TCashDbserivce *db, int parentid);

// The module object of kind mt_trtdb: holds the database gateway's settings and runs its
// listener. Main thread.
class TModule_trtdb final : public TBaseModulesObjClass
{
public:
    TModule_trtdb();
    ~TModule_trtdb() override;

    int GetGUISortID() const override { return 0; }
    TModuleWorkState GetModuleWorkState() const override { return mws_ok; }
    QString GetModuleName() const override;
    int ConfigModuleObject(void *sender, int act, void *withdata, int &withdatasize) override;
    bool GetWorkState(TModuleObjWorkStateInfo &) override { return false; }
    bool SetGUIObject(void *, TModuleGuiItemType) override { return false; }
    bool UpdateGUIDisplay() override { return false; }
    void RTEvent(void *Sender, int act, const void *Withdata, int WithDatasize) override;
    void CyEvent(void *Sender, int act, const void *Withdata, int WithDatasize) override;
    // Starts the listener (a running one is stopped first) and takes the state pool slot.
    bool StartObjService() override;
    // Stops the timer, gives back the slot and stops the listener: its port is free after.
    bool StopObjService() override;

    // Reads the settings lines into the record: true when they hold every required value.
    bool SetModuleConfigByTS(const QStringList &lines);
    // "1"/"tcpip_client", "2"/"tcpip_server", "3"/"udp"; anything else leaves the mode.
    void SetWorkByStr(const QString &text);
    int Networkmode() const { return FNetworkmode; }
    // The link key that stands in for an empty or bad key text (the setting, else built in).
    static QString defaultLinkKey();

    const TTrtdb_Info &info() const { return GTrtdb_Info; }
    // The console database the module and its listener use (from act 304).
    const ConnectionDef &databaseDef() const { return m_dbDef; }
    TCashDbserivce *dbService() const { return GCashDbserivce; }
    TSqlGWServer *server() const { return GSqlGWServer.get(); }
    QString serviceStateText() const { return GServicestatestr; }
    // Seam for tests: the connection definitions the listener's sessions use.
    void setConnectionDefs(ConnectionDefs *defs) { m_defs = defs; }

private:
    void stopServer();
    QString cymsg() const;
    QString rtmsg() const;

    int FNetworkmode = 0;
    QString GServicestatestr;
    TTrtdb_Info GTrtdb_Info;
    bool m_configured = false;
    ConnectionDef m_dbDef;
    ConnectionDefs *m_defs = nullptr;
    TCashDbserivce *GCashDbserivce = nullptr;
    std::unique_ptr<TDevUIDLockpoll> GDevUIDLockpoll;
    std::unique_ptr<TSqlGWServer> GSqlGWServer;
    QTimer GTimer;
};
