#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include "core/db/connectiondefs.h"
#include "devcomm/basedevthread.h"
#include "gwctrl/gwctrldef.h"

class TcpClient;
class TDevUIDLockpoll;

// Called after each polled valve, on the polling thread; Sender is none. A window hands it on
// by posting to itself.
using TGWCUpEvent = std::function<void(void *Sender)>;

// The polling thread of one valve gateway: keeps a connection to the gateway, walks the module's
// valves of table GWCTRL one by one and writes what it read into their rows. Created suspended;
// the owner calls initself, SetGZConnection, StartSlaveServer, then StartService. StopService
// wakes every wait (connect, reply, pause) and joins the thread.
class TGWCtrlCli final : public TBaseThreadDevClass
{
public:
    TGWCtrlCli();
    ~TGWCtrlCli() override;

    void Execute() override;
    void initself() override;
    qint32 ConfigDevParams(void *Sender, int act, void *Withdata, int WithDatasize) override;
    bool StartService() override;
    bool StopService() override;
    void TerminatedSet() override;
    void SynDoOnCycleEvent() override {}

    int CheckConnect() const { return 0; }
    int DisCntedGetNeedActFromLinkObj() const { return 0; }
    int SetTCPIPOpt() const { return 1; }

    // The console database the thread opens its own connection to. Before the thread starts.
    void SetGZConnection(const ConnectionDef &def);
    // The module's settings; before the thread starts. 1.
    int StartSlaveServer(const TGWCtrl_Info &info);

    // Reads the module's valve stations (GWCTRL rows of parentid = Mainid) on db; their count.
    // Throws DbError. The calling thread's connection.
    int getwgwlst(QSqlDatabase db);
    // The list the thread is working from; any thread.
    std::vector<int> valveList() const;
    // The next round reads the list again (it does so every round); any thread.
    void 更新阀门列表();
    void 停止更新阀门数据() { StopQuerygw.store(1); }
    void 开始更新阀门数据() { StopQuerygw.store(0); }

    // One valve: its registers into its GWCTRL row. 1, or -2 when the gateway stopped answering
    // (nothing is written then). Throws DbError when the row cannot be written.
    static int pollvalve(int station, QSqlDatabase db, TcpClient &client, const TGWCtrl_Info &info,
                         QString *error = nullptr);

    // How the link to the gateway stands: the last connect or exchange failure (empty once the
    // gateway answers again) and when it last answered (invalid: never since the start).
    struct LinkState
    {
        QString error;
        QDateTime lastSuccess;
    };
    LinkState linkState() const;

    void setOnGWCUpEvent(TGWCUpEvent event);
    void setDevUIDLockpoll(TDevUIDLockpoll *pool) { SelfDevUIDLockpoll = pool; }
    // Rounds begun, connects tried and loops spent paused; for tests.
    int rounds() const { return m_rounds.load(); }
    int connects() const { return m_connects.load(); }
    int pausedLoops() const { return m_pausedLoops.load(); }
    // Polling threads of all modules that are inside their loop now.
    static int runningCount();

    std::atomic_int SlaveCliCnt{0};
    std::atomic_int NTOCount{0};
    std::atomic_int StopQuerygw{0};

private:
    // Sleeps up to ms; true when the thread is to end.
    bool pause(int ms);
    bool connectGateway();
    void walk(QSqlDatabase db);
    void raiseUpEvent();
    void linkFailed(const QString &error);
    void linkAnswered();

    TGWCtrl_Info GMirrow_Info;
    ConnectionDef m_dbDef;
    std::unique_ptr<TcpClient> GTCPIPClient;
    std::mutex GThlock;  // held while a round walks the list
    mutable std::mutex m_listMutex;
    std::vector<int> m_list;
    std::mutex m_eventMutex;
    TGWCUpEvent FOnGWCUpEvent;
    TDevUIDLockpoll *SelfDevUIDLockpoll = nullptr;  // the module's, not used by the thread
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseCv;
    mutable std::mutex m_linkMutex;
    LinkState m_link;
    std::atomic_int m_rounds{0};
    std::atomic_int m_connects{0};
    std::atomic_int m_pausedLoops{0};
};
