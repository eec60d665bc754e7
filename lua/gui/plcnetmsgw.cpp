#include "lua/gui/plcnetmsgw.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/helpers/winmsg.h"
#include "core/types/typedefvclc.h"
#include "lua/luadatapoll.h"

Tplcnetmsgw::Tplcnetmsgw(TluaDataPoll *pool, QWidget *parent) : QDialog(parent), m_pool(pool)
{
    setWindowTitle(QStringLiteral("管理编程目标设备"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    BitBtn1 = new QPushButton(QStringLiteral("关闭"), this);
    BitBtn1->setEnabled(false);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Memo1);
    layout->addWidget(BitBtn1, 0, Qt::AlignRight);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    resize(560, 360);
}

int Tplcnetmsgw::ConfigFrmObject(int act, void *data, int size)
{
    if (act == MACT_SETDBSERVICE) {
        if (size != SIZE_OBJREF)
            return MRES_NOTHANDLED;
        m_service = data;
    }
    return MRES_DONE;
}

void Tplcnetmsgw::setUploadRunning(bool running)
{
    m_uploadRunning = running;
    BitBtn1->setEnabled(!running);
}

void Tplcnetmsgw::closeEvent(QCloseEvent *e)
{
    // Threads that still post here need the window: it goes away only once Close is enabled.
    if (!BitBtn1->isEnabled()) {
        e->ignore();
        hide();
        return;
    }
    QDialog::closeEvent(e);
}

void Tplcnetmsgw::reject()
{
    if (!BitBtn1->isEnabled()) {
        hide();
        return;
    }
    QDialog::reject();
}

QStringList Tplcnetmsgw::lines() const
{
    QStringList l = Memo1->toPlainText().split(u'\n');
    if (l.size() == 1 && l.first().isEmpty())
        l.clear();
    return l;
}

bool Tplcnetmsgw::event(QEvent *e)
{
    if (e->type() == WindowMessageEvent::eventType()) {
        auto *m = static_cast<WindowMessageEvent *>(e);
        if (m->msg() == msg_plcnetmsg)
            OnPLCNETMSG(m->wParam(), m->lParam());
        return true;
    }
    return QDialog::event(e);
}

void Tplcnetmsgw::OnPLCNETMSG(qintptr wParam, qintptr lParam)
{
    if (lParam == step_allvmdone) {
        // One device done; with counted threads the IDE says when all are.
        if (!m_uploadRunning)
            BitBtn1->setEnabled(true);
        return;
    }
    QString text;
    if (!m_pool || m_pool->GetValstring(int(wParam), text) < 0)
        return;
    // Newest step on top.
    QTextCursor c(Memo1->document());
    c.movePosition(QTextCursor::Start);
    c.insertText(Memo1->document()->isEmpty() ? text : text + u'\n');
}
