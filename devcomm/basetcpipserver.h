#pragma once

#include "devcomm/basedevthread.h"

#include <mutex>

#include <QString>

class TcpConnection;

// The work record of a TCP server worker: where it listens, whether it runs, its last state.
struct TTCPIPServer_WorkInfo
{
    QString ServerListIP;
    qint32 ServerListPort = 0;
    qint32 ServerRunning = 0;
    QString WorkStateStr;
    qint32 WorkStateCode = 0;
};
// The size that tags a TTCPIPServer_WorkInfo in a state callback.
constexpr int SIZE_TCPIPSERVER_WORKINFO = 84;

// Base of a worker that serves device connections on a listening socket.
class TBaseTCPIPServerDevClass : public TBaseThreadDevClass
{
public:
    TBaseTCPIPServerDevClass() = default;
    ~TBaseTCPIPServerDevClass() override;

    void initself() override;
    qint32 ConfigDevParams(void *Sender, int act, void *Withdata, int WithDatasize) override;
    // Starts the thread; true.
    bool StartService() override;
    // Terminates the thread and waits for it; true. Called from the worker it only terminates.
    bool StopService() override;

    virtual void SrvUpdateState();
    // Called for a new connection, on that connection's thread.
    virtual void ProcessConnected(TcpConnection &AThread);
    bool GetTCPIPConneted() const { return false; }

    // State text of language key "msg_svr_<code>"; for 2604 and 2605 the text is a format whose
    // one argument is message. A changed text is stored and, with FEnCycleEvent on, handed to
    // FOnRTUpdateState with a copy of the record.
    void DoServerTCIPRTEvent(int code, const QString &message = QString());
    // A copy of the work record; any thread.
    TTCPIPServer_WorkInfo workInfo() const;

    void *Parent = nullptr;
    std::atomic<qint32> NTOCount{0};  // net to object
    std::atomic<qint32> OTNCount{0};  // object to net

protected:
    mutable std::mutex m_workMutex;
    TTCPIPServer_WorkInfo GTCPIPServer_WorkInfo;  // guarded by m_workMutex
};

// A state format with its one text argument: the first "%s" takes the argument, "%%" is a
// percent sign; a format without "%s" stays as it is.
QString formatStateText(const QString &format, const QString &argument);
