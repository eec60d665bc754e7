#include "lua/luadbgthread.h"

#include <chrono>

#include "core/helpers/ansicodec.h"
#include "core/helpers/portrange.h"
#include "devcomm/sockopts.h"
#include "lua/luadatapoll.h"

namespace {

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

TVARNOL_LuadbgThread::~TVARNOL_LuadbgThread()
{
    terminate();
    waitFor();
}

void TVARNOL_LuadbgThread::start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

void TVARNOL_LuadbgThread::terminate()
{
    m_stop = true;
    AIdTCPClient.cancel();
}

void TVARNOL_LuadbgThread::waitFor()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TVARNOL_LuadbgThread::run()
{
    TLuaLinkWorkInfo &info = Avarnol_workinfo;
    info.ReConnectSleep = 1000;
    info.ConnectTimeout = 2000;
    while (!m_stop) {
        try {
            // close() clears a pending cancel, so the stop flag is looked at after it.
            AIdTCPClient.close();
            if (m_stop)
                break;
            // A debug port that is no port (0, or past 65535 in an old row) is no link, not
            // a link to the number cut to 16 bits.
            const std::optional<quint16> port = portOf(qint64(info.luadebugport));
            if (!port || info.Rhost.isEmpty() || m_suspended) {
                AIdTCPClient.waitForCancel(info.ReConnectSleep);
                continue;
            }
            ++m_attempts;
            const SockResult c = AIdTCPClient.connect(info.Rhost, *port, info.ConnectTimeout);
            if (!c.ok()) {
                AIdTCPClient.waitForCancel(info.ReConnectSleep);
                continue;
            }
            ++m_connects;
            setsockkeepalive(AIdTCPClient.fd(), false, 0, 0);
            readLoop();
            AIdTCPClient.waitForCancel(1);
        } catch (...) {
            AIdTCPClient.waitForCancel(1);
        }
    }
    AIdTCPClient.close();
}

void TVARNOL_LuadbgThread::readLoop()
{
    TLuaFrameReader reader;
    qint64 lastBeat = nowMs();
    while (!m_stop) {
        if (m_suspended) {
            if (AIdTCPClient.waitForCancel(100))
                return;
            continue;
        }
        const qint64 now = nowMs();
        if (now - lastBeat >= heartbeatMs) {
            TLuaProtHead head;
            newcmd02head(head);
            buildluaprot(head, {}, Syndatastring);
            if (!AIdTCPClient.writeAll(Syndatastring, 2000).ok())
                return;
            lastBeat = now;
            continue;
        }
        const int wait = int(qMax<qint64>(1, lastBeat + heartbeatMs - now));
        const SockRead r = AIdTCPClient.readSome(16384, wait);
        if (r.error == SockError::Timeout)
            continue;
        if (!r.ok() || !reader.feed(r.data))
            return;  // dropped, stopped, or a head outside the limits: reconnect
        TLuaFrameReader::Frame f;
        while (reader.next(f)) {
            Recdbgdata = f.payload;
            TLuaProtAll frame;
            frame.Prothead = f.head;
            frame.rawdata = AnsiCodec::decode(Recdbgdata);
            frame.ALuaAllopt.Handle = Amsgdataw;
            if (DBGDatapoll)
                proccmdframe(frame, *DBGDatapoll);
        }
        if (reader.isBad())
            return;
    }
}

TluaVMobjPoll::TluaVMobjPoll(TluaDataPoll *dbgpool)
    : m_pool(dbgpool)
{
}

TluaVMobjPoll::~TluaVMobjPoll() { clearvmobj(); }

TluaVMobj *TluaVMobjPoll::AddVMobjByinfo(const TLuaLinkWorkInfo &info, const Tluaprogobj &prog, QObject *window)
{
    Q_UNUSED(prog);  // the link carries an empty program object of its own
    auto obj = std::make_unique<TluaVMobj>();
    obj->workinfo = info;
    obj->Thdbg = std::make_unique<TVARNOL_LuadbgThread>();
    obj->Thdbg->Avarnol_workinfo = info;
    obj->Thdbg->Amsgdataw = window;
    obj->Thdbg->DBGDatapoll = m_pool;
    obj->Thdbg->start();
    std::lock_guard lock(m_lock);
    GThdbgLST.push_back(std::move(obj));
    return GThdbgLST.back().get();
}

void TluaVMobjPoll::clearvmobj()
{
    std::vector<std::unique_ptr<TluaVMobj>> old;
    {
        std::lock_guard lock(m_lock);
        old.swap(GThdbgLST);
    }
    for (auto &obj : old)
        obj->Thdbg->terminate();
    for (auto &obj : old)
        obj->Thdbg->waitFor();
}

void TluaVMobjPoll::VMDBGSuspend()
{
    std::lock_guard lock(m_lock);
    for (auto &obj : GThdbgLST)
        obj->Thdbg->suspend();
}

int TluaVMobjPoll::count() const
{
    std::lock_guard lock(m_lock);
    return int(GThdbgLST.size());
}

TluaVMobj *TluaVMobjPoll::at(int index) const
{
    std::lock_guard lock(m_lock);
    return index >= 0 && index < int(GThdbgLST.size()) ? GThdbgLST[size_t(index)].get() : nullptr;
}
