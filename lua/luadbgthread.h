#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "devcomm/tcpclient.h"
#include "lua/luaprot_global.h"
#include "lua/synluathread.h"

class QObject;
class TluaDataPoll;

// The debug link to one device: keeps a connection to luadebugport, sends a heartbeat every
// 5 s, and hands every debug text (0x79) and VM error (0x7A/0x7B) to Amsgdataw through
// DBGDatapoll (msg_havenewdbgstr / msg_luavmerror). An unreachable device is tried again every
// ReConnectSleep ms without a report; a head outside the limits drops and reopens the
// connection. The thread runs until terminated; the destructor terminates and joins, returning
// within a bound whatever it waits on.
class TVARNOL_LuadbgThread final
{
public:
    TVARNOL_LuadbgThread() = default;
    ~TVARNOL_LuadbgThread();
    TVARNOL_LuadbgThread(const TVARNOL_LuadbgThread &) = delete;
    TVARNOL_LuadbgThread &operator=(const TVARNOL_LuadbgThread &) = delete;

    QObject *Amsgdataw = nullptr;
    QStringList SynData;
    QByteArray Syndatastring;
    QByteArray Recdbgdata;          // the last payload (thread's own)
    TLuaLinkWorkInfo Avarnol_workinfo;
    TluaDataPoll *DBGDatapoll = nullptr;
    int heartbeatMs = 5000;         // heartbeat period; a seam for tests

    void start();
    void terminate();
    void waitFor();
    // While suspended the link neither reads nor sends; resume() lets it go on.
    void suspend() { m_suspended = true; }
    void resume() { m_suspended = false; }
    // Connects tried and connections made so far (reconnects count too).
    int attempts() const { return m_attempts.load(); }
    int connects() const { return m_connects.load(); }

private:
    void run();
    void readLoop();

    TcpClient AIdTCPClient;
    std::thread m_thread;
    std::atomic_bool m_stop{false};
    std::atomic_bool m_suspended{false};
    std::atomic_int m_attempts{0};
    std::atomic_int m_connects{0};
};

// One debug link of the IDE.
struct TluaVMobj {
    Tluaprogobj luaproobj;
    std::unique_ptr<TVARNOL_LuadbgThread> Thdbg;
    TLuaLinkWorkInfo workinfo;
};

// The IDE's debug links. Changed only by the window thread; the destructor closes every link.
class TluaVMobjPoll final
{
public:
    // dbgpool: the IDE's debug text pool that every link writes into.
    explicit TluaVMobjPoll(TluaDataPoll *dbgpool);
    ~TluaVMobjPoll();
    TluaVMobjPoll(const TluaVMobjPoll &) = delete;
    TluaVMobjPoll &operator=(const TluaVMobjPoll &) = delete;

    // Starts a link with a copy of the work info, posting to window; answers it.
    TluaVMobj *AddVMobjByinfo(const TLuaLinkWorkInfo &info, const Tluaprogobj &prog, QObject *window);
    // Stops every link (all are asked first, then joined) and empties the list.
    void clearvmobj();
    void VMDBGSuspend();
    int count() const;
    TluaVMobj *at(int index) const;

private:
    TluaDataPoll *m_pool;
    std::vector<std::unique_ptr<TluaVMobj>> GThdbgLST;
    mutable std::mutex m_lock;
};
