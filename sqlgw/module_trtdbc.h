#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

#include "core/db/connectiondefs.h"
#include "core/modules/basemoduleobjc.h"
#include "sqlgw/gatewaymoduleobjc.h"
#include "sqlgw/trtodbdef.h"

class TSqlGWServer;
class TModule_trtdb;

using TTrtdbWindows = TGatewayModuleWindows<TModule_trtdb>;
void setTrtdbWindows(TTrtdbWindows windows);

// The text with every occurrence of secret masked: a driver's or socket's error text may quote
// what it was given, and a database password is never shown.
QString withoutSecret(QString text, const QString &secret);

// The module object of kind mt_trtdb: holds the database gateway's settings and runs its
// listener. Main thread.
class TModule_trtdb final : public TGatewayModuleObj
{
public:
    TModule_trtdb();
    ~TModule_trtdb() override;

    QString GetModuleName() const override;
    int ConfigModuleObject(void *sender, int act, void *withdata, int &withdatasize) override;
    void RTEvent(void *Sender, int act, const void *Withdata, int WithDatasize) override;
    // Starts the listener (a running one is stopped first) and takes the state pool slot.
    bool StartObjService() override;
    // Stops the timer, gives back the slot and stops the listener: its port is free after, its
    // connections are closed, and sessions still inside a statement end on the reaper's thread
    // (ServerReaper) without the caller waiting.
    bool StopObjService() override;

    // Reads the settings lines into the record: true when they hold every required value.
    bool SetModuleConfigByTS(const QStringList &lines);
    // "1"/"tcpip_client", "2"/"tcpip_server", "3"/"udp"; anything else leaves the mode.
    void SetWorkByStr(const QString &text);
    int Networkmode() const { return FNetworkmode; }
    // The link key that stands in for an empty or bad key text (the setting, else built in).
    static QString defaultLinkKey();

    const TTrtdb_Info &info() const { return GTrtdb_Info; }
    TSqlGWServer *server() const { return GSqlGWServer.get(); }
    // Seam for tests: the connection definitions the listener's sessions use.
    void setConnectionDefs(ConnectionDefs *defs) { m_defs = defs; }

private:
    void stopServer();
    QString reaperTag() const;
    QString rtmsg() const;

    int FNetworkmode = 0;
    TTrtdb_Info GTrtdb_Info;
    ConnectionDefs *m_defs = nullptr;
    std::unique_ptr<TSqlGWServer> GSqlGWServer;
};
