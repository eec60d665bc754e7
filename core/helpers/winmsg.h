#pragma once

#include <QEvent>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

class QObject;

// Window messages of the module framework (user message numbers).
constexpr int WM_MODMSG_SPARE = 0x0464;   // posted by nobody; the main window ignores it
constexpr int WM_MODSTATE_RT = 0x0465;    // real-time state in a state-pool slot
constexpr int WM_MODSTATE_EVENT = 0x0466; // changed event text in a state-pool slot
constexpr int WM_MODMSG_MAINFRM = 0x0467; // a module's message for the main window

// A posted window message: the system's own message number plus its two parameters.
// Windows dispatch on msg() in event().
class WindowMessageEvent final : public QEvent
{
public:
    WindowMessageEvent(int msg, qintptr wParam, qintptr lParam);
    static QEvent::Type eventType();

    int msg() const { return handedOver()->m_msg; }
    qintptr wParam() const { return handedOver()->m_wParam; }
    qintptr lParam() const { return handedOver()->m_lParam; }

private:
    // The event crosses threads through Qt's posted-event queue, whose lock the thread
    // sanitizer cannot see in an uninstrumented Qt; postWindowMessage releases the event
    // and the receiver's first read acquires it, which is the order that queue gives.
    const WindowMessageEvent *handedOver() const
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(const_cast<WindowMessageEvent *>(this));
#endif
        return this;
    }

    int m_msg;
    qintptr m_wParam;
    qintptr m_lParam;
};

// Queues the message for target's thread; any thread may call it. False when target is null.
// target must exist during the call; a message still queued when target is destroyed is
// dropped by Qt, so a window may go away with messages pending.
bool postWindowMessage(QObject *target, int msg, qintptr wParam, qintptr lParam);
