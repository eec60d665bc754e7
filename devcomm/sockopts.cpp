#include "devcomm/sockopts.h"

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// Linux counts keep-alive times in whole seconds (at most 32767).
int wholeSeconds(quint32 ms)
{
    const quint64 s = (quint64(ms) + 999) / 1000;
    return int(std::clamp<quint64>(s, 1, 32767));
}

// The probe count that Windows uses with SIO_KEEPALIVE_VALS; devices were tuned against it.
constexpr int KeepAliveProbes = 10;

} // namespace

int setsockkeepalive(int fd, bool on, quint32 timeMs, quint32 intervalMs)
{
    if (fd < 0)
        return 0;
    const int enable = on ? 1 : 0;
    if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &enable, sizeof enable) != 0)
        return 0;
    if (!on)
        return 1;
    const int idle = wholeSeconds(timeMs);
    const int interval = wholeSeconds(intervalMs);
    const int count = KeepAliveProbes;
    const bool ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0
                    && ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0
                    && ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) == 0;
    return ok ? 1 : 0;
}

int setsockkeepalive(int fd, quint32 timeMs, quint32 intervalMs)
{
    return setsockkeepalive(fd, true, timeMs, intervalMs);
}
