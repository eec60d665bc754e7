#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include <QString>
#include <QStringList>

#include "core/db/connectiondefs.h"
#include "devcomm/basetcpipserver.h"
#include "sqlgw/gwstatewriter.h"
#include "sqlgw/thdevitem.h"
#include "sqlgw/trtodbdef.h"

class TcpServer;
class TcpConnection;

// Act codes of ConfigDevParams and the sizes they are checked against.
inline constexpr int ACT_SQLGW_NTOCOUNT = 401;
inline constexpr int ACT_SQLGW_OTNCOUNT = 402;
inline constexpr int ACT_SQLGW_STATETEXT = 404;
inline constexpr int ACT_SQLGW_LISTENIP = 2600;
inline constexpr int ACT_SQLGW_LISTENPORT = 2601;
inline constexpr int ACT_SQLGW_START = 2602;
inline constexpr int ACT_SQLGW_STOP = 2603;
inline constexpr int SIZE_SQLGW_INT = 4;
inline constexpr int SIZE_SQLGW_TEXT = 8;

// The pooled definition of a gateway's target database ("sqlgw"+Mainid), or nothing when the
// record names no known kind of database (MySQL or MSSQL).
std::optional<ConnectionDef> sqlgwPoolDef(const TTrtdb_Info &info);

// The database gateway's listener: one session per device connection, each on its own thread
// with its own target connection. The module drives it from the console thread:
// SetGZConnection, StartSlaveServer (or ConfigDevParams 2602), StartService; StopService or
// stopslaveserver. Start failures come back as exceptions from StartSlaveServer and as the
// state text with -1 from act 2602.
class TSqlGWServer final : public TBaseTCPIPServerDevClass
{
public:
    TSqlGWServer();
    ~TSqlGWServer() override;

    void initself() override;
    qint32 ConfigDevParams(void *Sender, int act, void *Withdata, int WithDatasize) override;
    bool StartService() override;
    bool StopService() override;
    void SynDoOnCycleEvent() override {}
    void SrvUpdateState() override {}
    void Execute() override;

    // The console database of the status tables (copied, defined in the connection definitions
    // under its own name); resets the module's connection counts unless resetCounts is false
    // (sessions of an earlier listener still run and count themselves off). Throws DbError.
    void SetGZConnection(const ConnectionDef &console, bool resetCounts = true);
    // Binds the listener to the record's address and port. Throws DbError or std::runtime_error
    // with the socket's text.
    bool StartSlaveServer(const TTrtdb_Info &info);
    void stopslaveserver();
    void freeself();
    // The part of a stop the console thread does at once: no more connections, the port is
    // free and every connection is closed; a session inside a statement ends when that
    // returns, its result dropped. StopService (on any thread) then waits for the sessions.
    void closeAll();

    // Ends every session of the module's device uid on port by closing its connection, without
    // waiting for a statement it runs; nothing more is logged for them. Any thread.
    void delclient(int mainid, const QString &uid, int port);
    void disallclient();
    void recntdbserver();

    // The port the listener is bound to (0 when not listening).
    quint16 listenPort() const;
    const GwStateWriter &stateWriter() const { return m_stateWriter; }
    int SlaveCliCnt() const { return m_slaveCliCnt.load(); }
    QString stateText() const { return workInfo().WorkStateStr; }

    // Seams: the connection definitions (default: the process-wide ones), the program folder
    // (text copies), the handshake's time-out and random bytes.
    void setConnectionDefs(ConnectionDefs *defs) { m_defs = defs; }
    void setProgramDir(const QString &dir) { m_programDir = dir; }
    void setHandshake(int timeoutMs, std::function<std::uint8_t()> randomByte = {});

    TTrtdb_Info GMirrow_Info; // set by the module before each start
    TDevUIDLockpoll *SelfDevUIDLockpoll = nullptr; // the module's, not owned
    QStringList ClientHistory;

private:
    bool onConnect(TcpConnection &c);
    bool onExecute(TcpConnection &c);
    void onDisconnect(TcpConnection &c);
    void listenOn(const QString &ip, int port);
    void setState(const QString &text);

    std::unique_ptr<TcpServer> GSlaveIdTCPServer;
    std::mutex m_infoMutex; // GMirrow_Info while sessions copy it
    std::optional<ConnectionDef> GSQLconnect;
    ConnectionDefs *m_defs = nullptr;
    QString m_consoleDef;
    QString m_programDir;
    int m_handshakeTimeoutMs = 50000;
    std::function<std::uint8_t()> m_randomByte;
    std::atomic_int m_slaveCliCnt{0};
    // Runs while the listener does; stopped (everything queued written) once its sessions ended.
    GwStateWriter m_stateWriter;
};
