#pragma once

#include <QList>
#include <QObject>

#include "core/helpers/winmsg.h"
#include "lua/luadatapoll.h"

// Stands in for a window: keeps every posted window message, and the pool text of its slot
// when a pool is given (read the way a window's handler reads it).
class MessageSink : public QObject
{
public:
    struct Msg {
        int msg;
        qintptr wParam;
        qintptr lParam;
        QString text;
    };
    explicit MessageSink(TluaDataPoll *pool = nullptr)
        : m_pool(pool)
    {
    }
    QList<Msg> got;

    QList<int> lparamsOf(int msg) const
    {
        QList<int> out;
        for (const Msg &m : got) {
            if (m.msg == msg)
                out.append(int(m.lParam));
        }
        return out;
    }
    int count(int msg) const { return int(lparamsOf(msg).size()); }
    QStringList textsOf(int msg) const
    {
        QStringList out;
        for (const Msg &m : got) {
            if (m.msg == msg)
                out.append(m.text);
        }
        return out;
    }

    bool event(QEvent *e) override
    {
        if (e->type() != WindowMessageEvent::eventType())
            return QObject::event(e);
        auto *m = static_cast<WindowMessageEvent *>(e);
        Msg msg{m->msg(), m->wParam(), m->lParam(), {}};
        const bool noText = (m->msg() == msg_plcnetmsg && m->lParam() == step_allvmdone)
                            || m->msg() == msg_synfina || m->msg() == msg_luaack
                            || m->msg() == msg_luasynthend;
        if (m_pool && !noText)
            m_pool->GetValstring(int(m->wParam()), msg.text);
        got.append(msg);
        return true;
    }

private:
    TluaDataPoll *m_pool;
};
