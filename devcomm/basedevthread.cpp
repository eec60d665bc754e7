#include "devcomm/basedevthread.h"

#include <exception>

#include <QString>

TBaseThreadDevClass::TBaseThreadDevClass() = default;

TBaseThreadDevClass::~TBaseThreadDevClass()
{
    ShutdownThread();
}

void TBaseThreadDevClass::DoTerminate() {}

void TBaseThreadDevClass::TerminatedSet() {}

void TBaseThreadDevClass::ShutdownThread()
{
    Terminate();
    WaitFor();
}

void TBaseThreadDevClass::Resume()
{
    std::lock_guard lock(m_threadMutex);
    if (m_started.load())
        return;
    m_started.store(true);
    m_thread = std::thread([this] { run(); });
    m_threadId.store(m_thread.get_id());
}

void TBaseThreadDevClass::run()
{
    // No exception leaves the thread: its text is kept for the owner.
    try {
        Execute();
    } catch (const std::exception &e) {
        m_fatal = QString::fromLocal8Bit(e.what());
    } catch (...) {
        m_fatal = QStringLiteral("unknown exception");
    }
    try {
        DoTerminate();
    } catch (...) {
    }
    m_finished.store(true);
}

void TBaseThreadDevClass::Terminate()
{
    if (m_terminated.exchange(true))
        return;
    TerminatedSet();
}

void TBaseThreadDevClass::WaitFor()
{
    // The worker never waits for itself (a StopService from inside Execute only terminates).
    if (m_threadId.load() == std::this_thread::get_id())
        return;
    std::lock_guard lock(m_threadMutex);
    if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id())
        return;
    m_thread.join();
}

QString TBaseThreadDevClass::FatalException() const
{
    return m_finished.load() ? m_fatal : QString();
}

void TBaseThreadDevClass::SetLinkIOHandle(TBaseiohandle_class *handle)
{
    FLinkIOHandle = handle;
}

void TBaseThreadDevClass::initself()
{
    EventLock = std::make_unique<std::recursive_mutex>();
    Write_SubLinkIOhandle = nullptr;
    Read_SubLinkIOhandle = nullptr;
    FEnTCPIP.store(false);
    FEnHaveDataEvent.store(false);
    FOnGetDataEvent = nullptr;
    SetLinkIOHandle(nullptr);
    FOnOutputDataEvent = nullptr;
    FOnCtrlEvent = nullptr;
}

qint32 TBaseThreadDevClass::ConfigDevParams(void *, int, void *, int)
{
    return DEVPARAM_NOTHANDLED;
}

bool TBaseThreadDevClass::StartService()
{
    return false;
}

bool TBaseThreadDevClass::StopService()
{
    return true;
}

void TBaseThreadDevClass::SynDoOnCycleEvent() {}

void TBaseThreadDevClass::DoPostMsgToMainFrm(quint32 value)
{
    if (FPostMsgToMainFrmEvent)
        FPostMsgToMainFrmEvent(this, int(value), &value, 4);
}
