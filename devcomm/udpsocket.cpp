/*
 * Sends and receives IPv4 datagrams on one non-blocking socket, and waits on a cancel event beside
 * it when the socket is not ready. bind, setBroadcast and sendTo open the descriptor when needed,
 * while receive expects it to be open. Opening, closing and sending share one mutex; receive takes
 * no lock, so a long wait for data does not hold up senders. For that reason bind and close must
 * not run while another thread is receiving. A cancel is kept in a flag and an event, and close
 * resets both.
 */
#include "devcomm/udpsocket.h"

#include "devcomm/sockutil.h"

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace sockutil;

namespace {

// A datagram send only waits when the socket buffer is full; it never blocks for long.
constexpr int SendWaitMs = 1000;

} // namespace

UdpSocket::UdpSocket()
    : m_cancelFd(makeEventFd())
{
}

UdpSocket::~UdpSocket()
{
    // Comes first because close() still drains the cancel event.
    close();
    if (m_cancelFd >= 0)
        ::close(m_cancelFd);
    forgetMutex(&m_mutex);
}

// The caller holds m_mutex. Does nothing when a socket is already open, so callers need not check.
SockResult UdpSocket::openLocked()
{
    if (m_fd.load() >= 0)
        return {};
    // Without the cancel event a blocked receive could never be woken from another thread.
    if (m_cancelFd < 0)
        return SockResult::failure(SockError::System, QStringLiteral("socket: no cancel event (out of file descriptors)"));
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return systemFailure(QStringLiteral("socket"), errno);
    m_fd.store(fd);
    return {};
}

SockResult UdpSocket::bind(const QString &address, quint16 port, bool broadcast)
{
    std::lock_guard lock(m_mutex);
    // The old socket goes before the address is checked, so a failed bind leaves none open. An
    // earlier cancel is not cleared here; only close() does that.
    const int old = m_fd.exchange(-1);
    if (old >= 0)
        ::close(old);

    sockaddr_in addr{};
    if (SockResult r = resolveIPv4(address == QLatin1String("0.0.0.0") ? QString() : address, port, addr, true); !r)
        return r;
    if (SockResult r = openLocked(); !r)
        return r;
    const int fd = m_fd.load();
    const int one = 1;
    // Drops the half-configured socket, so isOpen() is false after a failure. The error code comes
    // in as an argument because closing may overwrite errno.
    auto fail = [&](const QString &what, int err) {
        ::close(m_fd.exchange(-1));
        return systemFailure(what, err);
    };
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        return fail(QStringLiteral("SO_REUSEADDR"), errno);
    if (broadcast && ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0)
        return fail(QStringLiteral("SO_BROADCAST"), errno);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0)
        return fail(QStringLiteral("bind %1").arg(endpointText(address.isEmpty() ? QStringLiteral("0.0.0.0") : address, port)),
                    errno);
    return {};
}

SockResult UdpSocket::setBroadcast(bool enable)
{
    std::lock_guard lock(m_mutex);
    // The option belongs to the current descriptor: a later bind opens a new one and needs its own
    // broadcast argument.
    if (SockResult r = openLocked(); !r)
        return r;
    const int value = enable ? 1 : 0;
    if (::setsockopt(m_fd.load(), SOL_SOCKET, SO_BROADCAST, &value, sizeof value) != 0)
        return systemFailure(QStringLiteral("SO_BROADCAST"), errno);
    return {};
}

SockResult UdpSocket::sendTo(const QByteArray &bytes, const QString &host, quint16 port)
{
    sockaddr_in addr{};
    if (SockResult r = resolveIPv4(host, port, addr, false); !r)
        return r;
    const QString where = endpointText(host, port);
    if (port == 0)
        return SockResult::failure(SockError::InvalidArgument, QStringLiteral("send to %1: no port given").arg(where));

    // Held for the whole send, so the descriptor cannot be closed and its number reused midway. In
    // return, close() and other senders may have to wait until a full buffer drains or the send
    // times out.
    std::lock_guard lock(m_mutex);
    if (SockResult r = openLocked(); !r)
        return r;
    const int fd = m_fd.load();
    // Created outside the loop, so all retries share the same 1000 ms.
    const Deadline deadline(SendWaitMs);
    for (;;) {
        const ssize_t n = ::sendto(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
        // Zero is a success too: an empty datagram is valid.
        if (n >= 0) {
            SockResult ok;
            ok.count = n;
            return ok;
        }
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err != EAGAIN && err != EWOULDBLOCK)
            return systemFailure(QStringLiteral("send to %1").arg(where), err);
        int waitErr = 0;
        // cancel() also ends a send that is waiting for buffer space. The flag is not consulted,
        // so a send that needs no wait still goes out after a cancel.
        switch (waitFor(fd, POLLOUT, m_cancelFd, deadline, nullptr, &waitErr)) {
        case Wait::Ready:
            break;
        case Wait::Timeout:
            return SockResult::failure(SockError::Timeout, QStringLiteral("send to %1 timed out").arg(where));
        case Wait::Cancelled:
            return SockResult::failure(SockError::Cancelled, QStringLiteral("send to %1 cancelled").arg(where));
        case Wait::Error:
            return systemFailure(QStringLiteral("send to %1").arg(where), waitErr);
        }
    }
}

UdpDatagram UdpSocket::receive(int timeoutMs, qsizetype maxSize)
{
    UdpDatagram d;
    // Copies only the result part into the datagram; the sender, size and data keep their empty
    // defaults.
    auto fail = [&d](const SockResult &r) {
        static_cast<SockResult &>(d) = r;
        return d;
    };
    const int fd = m_fd.load();
    if (fd < 0)
        return fail(SockResult::failure(SockError::NotConnected, QStringLiteral("receive: socket not open")));
    // A negative or too large limit becomes 65536. Zero is kept: it consumes a datagram and
    // reports its size without any data.
    if (maxSize < 0 || maxSize > MaxDatagram)
        maxSize = MaxDatagram;
    // Makes a cancel stick: later calls fail here, even with datagrams queued, until close()
    // clears the flag.
    if (m_cancelled.load())
        return fail(SockResult::failure(SockError::Cancelled, QStringLiteral("receive cancelled")));

    const Deadline deadline(timeoutMs);
    for (;;) {
        // Done on every pass, because a failed attempt clears the buffer.
        d.data.resize(maxSize);
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // MSG_TRUNC makes recvfrom answer the datagram's real length even when it did not fit.
        const ssize_t n = ::recvfrom(fd, d.data.data(), size_t(maxSize), MSG_TRUNC,
                                     reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (n >= 0) {
            d.size = n;
            // With maxSize 100, a datagram of 250 bytes gives size 250, truncated true and 100
            // bytes of data; one of 40 bytes gives size 40 and data cut down to 40.
            d.truncated = n > maxSize;
            d.data.resize(d.truncated ? maxSize : n);
            d.count = d.data.size();
            d.host = addressText(from);
            d.port = ntohs(from.sin_port);
            return d;
        }
        d.data.clear();
        const int err = errno;
        if (err == EINTR)
            continue;
        // A refused earlier send can surface here as ECONNREFUSED; it says nothing about what arrives.
        if (err == ECONNREFUSED)
            continue;
        if (err != EAGAIN && err != EWOULDBLOCK)
            return fail(systemFailure(QStringLiteral("receive"), err));
        int waitErr = 0;
        switch (waitFor(fd, POLLIN, m_cancelFd, deadline, nullptr, &waitErr)) {
        // Readiness is only a hint; if the next recvfrom still finds nothing, the loop waits again
        // on the same deadline.
        case Wait::Ready:
            break;
        case Wait::Timeout:
            return fail(SockResult::failure(SockError::Timeout, QStringLiteral("receive timed out")));
        case Wait::Cancelled:
            return fail(SockResult::failure(SockError::Cancelled, QStringLiteral("receive cancelled")));
        case Wait::Error:
            return fail(systemFailure(QStringLiteral("receive"), waitErr));
        }
    }
}

void UdpSocket::cancel()
{
    // The flag is set before the signal, so a receive that starts meanwhile sees one or the other.
    // No lock is taken, since a waiting send may be holding it.
    m_cancelled.store(true);
    signalEventFd(m_cancelFd);
}

void UdpSocket::close()
{
    std::lock_guard lock(m_mutex);
    const int fd = m_fd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    // Without this reset, a socket opened later would report Cancelled at once.
    drainEventFd(m_cancelFd);
    m_cancelled.store(false);
}

QString UdpSocket::localAddress() const
{
    std::lock_guard lock(m_mutex);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    const int fd = m_fd.load();
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return {};
    return addressText(addr);
}

// Answers 0 when no socket is open, and also for a socket opened by setBroadcast until its first
// send gives it a port. After a bind to port 0 it answers the port the system chose.
quint16 UdpSocket::localPort() const
{
    std::lock_guard lock(m_mutex);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    const int fd = m_fd.load();
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return 0;
    return ntohs(addr.sin_port);
}
