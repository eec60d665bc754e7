#pragma once

// Helpers shared by the socket classes; not part of the socket layer's interface.

#include "devcomm/socketresult.h"

#include <chrono>

#include <netinet/in.h>

#include <QString>

namespace sockutil {

// Time left of a deadline; a negative time-out means no deadline.
class Deadline
{
public:
    explicit Deadline(int timeoutMs);
    bool infinite() const { return m_infinite; }
    int remainingMs() const;  // -1 without a deadline, else >= 0
    bool passed() const { return !m_infinite && remainingMs() == 0; }

private:
    bool m_infinite;
    std::chrono::steady_clock::time_point m_end;
};

enum class Wait { Ready, Timeout, Cancelled, Error };

// Waits until fd shows one of events, the cancel event fires or the deadline passes.
// revents receives what poll reported for fd.
Wait waitFor(int fd, short events, int cancelFd, const Deadline &deadline, short *revents = nullptr, int *err = nullptr);

// Dotted address or IPv4 host name; empty text (or "0.0.0.0") is any address when allowAny.
SockResult resolveIPv4(const QString &host, quint16 port, sockaddr_in &out, bool allowAny);

QString addressText(const sockaddr_in &addr);
QString endpointText(const QString &host, quint16 port);

// Error code and text for a failed system call.
SockResult systemFailure(const QString &what, int err);
SockError errorFromErrno(int err);

// Tells the thread sanitizer that the mutex at this address is gone. std::mutex has no
// destructor to say so, and a later object on the same stack address would otherwise inherit its
// lock order and raise false deadlock reports. Does nothing in other builds.
void forgetMutex(void *mutex);

int makeEventFd();
void signalEventFd(int fd);
void drainEventFd(int fd);
bool setNonBlocking(int fd);

} // namespace sockutil
