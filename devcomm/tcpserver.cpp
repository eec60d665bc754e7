/*
 * Accepts TCP connections on one or several ports and serves each one in a thread of its own.
 * listen binds the sockets and starts acceptLoop, which passes every new descriptor to acceptFrom;
 * that registers a worker whose thread runs the callbacks in serve. A thread that ends marks its
 * connection finished and signals the wake event, so the accept thread can join it in
 * reapFinished. stop ends the accept thread first, then the listeners, then the connections. The
 * worker list, the finished flags and the port list share the server's mutex, which is released
 * while callbacks run and while threads are joined.
 */
#include "devcomm/tcpserver.h"

#include "devcomm/sockutil.h"

#include <cerrno>
#include <algorithm>
#include <exception>
#include <utility>
#include <system_error>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace sockutil;

namespace {

// Out of descriptors: accepting again at once would only spin; wait a little for some to free.
constexpr int AcceptRetryMs = 100;

// Rethrowing is the way to get at the type behind an exception_ptr; anything not derived from
// std::exception gets a fixed text.
QString exceptionText(std::exception_ptr ex)
{
    try {
        std::rethrow_exception(ex);
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

} // namespace

TcpConnection::TcpConnection(int fd, quint64 id, quint16 listenPort, bool cancelEvent)
    : m_client(fd, cancelEvent)
    , m_id(id)
    , m_listenPort(listenPort)
{
}

void TcpConnection::setData(std::shared_ptr<void> data)
{
    std::lock_guard lock(m_mutex);
    // The previous session object may be destroyed right here with the mutex held, so its
    // destructor must not use this connection's data or error text.
    m_data = std::move(data);
}

std::shared_ptr<void> TcpConnection::rawData() const
{
    std::lock_guard lock(m_mutex);
    return m_data;
}

void TcpConnection::disconnect()
{
    // The cancel wakes whatever the connection's thread waits in; the shutdown tells the peer now.
    m_client.cancel();
    m_client.shutdown();
}

bool TcpConnection::pause(int ms)
{
    return m_client.pauseWhileOpen(ms);
}

QString TcpConnection::errorText() const
{
    std::lock_guard lock(m_mutex);
    return m_errorText;
}

void TcpConnection::setErrorText(const QString &text)
{
    std::lock_guard lock(m_mutex);
    m_errorText = text;
}

TcpServer::TcpServer()
    : m_wakeFd(makeEventFd())
{
}

TcpServer::~TcpServer()
{
    stop(-1);
    reapFinished();
    // A connection thread signals this descriptor as its last step, so it may be closed only after
    // the threads are joined.
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    forgetMutex(&m_mutex);
}

SockResult TcpServer::listen(const QString &address, quint16 port, int backlog)
{
    return listen(address, std::vector<quint16>{port}, backlog);
}

SockResult TcpServer::listen(const QString &address, const std::vector<quint16> &ports, int backlog)
{
    // Assigning to a std::thread that is still joinable would terminate the process, so the thread
    // is checked as well as the flag.
    if (m_listening.load() || m_acceptThread.joinable())
        return SockResult::failure(SockError::InvalidArgument, QStringLiteral("listen: the server is already listening"));
    if (ports.empty())
        return SockResult::failure(SockError::InvalidArgument, QStringLiteral("listen: no port given"));
    // The accept thread polls without a timeout; without the wake event, stop could not get it to
    // return.
    if (m_wakeFd < 0)
        return SockResult::failure(SockError::System, QStringLiteral("listen: no wake event (out of file descriptors)"));
    const QString host = address.trimmed().isEmpty() ? QStringLiteral("0.0.0.0") : address.trimmed();
    sockaddr_in addr{};
    if (SockResult r = resolveIPv4(host == QLatin1String("0.0.0.0") ? QString() : host, 0, addr, true); !r)
        return r;

    // Threads left over from a stop that timed out are joined if they have ended since, and an old
    // wake signal is cleared before the new accept thread starts.
    reapFinished();
    drainEventFd(m_wakeFd);
    std::vector<quint16> bound;
    for (quint16 port : ports) {
        const QString where = QStringLiteral("listen on %1").arg(endpointText(host, port));
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            closeListeners();
            return systemFailure(where, errno);
        }
        // Registered before anything else can fail, so closeListeners also closes this socket and
        // a failure on the third port releases the first two.
        m_listeners.push_back({fd, 0});
        // Lets a restarted server take its port back while old connections linger in TIME_WAIT;
        // a port another program listens on still fails.
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        addr.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0
            || ::listen(fd, backlog > 0 ? backlog : SOMAXCONN) != 0) {
            // Closing the listeners may overwrite errno, so it is saved first.
            const int err = errno;
            closeListeners();
            return systemFailure(where, err);
        }
        sockaddr_in local{};
        socklen_t len = sizeof local;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len);
        // The bound port is read back because port 0 lets the system choose: for ports {5000, 0}
        // the list holds 5000 and the chosen number, and serverPort() answers 5000.
        m_listeners.back().port = ntohs(local.sin_port);
        bound.push_back(m_listeners.back().port);
    }

    {
        std::lock_guard lock(m_mutex);
        m_ports = bound;
    }
    m_port.store(bound.front());
    // Must be set before the thread starts, or acceptLoop could see false and return at once.
    m_running.store(true);
    try {
        m_acceptThread = std::thread([this] { acceptLoop(); });
    } catch (const std::system_error &e) {
        m_running.store(false);
        closeListeners();
        return SockResult::failure(SockError::System, QStringLiteral("listen: cannot start the accept thread: %1")
                                                          .arg(QString::fromLocal8Bit(e.what())));
    }
    m_listening.store(true);
    return {};
}

// Runs only while no accept thread exists: in listen before one has started, in stop after it was
// joined. Otherwise the thread could poll a descriptor number that is already closed or reused.
void TcpServer::closeListeners()
{
    for (const Listener &l : m_listeners)
        ::close(l.fd);
    m_listeners.clear();
    m_port.store(0);
    std::lock_guard lock(m_mutex);
    m_ports.clear();
}

std::vector<quint16> TcpServer::serverPorts() const
{
    std::lock_guard lock(m_mutex);
    return m_ports;
}

void TcpServer::wake()
{
    signalEventFd(m_wakeFd);
}

void TcpServer::acceptLoop()
{
    // Entry i belongs to m_listeners[i] and the wake event comes last; the loop below relies on
    // this order.
    std::vector<pollfd> fds;
    for (const Listener &l : m_listeners)
        fds.push_back({l.fd, POLLIN, 0});
    fds.push_back({m_wakeFd, POLLIN, 0});
    bool backOff = false;

    while (m_running.load()) {
        if (backOff) {
            // The pending connection stays readable, so only the wake event is watched meanwhile.
            pollfd wakeOnly{m_wakeFd, POLLIN, 0};
            ::poll(&wakeOnly, 1, AcceptRetryMs);
            // The wake event was not drained in this pause, so the next poll reports it again and
            // no finished thread is missed.
            backOff = false;
        }
        for (pollfd &p : fds)
            p.revents = 0;
        const int n = ::poll(fds.data(), nfds_t(fds.size()), -1);
        if (n < 0 && errno != EINTR)
            backOff = true;
        if (n <= 0)
            continue;
        if (fds.back().revents & POLLIN) {
            // Drained before reaping: a thread that finishes in between signals anew. The other
            // way round its signal could be lost and the thread would stay unjoined until the next
            // wake.
            drainEventFd(m_wakeFd);
            reapFinished();
        }
        // Stops short of the wake entry: with two listeners there are three entries and i is 0,
        // then 1. Each listener gets one accept per round, so a busy port does not starve the
        // others; what is still pending shows up in the next poll.
        for (size_t i = 0; i + 1 < fds.size() && m_running.load(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    backOff = true;
                continue;  // EAGAIN, ECONNABORTED and the like: the next poll tells
            }
            acceptFrom(fd, m_listeners[i].port);
        }
    }
}

void TcpServer::acceptFrom(int fd, quint16 port)
{
    // Held from the limit check until the thread is started, so a holder of lockConnections() sees
    // no new connection. Finished workers do not count: with a limit of 2 and two open
    // connections, the third is closed.
    std::lock_guard lock(m_mutex);
    if (!m_running.load()
        || (m_maxConnections > 0 && int(openConnectionsLocked().size()) >= m_maxConnections)) {
        ::close(fd);
        return;
    }
    // From here the connection owns the descriptor. The id is spent even if the connection is
    // dropped below, so ids can have gaps.
    auto connection = std::make_shared<TcpConnection>(fd, m_nextId++, port, !m_oneDescriptor);
    if (!connection->client().hasCancelEvent())
        return;  // stop could not wake its thread; the connection's destructor closes the socket
    // Listed first with an empty thread, so a failed start is undone by removing the last entry.
    // The lambda keeps its own reference to the connection.
    m_workers.push_back(Worker{connection, {}});
    try {
        m_workers.back().thread = StackThread([this, connection] { serve(connection); }, m_threadStackSize);
    } catch (const std::system_error &) {
        m_workers.pop_back();  // the connection's destructor closes the socket
    }
}

void TcpServer::serve(const std::shared_ptr<TcpConnection> &connection)
{
    TcpConnection &c = *connection;
    bool accepted = false;
    try {
        accepted = m_onConnect ? m_onConnect(c) : true;
    } catch (...) {
        c.setErrorText(exceptionText(std::current_exception()));
    }

    // A refusal or an exception in onConnect leaves accepted false, which skips this loop but not
    // the disconnect callback.
    while (accepted && m_running.load() && c.m_client.isConnected() && !c.m_client.isCancelled()) {
        if (!m_onExecute) {
            c.m_client.waitForDisconnect(-1);
            break;
        }
        try {
            if (!m_onExecute(c))
                break;
        } catch (...) {
            c.setErrorText(exceptionText(std::current_exception()));
            break;
        }
    }

    try {
        if (m_onDisconnect)
            m_onDisconnect(c);
    } catch (...) {
        // The first error wins: if onExecute threw and onDisconnect throws too, the text of
        // onExecute stays.
        if (c.errorText().isEmpty())
            c.setErrorText(exceptionText(std::current_exception()));
    }
    c.m_client.close();
    {
        // Set under the mutex that stop waits with; otherwise the change could fall between its
        // check and its sleep, and the notification would be missed.
        std::lock_guard lock(m_mutex);
        c.m_finished = true;
    }
    m_finishedCv.notify_all();
    wake();
}

void TcpServer::reapFinished()
{
    std::list<Worker> done;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            // Taken before the splice, after which the iterator walks the local list instead of
            // m_workers.
            auto next = std::next(it);
            if (it->connection->m_finished)
                done.splice(done.end(), m_workers, it);
            it = next;
        }
    }
    // A finished thread only has its return left; the join is short and needs no lock.
    for (Worker &w : done)
        if (w.thread.joinable())
            w.thread.join();
}

bool TcpServer::stop(int waitMs)
{
    // Started before the accept thread is joined, so that time counts towards waitMs.
    const Deadline deadline(waitMs);
    m_running.store(false);
    m_listening.store(false);
    wake();
    // Once this thread is gone no worker can be added, so the loop below reaches every connection.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    closeListeners();
    drainEventFd(m_wakeFd);

    {
        std::unique_lock lock(m_mutex);
        for (Worker &w : m_workers)
            if (!w.connection->m_finished)
                w.connection->disconnect();
        auto allFinished = [this] {
            for (const Worker &w : m_workers)
                if (!w.connection->m_finished)
                    return false;
            return true;
        };
        // Waiting releases the mutex, which the connection threads need to mark themselves
        // finished.
        if (deadline.infinite())
            m_finishedCv.wait(lock, allFinished);
        else
            m_finishedCv.wait_for(lock, std::chrono::milliseconds(deadline.remainingMs()), allFinished);
    }
    reapFinished();
    std::lock_guard lock(m_mutex);
    // If one of three callbacks outlasts the deadline, two threads are joined, one worker remains
    // and the answer is false.
    return m_workers.empty();
}

// The caller holds m_mutex. Workers that have finished but are not yet joined are left out.
std::vector<std::shared_ptr<TcpConnection>> TcpServer::openConnectionsLocked() const
{
    std::vector<std::shared_ptr<TcpConnection>> list;
    for (const Worker &w : m_workers)
        if (!w.connection->m_finished)
            list.push_back(w.connection);
    return list;
}

std::vector<std::shared_ptr<TcpConnection>> TcpServer::connections() const
{
    std::lock_guard lock(m_mutex);
    return openConnectionsLocked();
}

int TcpServer::connectionCount() const
{
    std::lock_guard lock(m_mutex);
    return int(openConnectionsLocked().size());
}

TcpServer::LockedConnections TcpServer::lockConnections() const
{
    // The lock moves into the result together with the list, so the mutex stays held without a gap
    // until the caller drops the object.
    LockedConnections locked{std::unique_lock(m_mutex)};
    locked.m_list = openConnectionsLocked();
    return locked;
}
