#include "gwctrl/gui/gwexchangeworker.h"

#include "devcomm/tcpclient.h"

GwExchangeWorker::GwExchangeWorker(QObject *parent)
    : QObject(parent)
{
}

GwExchangeWorker::~GwExchangeWorker()
{
    if (m_client)
        m_client->cancel();
    if (m_worker.joinable())
        m_worker.join();
}

bool GwExchangeWorker::start(Work work)
{
    if (m_busy)
        return false;
    // A fresh connection each time: a cancel stays on a connection until it is closed.
    m_client = std::make_unique<TcpClient>();
    m_worker = std::thread([this, client = m_client.get(), work = std::move(work)] {
        std::function<void()> done = work(*client);
        // Posted to this object, so the outcome is dropped with it when the owner is gone first.
        QMetaObject::invokeMethod(this, [this, done = std::move(done)] { finish(done); }, Qt::QueuedConnection);
    });
    m_busy = true;
    emit busyChanged(true);
    return true;
}

void GwExchangeWorker::finish(const std::function<void()> &done)
{
    m_worker.join();
    m_client.reset();
    m_busy = false;
    emit busyChanged(false);
    if (done)
        done();
}
