#pragma once

#include "devcomm/basedevthread.h"

#include <memory>
#include <mutex>

#include <QString>

class TcpClient;

// The work record of a TCP client worker: where it connects and its last state.
struct TTCPIPClient_WorkInfo
{
    QString Rhost;
    qint32 RhostPort = 0;
    QString WorkStateStr;
    qint32 WorkStateCode = 0;
};
// The size that tags a TTCPIPClient_WorkInfo in a state callback.
constexpr int SIZE_TCPIPCLIENT_WORKINFO = 83;

// Base of a worker that talks to one device over a TCP client connection.
class TBaseTCPIPClientDevClass : public TBaseThreadDevClass
{
public:
    TBaseTCPIPClientDevClass();
    ~TBaseTCPIPClientDevClass() override;

    void initself() override;
    qint32 ConfigDevParams(void *Sender, int act, void *Withdata, int WithDatasize) override;
    // Starts the thread; true.
    bool StartService() override;
    // Terminates the thread, waits for it (a blocked connect or read is woken), then frees
    // tcpipseq_Lock; true. Called from the worker itself it only terminates.
    bool StopService() override;
    // Wakes a connect or read that the worker is blocked in.
    void TerminatedSet() override;

    virtual bool GetTCPIPConneted();
    virtual void CliUpdateState();
    virtual void ProcessConnected();
    virtual void DoIOHandleCfgChangedEvent();
    virtual int CheckConnect();
    virtual bool SetTCPIPOpt();
    virtual bool DoConnect(bool reconnect);
    virtual bool DoDisConnect();
    virtual int DisCntedGetNeedActFromLinkObj();

    // State text of language key "msg_cli_<code>"; a text that differs from the last one is
    // stored and, with FEnCycleEvent on, handed to FOnRTUpdateState with a copy of the record.
    void DoTCIPRTEvent(int code);
    // A copy of the work record; any thread.
    TTCPIPClient_WorkInfo workInfo() const;
    // Sets where to connect; before the thread starts.
    void setRemote(const QString &host, qint32 port);

    void *Parent = nullptr;
    TcpClient *GWinAPITCPIPClient = nullptr;          // not owned
    std::unique_ptr<TcpClient> GIDTCPIPClient;        // the worker's connection
    std::atomic_bool FTCPIPConneted{false};
    std::unique_ptr<std::mutex> tcpipseq_Lock;        // for subclasses to order connection steps

protected:
    mutable std::mutex m_workMutex;
    TTCPIPClient_WorkInfo GTCPIPClient_WorkInfo;      // guarded by m_workMutex
};
