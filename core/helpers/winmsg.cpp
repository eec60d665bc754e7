#include "core/helpers/winmsg.h"

#include <QCoreApplication>

WindowMessageEvent::WindowMessageEvent(int msg, qintptr wParam, qintptr lParam)
    : QEvent(eventType())
    , m_msg(msg)
    , m_wParam(wParam)
    , m_lParam(lParam)
{
}

QEvent::Type WindowMessageEvent::eventType()
{
    // Registered once, thread-safely (static initialisation), on first use.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool postWindowMessage(QObject *target, int msg, qintptr wParam, qintptr lParam)
{
    if (!target)
        return false;
    auto *event = new WindowMessageEvent(msg, wParam, lParam);
#if defined(__SANITIZE_THREAD__)
    __tsan_release(event);
#endif
    QCoreApplication::postEvent(target, event);
    return true;
}
