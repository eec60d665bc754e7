#pragma once

#include "devcomm/socketresult.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// One TCP connection on a non-blocking IPv4 socket; every wait is a poll() that also watches a
// cancel event, so another thread can wake a blocked connect/read/write at once.
//
// Threads: connect, close and the destructor belong to the owning thread. Reads and writeAll may be
// called from any thread: reads are serialised by a read lock, writes by the write lock, and
// close() waits for both, so a socket number is never used after it was freed. Usually the owner
// reads; a second thread that reads (a request and its reply from the operator's thread) holds
// lockWrites() across the whole exchange so that the two do not take each other's replies.
// cancel, shutdown, isConnected and the address getters may be called from any thread.
// Time-outs are in milliseconds; a negative time-out waits without limit (cancel still wakes it),
// 0 only takes what is there already. A read or connect time-out of 0 in the device settings
// (meaning no limit) is -1 here.
class TcpClient
{
public:
    TcpClient();
    // Takes ownership of a connected socket (an accepted connection); it is made non-blocking.
    explicit TcpClient(int fd);
    // The same; with cancelEvent false no cancel event is made and cancel() wakes waits by
    // shutting the socket down instead, which saves a descriptor per connection for servers
    // with thousands of them (connect is then refused: such a client is only the accepted end).
    TcpClient(int fd, bool cancelEvent);
    ~TcpClient();
    TcpClient(const TcpClient &) = delete;
    TcpClient &operator=(const TcpClient &) = delete;

    // Host: dotted IPv4 address or a host name resolved to IPv4. An open socket is closed first
    // (a pending cancel is kept: connect then returns Cancelled).
    SockResult connect(const QString &host, quint16 port, int timeoutMs);

    // Exactly n bytes before the deadline (ms from now), collected across as many segments as
    // needed. On failure data holds what arrived and the text says how many of n bytes came.
    SockRead readExactly(qsizetype n, int timeoutMs);
    // Whatever is available, 1..max bytes, waiting up to timeoutMs for the first byte.
    SockRead readSome(qsizetype max, int timeoutMs);
    // All bytes or an error; a broken peer gives Reset, never SIGPIPE. count tells how many went out.
    SockResult writeAll(const QByteArray &bytes, int timeoutMs);
    // The same for head followed by body, sent together without joining them into one buffer
    // first (a frame's head and a large payload shared by many connections).
    SockResult writeAll(QByteArrayView head, QByteArrayView body, int timeoutMs);

    // Without waiting: PeerClosed (or the error) when the peer has ended the connection, ok while it
    // is open; buffered input stays unread.
    SockResult checkForDisconnect();
    // Waits up to timeoutMs for the peer to end the connection, without reading: PeerClosed when
    // it did, Cancelled, or Timeout. Arriving data does not end the wait.
    SockResult waitForDisconnect(int timeoutMs);
    // Bytes that a read would get at once.
    qsizetype bytesAvailable() const;
    // Sleeps up to timeoutMs; answers true at once when cancel() has run (also during the wait).
    bool waitForCancel(int timeoutMs);
    // The pause of a connection loop: sleeps up to timeoutMs without reading, and answers false
    // at once when cancel() has run or the peer has ended the connection, a graceful close (its
    // FIN, readable with nothing to read) as well as a reset; isConnected() is then false.
    // Arriving data does not end the sleep. True when the whole time passed.
    bool pauseWhileOpen(int timeoutMs);

    // Hold this to send several writes without another thread's write in between (re-entrant);
    // also the exchange lock of a request and its reply.
    std::unique_lock<std::recursive_mutex> lockWrites() { return std::unique_lock(m_writeMutex); }

    // Wakes every blocked and later operation, which return Cancelled, until close().
    void cancel();
    // Shuts both directions down (the fd stays until close()): blocked reads see the end of stream.
    void shutdown();
    // Closes the socket and clears a cancel. A concurrent read or write is woken by a shutdown
    // first and has let go of the socket before it is freed.
    void close();

    // False when the cancel event could not be made (out of descriptors): such a client cannot
    // be woken from another thread, so connect refuses and a server drops the connection.
    bool hasCancelEvent() const { return m_cancelFd >= 0 || m_cancelBySocket; }
    bool isConnected() const { return m_connected.load(); }
    bool isCancelled() const { return m_cancelled.load(); }
    int fd() const { return m_fd.load(); }

    QString localAddress() const;
    quint16 localPort() const;
    QString peerAddress() const;
    quint16 peerPort() const;

private:
    SockRead readImpl(qsizetype n, int timeoutMs, bool exactly);
    void closeSocket(bool clearCancel);
    // One reader at a time. A gate of mutex and condition rather than a timed_mutex, whose timed
    // lock the thread sanitizer cannot follow.
    class ReadLock
    {
    public:
        explicit ReadLock(TcpClient &client)
            : m_client(client)
        {
        }
        ~ReadLock();
        bool acquire(int timeoutMs);  // false when the time-out passed first
        bool tryAcquire() { return acquire(0); }

    private:
        TcpClient &m_client;
        bool m_held = false;
    };
    friend class ReadLock;

    std::atomic_int m_fd{-1};
    int m_cancelFd = -1;  // eventfd, readable once cancel() ran
    bool m_cancelBySocket = false;  // no eventfd: cancel() shuts the socket down
    std::atomic_bool m_connected{false};
    std::atomic_bool m_cancelled{false};
    mutable std::mutex m_fdMutex;          // short holds: keeps the fd number valid for shutdown/getters
    std::recursive_mutex m_writeMutex;     // one writer at a time
    std::mutex m_readMutex;                // guards m_reading
    std::condition_variable m_readFree;
    bool m_reading = false;
    bool m_readWaited = false;  // the last read found nothing yet; only under the read lock
};
