#pragma once

#include "devcomm/musterdefc.h"
#include "devcomm/socketresult.h"
#include "devcomm/udpsocket.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <QList>
#include <QStringList>

class QObject;

// The discovery socket: sends searches and configuration commands and collects announcements.
// One listener thread receives every datagram and runs the receive filter and the duplicate
// rule; the window learns of a new device by the posted window message WM_MUSTER_ADDDEV
// (word parameter: the device's index) and reads the devices through devices().
//
// Threads: start, stop and the destructor belong to the owning thread; search, sendConfig and
// the getters may be called from any thread.
class MusterEngine final
{
public:
    struct Config
    {
        QString listenAddress;                        // empty: every interface
        quint16 listenPort = cfg_musterport_def;      // 0 picks a free port
        quint16 destPort = cfg_musterport_def;
        // Where a search and a configuration command go; empty functions use the local
        // addresses of the machine and the broadcast rule.
        std::function<QStringList()> searchTargets;
        std::function<QStringList()> configTargets;
    };

    MusterEngine();
    explicit MusterEngine(Config config);
    ~MusterEngine();
    MusterEngine(const MusterEngine &) = delete;
    MusterEngine &operator=(const MusterEngine &) = delete;

    // Where WM_MUSTER_ADDDEV goes; null: nowhere. The target must outlive the listener thread
    // (stop() before the target goes) or be cleared first.
    void setNotifyTarget(QObject *target);

    // Binds the socket and starts the listener thread. Failure leaves the engine stopped.
    SockResult start();
    // Wakes and joins the listener thread and closes the socket.
    void stop();
    bool isRunning() const { return m_running.load(); }
    quint16 localPort() const { return m_socket.localPort(); }

    // Clears the device list, then sends the all-zero request to every search target.
    // Answers how many datagrams went out; failed sends are listed in *errors.
    int search(QStringList *errors = nullptr);
    // Sends the configuration command for the device with that MAC; false when an address text
    // does not convert (nothing is sent). *sent tells how many datagrams went out.
    bool sendConfig(const QByteArray &mac, const TMusterConfigEdits &edits, int *sent = nullptr,
                    QStringList *errors = nullptr);

    // The accepted devices in the order they first answered, one per MAC.
    QList<TMusterCmdInfo> devices() const;
    int deviceCount() const;
    void clearDevices();

private:
    void receiveLoop();
    int sendToAll(const QByteArray &bytes, const QStringList &targets, QStringList *errors);

    Config m_config;
    UdpSocket m_socket;
    QString m_bindingIp;  // what the receive filter compares senders with
    std::thread m_thread;
    std::atomic_bool m_running{false};
    std::atomic_bool m_stop{false};

    mutable std::mutex m_mutex;
    QList<TMusterCmdInfo> m_devices;
    QObject *m_notify = nullptr;  // guarded by m_mutex
};
