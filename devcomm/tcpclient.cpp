#include "devcomm/tcpclient.h"

#include "devcomm/sockutil.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

using namespace sockutil;

namespace {

// Reads grow the buffer in steps, so a length taken from a peer's header cannot make us
// allocate gigabytes before a single byte has arrived.
constexpr qsizetype ReadChunk = 64 * 1024;

bool endpointOf(int fd, bool peer, sockaddr_in &addr)
{
    socklen_t len = sizeof addr;
    sockaddr *sa = reinterpret_cast<sockaddr *>(&addr);
    const int rc = peer ? ::getpeername(fd, sa, &len) : ::getsockname(fd, sa, &len);
    return rc == 0 && addr.sin_family == AF_INET;
}

} // namespace

TcpClient::TcpClient()
    : m_cancelFd(makeEventFd())
{
}

TcpClient::TcpClient(int fd)
    : TcpClient(fd, true)
{
}

TcpClient::TcpClient(int fd, bool cancelEvent)
    : m_cancelFd(cancelEvent ? makeEventFd() : -1)
    , m_cancelBySocket(!cancelEvent)
{
    if (fd >= 0) {
        setNonBlocking(fd);
        m_fd.store(fd);
        m_connected.store(true);
    }
}

TcpClient::~TcpClient()
{
    close();
    if (m_cancelFd >= 0)
        ::close(m_cancelFd);
    forgetMutex(&m_fdMutex);
    forgetMutex(&m_writeMutex);
    forgetMutex(&m_readMutex);
}

SockResult TcpClient::connect(const QString &host, quint16 port, int timeoutMs)
{
    // The old socket goes without clearing a cancel: a stop that lands while it is being closed
    // must still end this connect. Only the owner's own close() clears a cancel.
    if (m_fd.load() >= 0)
        closeSocket(false);
    if (m_cancelled.load())
        return SockResult::failure(SockError::Cancelled, QStringLiteral("connect cancelled"));
    if (m_cancelFd < 0)
        return SockResult::failure(SockError::System, QStringLiteral("connect: no cancel event (out of file descriptors)"));

    const Deadline deadline(timeoutMs);
    // The address text only goes into a failure's text: a connect that works does not build it.
    auto where = [&] { return endpointText(host, port); };
    sockaddr_in addr{};
    if (SockResult r = resolveIPv4(host, port, addr, false); !r)
        return r;
    if (port == 0)
        return SockResult::failure(SockError::InvalidArgument, QStringLiteral("connect to %1: no port given").arg(where()));

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return systemFailure(QStringLiteral("socket"), errno);
    {
        // Published before the wait so that shutdown() from another thread can reach it.
        std::lock_guard lock(m_fdMutex);
        m_fd.store(fd);
    }

    // A failed connect keeps a cancel: the thread that cancelled wants the owner to give up.
    auto fail = [&](SockResult r) {
        closeSocket(false);
        return r;
    };

    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS && errno != EINTR)
            return fail(systemFailure(QStringLiteral("connect to %1").arg(where()), errno));
        int err = 0;
        short revents = 0;
        switch (waitFor(fd, POLLOUT, m_cancelFd, deadline, &revents, &err)) {
        case Wait::Ready:
            break;
        case Wait::Timeout:
            return fail(SockResult::failure(SockError::Timeout,
                                            QStringLiteral("connect to %1 timed out after %2 ms").arg(where()).arg(timeoutMs)));
        case Wait::Cancelled:
            return fail(SockResult::failure(SockError::Cancelled, QStringLiteral("connect to %1 cancelled").arg(where())));
        case Wait::Error:
            return fail(systemFailure(QStringLiteral("connect to %1").arg(where()), err));
        }
        // A pending socket error always shows as POLLERR: without it (or a hang-up) the socket
        // is connected and there is no reason to ask for.
        if (revents & (POLLERR | POLLHUP)) {
            int soError = 0;
            socklen_t len = sizeof soError;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
                soError = errno;
            if (soError != 0)
                return fail(systemFailure(QStringLiteral("connect to %1").arg(where()), soError));
        }
    }
    if (m_cancelled.load())
        return fail(SockResult::failure(SockError::Cancelled, QStringLiteral("connect to %1 cancelled").arg(where())));
    m_connected.store(true);
    return {};
}

SockRead TcpClient::readExactly(qsizetype n, int timeoutMs)
{
    return readImpl(n, timeoutMs, true);
}

SockRead TcpClient::readSome(qsizetype max, int timeoutMs)
{
    return readImpl(max, timeoutMs, false);
}

SockRead TcpClient::readImpl(qsizetype n, int timeoutMs, bool exactly)
{
    SockRead r;
    auto fail = [&r](SockError error, const QString &text, int sysError = 0) {
        const QByteArray data = std::move(r.data);
        const qsizetype count = r.count;
        static_cast<SockResult &>(r) = SockResult::failure(error, text, sysError);
        r.data = data;
        r.count = count;
        return r;
    };

    int fd = m_fd.load();
    if (fd < 0)
        return fail(SockError::NotConnected, QStringLiteral("read: socket not connected"));
    if (n < 0 || (!exactly && n == 0))
        return fail(SockError::InvalidArgument, QStringLiteral("read: invalid byte count %1").arg(n));
    if (m_cancelled.load())
        return fail(SockError::Cancelled, QStringLiteral("read cancelled"));
    if (n == 0)
        return r;

    const Deadline deadline(timeoutMs);
    ReadLock readLock(*this);
    if (!readLock.acquire(deadline.remainingMs()))
        return fail(SockError::Timeout, QStringLiteral("read timed out waiting for another reader"));
    // The number is ours only under the read lock: close() may have run while we waited.
    fd = m_fd.load();
    if (fd < 0)
        return fail(SockError::NotConnected, QStringLiteral("read: socket not connected"));
    if (m_cancelled.load())
        return fail(SockError::Cancelled, QStringLiteral("read cancelled"));
    auto progress = [&] { return QStringLiteral("%1 of %2 bytes").arg(r.data.size()).arg(n); };
    // Waits for the socket; a result only when the read ends here.
    auto waitForData = [&]() -> std::optional<SockRead> {
        int waitErr = 0;
        switch (waitFor(fd, POLLIN, m_cancelFd, deadline, nullptr, &waitErr)) {
        case Wait::Ready:
            return std::nullopt;  // the next recv tells data, end of stream or error
        case Wait::Timeout:
            return fail(SockError::Timeout, QStringLiteral("read timed out after %1").arg(progress()));
        case Wait::Cancelled:
            return fail(SockError::Cancelled, QStringLiteral("read cancelled after %1").arg(progress()));
        case Wait::Error: {
            SockResult sys = systemFailure(QStringLiteral("read after %1").arg(progress()), waitErr);
            return fail(sys.error, sys.text, sys.sysError);
        }
        }
        return std::nullopt;
    };
    // A reader that had to wait last time (a request and its answer) most likely waits again:
    // it waits first instead of asking for bytes that are not there yet, which saves a system
    // call on every exchange. A read that filled its whole buffer turns this off (a stream).
    bool waitFirst = m_readWaited;
    while (r.data.size() < n) {
        if (waitFirst) {
            waitFirst = false;
            if (auto ended = waitForData())
                return *ended;
        }
        const qsizetype want = std::min(n - r.data.size(), ReadChunk);
        const qsizetype have = r.data.size();
        r.data.resize(have + want);
        const ssize_t got = ::recv(fd, r.data.data() + have, size_t(want), 0);
        r.data.resize(have + std::max<ssize_t>(got, 0));
        r.count = r.data.size();
        if (got > 0) {
            // A full buffer says more is on its way (a stream); an exact read of a few bytes
            // that got them says nothing of the next one.
            if (got == want && (!exactly || want == ReadChunk))
                m_readWaited = false;
            if (!exactly)
                return r;
            continue;
        }
        if (got == 0) {
            m_connected.store(false);
            if (m_cancelled.load())  // our own shutdown, when cancel works through the socket
                return fail(SockError::Cancelled, QStringLiteral("read cancelled after %1").arg(progress()));
            return fail(SockError::PeerClosed, QStringLiteral("connection closed by peer after %1").arg(progress()));
        }
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err != EAGAIN && err != EWOULDBLOCK) {
            m_connected.store(false);
            SockResult sys = systemFailure(QStringLiteral("read after %1").arg(progress()), err);
            return fail(sys.error, sys.text, sys.sysError);
        }
        m_readWaited = true;
        if (auto ended = waitForData())
            return *ended;
    }
    return r;
}

SockResult TcpClient::writeAll(const QByteArray &bytes, int timeoutMs)
{
    return writeAll(QByteArrayView(bytes), QByteArrayView(), timeoutMs);
}

SockResult TcpClient::writeAll(QByteArrayView head, QByteArrayView body, int timeoutMs)
{
    std::lock_guard writeLock(m_writeMutex);
    // close() takes the write lock before it frees the fd, so the number stays ours while we hold it.
    const int fd = m_fd.load();
    if (fd < 0)
        return SockResult::failure(SockError::NotConnected, QStringLiteral("write: socket not connected"));
    if (m_cancelled.load())
        return SockResult::failure(SockError::Cancelled, QStringLiteral("write cancelled"));

    const Deadline deadline(timeoutMs);
    const qsizetype total = head.size() + body.size();
    qsizetype sent = 0;
    auto fail = [&](SockResult r) {
        r.count = sent;
        return r;
    };
    auto progress = [&] { return QStringLiteral("%1 of %2 bytes").arg(sent).arg(total); };
    while (sent < total) {
        // What is left of both parts goes in one call, as if they were one buffer.
        iovec parts[2];
        int count = 0;
        if (sent < head.size())
            parts[count++] = {const_cast<char *>(head.data() + sent), size_t(head.size() - sent)};
        if (!body.isEmpty()) {
            const qsizetype bodySent = std::max<qsizetype>(sent - head.size(), 0);
            parts[count++] = {const_cast<char *>(body.data() + bodySent), size_t(body.size() - bodySent)};
        }
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = size_t(count);
        // One part left is a plain send, the cheaper call.
        const ssize_t n = count == 1 ? ::send(fd, parts[0].iov_base, parts[0].iov_len, MSG_NOSIGNAL)
                                     : ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        const int err = n < 0 ? errno : EPIPE;
        if (err == EINTR)
            continue;
        if (err != EAGAIN && err != EWOULDBLOCK) {
            m_connected.store(false);
            return fail(systemFailure(QStringLiteral("write after %1").arg(progress()), err));
        }
        int waitErr = 0;
        switch (waitFor(fd, POLLOUT, m_cancelFd, deadline, nullptr, &waitErr)) {
        case Wait::Ready:
            break;
        case Wait::Timeout:
            return fail(SockResult::failure(SockError::Timeout, QStringLiteral("write timed out after %1").arg(progress())));
        case Wait::Cancelled:
            return fail(SockResult::failure(SockError::Cancelled, QStringLiteral("write cancelled after %1").arg(progress())));
        case Wait::Error:
            return fail(systemFailure(QStringLiteral("write after %1").arg(progress()), waitErr));
        }
    }
    SockResult ok;
    ok.count = sent;
    return ok;
}

bool TcpClient::ReadLock::acquire(int timeoutMs)
{
    std::unique_lock lock(m_client.m_readMutex);
    auto free = [this] { return !m_client.m_reading; };
    if (timeoutMs < 0)
        m_client.m_readFree.wait(lock, free);
    else if (!m_client.m_readFree.wait_for(lock, std::chrono::milliseconds(timeoutMs), free))
        return false;
    m_client.m_reading = true;
    m_held = true;
    return true;
}

TcpClient::ReadLock::~ReadLock()
{
    if (!m_held)
        return;
    {
        std::lock_guard lock(m_client.m_readMutex);
        m_client.m_reading = false;
    }
    m_client.m_readFree.notify_one();
}

SockResult TcpClient::checkForDisconnect()
{
    ReadLock readLock(*this);
    if (!readLock.tryAcquire())
        return {};  // a read is under way; it will see the end itself
    const int fd = m_fd.load();
    if (fd < 0)
        return SockResult::failure(SockError::NotConnected, QStringLiteral("socket not connected"));
    if (m_cancelled.load())
        return SockResult::failure(SockError::Cancelled, QStringLiteral("connection cancelled"));
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
        return {};
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK);
    if (n > 0)
        return {};
    if (n == 0) {
        m_connected.store(false);
        return SockResult::failure(SockError::PeerClosed, QStringLiteral("connection closed by peer"));
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return {};
    m_connected.store(false);
    return systemFailure(QStringLiteral("connection"), errno);
}

SockResult TcpClient::waitForDisconnect(int timeoutMs)
{
    const Deadline deadline(timeoutMs);
    ReadLock readLock(*this);
    if (!readLock.acquire(deadline.remainingMs()))
        return SockResult::failure(SockError::Timeout, QStringLiteral("connection still open"));
    const int fd = m_fd.load();
    if (fd < 0)
        return SockResult::failure(SockError::NotConnected, QStringLiteral("socket not connected"));
    int err = 0;
    switch (waitFor(fd, POLLRDHUP, m_cancelFd, deadline, nullptr, &err)) {
    case Wait::Ready:
        m_connected.store(false);
        return SockResult::failure(SockError::PeerClosed, QStringLiteral("connection closed by peer"));
    case Wait::Timeout:
        return SockResult::failure(SockError::Timeout, QStringLiteral("connection still open"));
    case Wait::Cancelled:
        return SockResult::failure(SockError::Cancelled, QStringLiteral("wait cancelled"));
    case Wait::Error:
        break;
    }
    return systemFailure(QStringLiteral("connection"), err);
}

qsizetype TcpClient::bytesAvailable() const
{
    std::lock_guard lock(m_fdMutex);
    const int fd = m_fd.load();
    int n = 0;
    if (fd < 0 || ::ioctl(fd, FIONREAD, &n) != 0)
        return 0;
    return n;
}

bool TcpClient::waitForCancel(int timeoutMs)
{
    if (m_cancelled.load())
        return true;
    const Deadline deadline(timeoutMs);
    for (;;) {
        // Without a cancel event the socket's hang-up after cancel()'s shutdown is the wake-up;
        // arriving data does not end the sleep.
        pollfd p = m_cancelBySocket ? pollfd{m_fd.load(), 0, 0} : pollfd{m_cancelFd, POLLIN, 0};
        const int n = ::poll(&p, 1, deadline.remainingMs());
        if (n > 0 || m_cancelled.load())
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

bool TcpClient::pauseWhileOpen(int timeoutMs)
{
    if (m_cancelled.load())
        return false;
    const Deadline deadline(timeoutMs);
    for (;;) {
        const int fd = m_fd.load();
        if (fd < 0) {
            m_connected.store(false);
            return false;
        }
        // POLLRDHUP is the peer's FIN; hang-up and error come unasked. Without a cancel event,
        // cancel()'s own shutdown shows as a hang-up and m_cancelled tells it apart.
        pollfd p[2] = {{fd, POLLRDHUP, 0}, {m_cancelFd, POLLIN, 0}};
        const nfds_t count = m_cancelBySocket || m_cancelFd < 0 ? 1 : 2;
        const int n = ::poll(p, count, deadline.remainingMs());
        if (m_cancelled.load())
            return false;
        if (n > 0) {
            if (p[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) {
                m_connected.store(false);
                return false;
            }
            if (count > 1 && p[1].revents)
                return false;
            continue;
        }
        if (n == 0)
            return true;
        if (errno != EINTR)
            return true;
    }
}

void TcpClient::cancel()
{
    m_cancelled.store(true);
    signalEventFd(m_cancelFd);
    if (m_cancelBySocket)
        shutdown();
}

void TcpClient::shutdown()
{
    std::lock_guard lock(m_fdMutex);
    const int fd = m_fd.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    m_connected.store(false);
}

void TcpClient::close()
{
    closeSocket(true);
}

void TcpClient::closeSocket(bool clearCancel)
{
    // Usually the owner closes a connection nobody else is using, and the socket goes at once.
    // A reader or writer of another thread may be blocked in poll: a shutdown wakes it first,
    // and it lets go of its lock.
    std::unique_lock writeLock(m_writeMutex, std::try_to_lock);
    ReadLock readLock(*this);
    if (!writeLock.owns_lock() || !readLock.tryAcquire()) {
        {
            std::lock_guard lock(m_fdMutex);
            const int fd = m_fd.load();
            if (fd >= 0)
                ::shutdown(fd, SHUT_RDWR);
            m_connected.store(false);
        }
        if (!writeLock.owns_lock())
            writeLock.lock();
        readLock.acquire(-1);
    }
    std::lock_guard lock(m_fdMutex);
    const int fd = m_fd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    m_connected.store(false);
    // The cancel event is only signalled by cancel(), which sets the flag first.
    if (clearCancel && m_cancelled.load()) {
        drainEventFd(m_cancelFd);
        m_cancelled.store(false);
    }
}

QString TcpClient::localAddress() const
{
    std::lock_guard lock(m_fdMutex);
    sockaddr_in addr{};
    return m_fd.load() >= 0 && endpointOf(m_fd.load(), false, addr) ? addressText(addr) : QString();
}

quint16 TcpClient::localPort() const
{
    std::lock_guard lock(m_fdMutex);
    sockaddr_in addr{};
    return m_fd.load() >= 0 && endpointOf(m_fd.load(), false, addr) ? ntohs(addr.sin_port) : 0;
}

QString TcpClient::peerAddress() const
{
    std::lock_guard lock(m_fdMutex);
    sockaddr_in addr{};
    return m_fd.load() >= 0 && endpointOf(m_fd.load(), true, addr) ? addressText(addr) : QString();
}

quint16 TcpClient::peerPort() const
{
    std::lock_guard lock(m_fdMutex);
    sockaddr_in addr{};
    return m_fd.load() >= 0 && endpointOf(m_fd.load(), true, addr) ? ntohs(addr.sin_port) : 0;
}
