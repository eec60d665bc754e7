#pragma once

#include "devcomm/socketresult.h"
#include "devcomm/stackthread.h"
#include "devcomm/tcpclient.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QString>

class TcpServer;

// One accepted connection, served by its own thread.
class TcpConnection
{
public:
    TcpConnection(int fd, quint64 id, quint16 listenPort = 0, bool cancelEvent = true);
    TcpConnection(const TcpConnection &) = delete;
    TcpConnection &operator=(const TcpConnection &) = delete;

    // The connection's thread (the callbacks) reads; any thread may write. Another thread that
    // exchanges a request and its reply holds client().lockWrites() for the whole exchange.
    TcpClient &client() { return m_client; }
    quint64 id() const { return m_id; }
    // The server port that accepted it (one server may listen on several).
    quint16 listenPort() const { return m_listenPort; }

    // A slot for the session object that the callbacks keep with the connection.
    void setData(std::shared_ptr<void> data);
    template<class T>
    std::shared_ptr<T> data() const
    {
        return std::static_pointer_cast<T>(rawData());
    }
    std::shared_ptr<void> rawData() const;

    // Any thread: ends the connection; its thread wakes, runs the disconnect callback and ends.
    void disconnect();
    // For the connection's thread: sleeps up to ms; false at once when the connection is ended
    // (disconnect(), the server's stop, or the peer's close or reset), so a callback's pause
    // never holds up a stop and a peer that went away is let go at once.
    bool pause(int ms);
    // Why a callback ended the connection by throwing; empty otherwise.
    QString errorText() const;

private:
    friend class TcpServer;

    void setErrorText(const QString &text);

    TcpClient m_client;
    const quint64 m_id;
    const quint16 m_listenPort;
    mutable std::mutex m_mutex;
    std::shared_ptr<void> m_data;
    QString m_errorText;
    bool m_finished = false;  // guarded by the server's mutex
};

// A listener with one std::thread per connection. Per connection, in its thread: onConnect once,
// then onExecute again and again while the connection is open and the server runs (false or a
// closed peer ends it), then onDisconnect once, for every connection whose onConnect was called
// (also when it refused or threw: check the data slot for a session), then the socket is closed.
// Without onExecute the thread only waits for the peer's close, disconnect() or stop().
// An exception thrown by a callback ends that connection (its text goes to errorText()).
// A connection is in the list from its accept until after its onDisconnect.
// Threads that end by themselves are joined by the accept thread.
class TcpServer
{
public:
    using ConnectHandler = std::function<bool(TcpConnection &)>;  // false refuses the connection
    using ExecuteHandler = std::function<bool(TcpConnection &)>;
    using DisconnectHandler = std::function<void(TcpConnection &)>;

    TcpServer();
    ~TcpServer();  // stop(), then joins whatever is left
    TcpServer(const TcpServer &) = delete;
    TcpServer &operator=(const TcpServer &) = delete;

    // Set before listen().
    void setOnConnect(ConnectHandler handler) { m_onConnect = std::move(handler); }
    void setOnExecute(ExecuteHandler handler) { m_onExecute = std::move(handler); }
    void setOnDisconnect(DisconnectHandler handler) { m_onDisconnect = std::move(handler); }
    // 0: no limit. A connection beyond the limit is accepted and closed at once.
    void setMaxConnections(int max) { m_maxConnections = max; }
    // Stack size of each connection thread; 0 (the default) keeps the system's. Servers with
    // thousands of connections set a small one.
    void setThreadStackSize(size_t bytes) { m_threadStackSize = bytes; }
    // One descriptor per connection instead of two: connections are woken by shutting their
    // socket down rather than through a cancel event of their own (TcpClient(fd, false)).
    void setOneDescriptorPerConnection(bool on) { m_oneDescriptor = on; }

    // Address: dotted IPv4 or empty/"0.0.0.0" for every interface; port 0 picks a free port.
    SockResult listen(const QString &address, quint16 port, int backlog = 4096);
    // One listener on several ports of one address; all are bound or none.
    SockResult listen(const QString &address, const std::vector<quint16> &ports, int backlog = 4096);
    bool isListening() const { return m_listening.load(); }
    quint16 serverPort() const { return m_port.load(); }  // the first bound port
    std::vector<quint16> serverPorts() const;

    // Stops accepting, ends every connection and joins every thread within waitMs.
    // Answers true when all were joined; those left are joined by a later stop() or the destructor.
    // Not to be called from a connection's own callbacks.
    bool stop(int waitMs);

    // Snapshot of the open connections, in the order they were accepted.
    std::vector<std::shared_ptr<TcpConnection>> connections() const;
    int connectionCount() const;

    // The connection list held for a whole exchange: while it lives no connection joins or leaves
    // the list (a leaving connection waits after its onDisconnect, a new one before its onConnect).
    // While holding it, the same thread must not call connections(), connectionCount() or stop().
    class LockedConnections
    {
    public:
        const std::vector<std::shared_ptr<TcpConnection>> &list() const { return m_list; }

    private:
        friend class TcpServer;
        explicit LockedConnections(std::unique_lock<std::mutex> lock)
            : m_lock(std::move(lock))
        {
        }
        std::unique_lock<std::mutex> m_lock;
        std::vector<std::shared_ptr<TcpConnection>> m_list;
    };
    LockedConnections lockConnections() const;

private:
    struct Worker {
        std::shared_ptr<TcpConnection> connection;
        StackThread thread;
    };

    void acceptLoop();
    void acceptFrom(int fd, quint16 port);
    void serve(const std::shared_ptr<TcpConnection> &connection);
    void reapFinished();
    void wake();
    void closeListeners();
    std::vector<std::shared_ptr<TcpConnection>> openConnectionsLocked() const;

    ConnectHandler m_onConnect;
    ExecuteHandler m_onExecute;
    DisconnectHandler m_onDisconnect;
    int m_maxConnections = 0;
    size_t m_threadStackSize = 0;
    bool m_oneDescriptor = false;

    struct Listener {
        int fd = -1;
        quint16 port = 0;
    };
    std::vector<Listener> m_listeners;  // owned by the thread that calls listen/stop
    int m_wakeFd = -1;  // eventfd: stop requested or a connection thread finished
    std::atomic_bool m_listening{false};
    std::atomic_bool m_running{false};
    std::atomic<quint16> m_port{0};
    std::thread m_acceptThread;
    quint64 m_nextId = 1;

    mutable std::mutex m_mutex;
    std::condition_variable m_finishedCv;
    std::list<Worker> m_workers;  // every thread not yet joined
    std::vector<quint16> m_ports;
};
