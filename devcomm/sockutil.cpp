/*
 * Bounds socket waits by a deadline and a cancel event, and turns system failures into SockResult
 * values. The centre is waitFor, which polls a socket beside a cancel descriptor and asks a
 * Deadline for the time left before each poll. The eventfd functions make, signal and drain such a
 * descriptor. The errno of a failed call goes through systemFailure, which lets errorFromErrno
 * pick the SockError and keeps the number beside the text.
 */
#include "devcomm/sockutil.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace sockutil {

// The end is fixed on the steady clock here, so a change of the wall clock does not move it and
// one Deadline can span several waits. A negative time-out leaves the present time in m_end, which
// m_infinite keeps from being used.
Deadline::Deadline(int timeoutMs)
    : m_infinite(timeoutMs < 0)
    , m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs))
{
}

// The result fits poll() directly, where -1 blocks without limit. With 0.3 ms left the answer is
// 1; 0 comes only once the end is reached.
int Deadline::remainingMs() const
{
    if (m_infinite)
        return -1;
    const auto left = m_end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return 0;
    // Round up so a wait never ends a fraction of a millisecond early and spins.
    return int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

Wait waitFor(int fd, short events, int cancelFd, const Deadline &deadline, short *revents, int *err)
{
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
        // After a signal the loop polls again with just the time left: a 500 ms wait interrupted
        // at 200 ms goes on for about 300. A negative cancelFd is left out of the count.
        const int n = ::poll(fds, cancelFd >= 0 ? 2 : 1, deadline.remainingMs());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (err)
                *err = errno;
            return Wait::Error;
        }
        // Checked before the socket, so a cancel wins when both are ready at once.
        if (cancelFd >= 0 && (fds[1].revents & POLLIN))
            return Wait::Cancelled;
        if (n == 0)
            return Wait::Timeout;
        // poll() reports a descriptor that is not open here and not through errno, so the code is
        // supplied by hand. POLLERR and POLLHUP still count as Ready, and the caller finds the
        // reason.
        if (fds[0].revents & POLLNVAL) {
            if (err)
                *err = EBADF;
            return Wait::Error;
        }
        if (revents)
            *revents = fds[0].revents;
        return Wait::Ready;
    }
}

SockResult resolveIPv4(const QString &host, quint16 port, sockaddr_in &out, bool allowAny)
{
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    const QByteArray name = host.trimmed().toUtf8();
    if (name.isEmpty()) {
        if (!allowAny)
            return SockResult::failure(SockError::InvalidArgument, QStringLiteral("no host given"));
        out.sin_addr.s_addr = htonl(INADDR_ANY);
        return {};
    }
    // A dotted address ends here, without a name lookup, which can block and is not bound by a
    // Deadline.
    if (::inet_pton(AF_INET, name.constData(), &out.sin_addr) == 1)
        return {};

    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    const int rc = ::getaddrinfo(name.constData(), nullptr, &hints, &list);
    if (rc != 0 || !list) {
        // EAI_SYSTEM means that the real cause is in errno.
        const QString why = rc == EAI_SYSTEM ? QString::fromLocal8Bit(std::strerror(errno))
                                             : QString::fromLocal8Bit(::gai_strerror(rc));
        return SockResult::failure(SockError::HostNotFound,
                                   QStringLiteral("cannot resolve host \"%1\": %2").arg(host, why));
    }
    // Only the first entry's address is taken, copied before the list is freed; the port set above
    // stays.
    out.sin_addr = reinterpret_cast<const sockaddr_in *>(list->ai_addr)->sin_addr;
    ::freeaddrinfo(list);
    return {};
}

QString addressText(const sockaddr_in &addr)
{
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

QString endpointText(const QString &host, quint16 port)
{
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

SockError errorFromErrno(int err)
{
    switch (err) {
    case ETIMEDOUT:
        return SockError::Timeout;
    case ECONNREFUSED:
        return SockError::Refused;
    case ECONNRESET:
    case EPIPE:
    case ECONNABORTED:
    case ESHUTDOWN:
        return SockError::Reset;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
        return SockError::Unreachable;
    case EADDRINUSE:
        return SockError::AddressInUse;
    case EADDRNOTAVAIL:
    case EINVAL:
    case EAFNOSUPPORT:
        return SockError::InvalidArgument;
    case EBADF:
    case ENOTCONN:
    case ENOTSOCK:
        return SockError::NotConnected;
    default:
        return SockError::System;
    }
}

SockResult systemFailure(const QString &what, int err)
{
    return SockResult::failure(errorFromErrno(err),
                               QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(err))), err);
}

void forgetMutex([[maybe_unused]] void *mutex)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_mutex_destroy(mutex, 0);
#endif
}

int makeEventFd()
{
    // Non-blocking, so draining an event nobody signalled returns at once.
    return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void signalEventFd(int fd)
{
    if (fd < 0)
        return;
    const quint64 one = 1;
    // Adds 1 to the event's counter, which keeps it readable until it is drained.
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

void drainEventFd(int fd)
{
    if (fd < 0)
        return;
    quint64 value = 0;
    // One read takes the whole count: after three signals value is 3 and the event is quiet again.
    [[maybe_unused]] const ssize_t n = ::read(fd, &value, sizeof value);
}

bool setNonBlocking(int fd)
{
    // F_SETFL replaces the status flags, so the present ones are read first and kept.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace sockutil

QString sockErrorName(SockError error)
{
    switch (error) {
    case SockError::None:
        return QStringLiteral("no error");
    case SockError::Timeout:
        return QStringLiteral("timed out");
    case SockError::Cancelled:
        return QStringLiteral("cancelled");
    case SockError::PeerClosed:
        return QStringLiteral("closed by peer");
    case SockError::Reset:
        return QStringLiteral("connection reset");
    case SockError::Refused:
        return QStringLiteral("connection refused");
    case SockError::Unreachable:
        return QStringLiteral("unreachable");
    case SockError::HostNotFound:
        return QStringLiteral("host not found");
    case SockError::NotConnected:
        return QStringLiteral("not connected");
    case SockError::AddressInUse:
        return QStringLiteral("address in use");
    case SockError::InvalidArgument:
        return QStringLiteral("invalid argument");
    case SockError::System:
        break;
    }
    return QStringLiteral("system error");
}
