#pragma once

#include <functional>
#include <memory>
#include <thread>

#include <QObject>

class TcpClient;

// One gateway exchange of a window at a time, run on a worker thread over a connection of its
// own, so that the window stays responsive while the gateway is slow or silent. The work runs on
// the worker and returns what is to be done with its outcome; that runs on the thread that owns
// this object, after the worker has been joined. Destroying the object cancels a running
// exchange (its connection wakes at once) and joins the worker; an outcome not yet handed over
// is dropped, so it never reaches a window that is gone.
class GwExchangeWorker final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GwExchangeWorker)

public:
    // Runs on the worker with the exchange's connection; the function it returns (empty for
    // nothing) runs on the owner's thread.
    using Work = std::function<std::function<void()>(TcpClient &client)>;

    explicit GwExchangeWorker(QObject *parent = nullptr);
    ~GwExchangeWorker() override;

    // Owner's thread. False, doing nothing, while an exchange runs: from its start until its
    // outcome is handed over.
    bool start(Work work);
    bool busy() const { return m_busy; }

signals:
    // Owner's thread: true when an exchange has started, false just before its outcome runs.
    void busyChanged(bool busy);

private:
    void finish(const std::function<void()> &done);

    std::unique_ptr<TcpClient> m_client;  // the running exchange's connection, cancelled on destruction
    std::thread m_worker;
    bool m_busy = false;
};
