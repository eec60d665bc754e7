#pragma once

#include "devcomm/socketresult.h"

#include <atomic>
#include <mutex>

#include <QByteArray>
#include <QString>

// One received datagram. size is the datagram's real length; when it was longer than the receive
// buffer, data holds only the first bytes and truncated is set (ok() stays true).
struct UdpDatagram : SockResult {
    QByteArray data;
    QString host;      // sender, dotted IPv4
    quint16 port = 0;  // sender's port
    qsizetype size = 0;
    bool truncated = false;
};

// An IPv4 UDP socket. receive/bind/close belong to the owning thread; sendTo may be called from
// any thread; cancel from any thread wakes a blocked receive (Cancelled, sticky until close()).
class UdpSocket
{
public:
    static constexpr qsizetype MaxDatagram = 65536;

    UdpSocket();
    ~UdpSocket();
    UdpSocket(const UdpSocket &) = delete;
    UdpSocket &operator=(const UdpSocket &) = delete;

    // Address: dotted IPv4 or empty/"0.0.0.0"; port 0 picks a free port. Sets SO_REUSEADDR.
    SockResult bind(const QString &address, quint16 port, bool broadcast = false);
    SockResult setBroadcast(bool enable);
    // Opens an unbound socket on a free port when none is open yet.
    SockResult sendTo(const QByteArray &bytes, const QString &host, quint16 port);
    // Waits up to timeoutMs (negative: no limit) for one datagram of at most maxSize bytes kept.
    UdpDatagram receive(int timeoutMs, qsizetype maxSize = MaxDatagram);

    void cancel();
    void close();

    bool isOpen() const { return m_fd.load() >= 0; }
    int fd() const { return m_fd.load(); }
    QString localAddress() const;
    quint16 localPort() const;

private:
    SockResult openLocked();

    std::atomic_int m_fd{-1};
    int m_cancelFd = -1;
    std::atomic_bool m_cancelled{false};
    mutable std::mutex m_mutex;  // guards opening/closing against sendTo from another thread
};
