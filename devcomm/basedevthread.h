#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class TBaseThreadDevClass;
class TBaseiohandle_class;

using TDataIOBytes = QByteArray;

// State callbacks: (sender, state code, the work record, its size). The size tags the record.
using TOnUpdateStateEvent = std::function<void(TBaseThreadDevClass *sender, int code, const void *data, int size)>;
using TOnHaveDataEvent = std::function<void(TBaseThreadDevClass *sender, const TDataIOBytes &data, int size)>;
using TIOHandleCfgChangedEvent = std::function<void(void *sender, int act, void *data, int size)>;
using TOnDataIOEvent = std::function<int(TBaseThreadDevClass *sender, TDataIOBytes &data, int size)>;
using TPostMsgToMainFrmEvent = std::function<void(TBaseThreadDevClass *sender, int act, void *data, int size)>;

// The worker thread of a device connection. It is created suspended: the owner calls initself,
// configures it through ConfigDevParams, starts it with StartService and ends it with StopService.
//
// Callbacks run on the worker thread; their receivers hand anything for a window on by posting
// messages. Events are set before the thread starts and not changed while it runs.
// A subclass whose Execute uses its own members calls ShutdownThread() in its destructor: the
// base destructor joins too, but by then the subclass part is gone.
class TBaseThreadDevClass
{
public:
    TBaseThreadDevClass();
    virtual ~TBaseThreadDevClass();
    TBaseThreadDevClass(const TBaseThreadDevClass &) = delete;
    TBaseThreadDevClass &operator=(const TBaseThreadDevClass &) = delete;

    // The thread class's own operations.
    // Runs on the worker thread after Execute returned (or threw).
    virtual void DoTerminate();
    // Runs on the caller's thread right after Terminate raised the flag; a subclass wakes
    // its blocking waits here.
    virtual void TerminatedSet();
    virtual void Execute() = 0;
    // Terminate, then wait for the thread. Safe to call more than once and from any thread but
    // the worker itself (there it only terminates).
    virtual void ShutdownThread();

    // Starts the suspended thread; later calls do nothing.
    void Resume();
    void Terminate();
    bool Terminated() const { return m_terminated.load(); }
    // Joins the thread; does nothing on the worker itself or when it never started.
    void WaitFor();
    bool Started() const { return m_started.load(); }
    bool Finished() const { return m_finished.load(); }
    // The text of an exception that ended Execute; empty otherwise. Read after the thread ended.
    QString FatalException() const;

    virtual void SetLinkIOHandle(TBaseiohandle_class *handle);
    virtual void initself();
    virtual qint32 ConfigDevParams(void *Sender, int act, void *Withdata, int WithDatasize);
    virtual bool StartService();
    virtual bool StopService();
    virtual void SynDoOnCycleEvent();

    void DoEventLock() {}
    void DoUnEventLock() {}

    // Hands a 32-bit value to the main window's callback as (self, value, &value, 4).
    void DoPostMsgToMainFrm(quint32 value);

    TOnUpdateStateEvent FOnRTUpdateState;
    TOnUpdateStateEvent FOnCycleEvent;
    std::atomic_bool FEnCycleEvent{false};
    std::atomic_bool FEnTCPIP{false};
    TOnHaveDataEvent FOnHaveDataEvent;
    std::atomic_bool FEnHaveDataEvent{false};
    TIOHandleCfgChangedEvent FOnHandleCfgChangedEvent;
    TOnDataIOEvent FOnGetDataEvent;
    TOnDataIOEvent FOnOutputDataEvent;
    TOnDataIOEvent FOnCtrlEvent;
    TPostMsgToMainFrmEvent FPostMsgToMainFrmEvent;
    std::unique_ptr<std::recursive_mutex> EventLock;
    TBaseiohandle_class *Write_SubLinkIOhandle = nullptr;  // not owned
    TBaseiohandle_class *Read_SubLinkIOhandle = nullptr;   // not owned
    TBaseiohandle_class *FLinkIOHandle = nullptr;          // not owned

private:
    void run();

    std::thread m_thread;
    std::mutex m_threadMutex;  // start and join
    std::atomic<std::thread::id> m_threadId{};
    std::atomic_bool m_started{false};
    std::atomic_bool m_terminated{false};
    std::atomic_bool m_finished{false};
    QString m_fatal;
};

// Answer of the base ConfigDevParams for every act.
constexpr qint32 DEVPARAM_NOTHANDLED = -1;
