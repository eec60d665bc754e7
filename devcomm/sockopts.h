#pragma once

#include <QtGlobal>

// Keep-alive on a TCP socket: probes start after timeMs idle and repeat every intervalMs
// (whole seconds, rounded up, at least 1), 10 probes before the connection counts as dead.
// Answers 1 when every option was set, 0 otherwise (also for a closed or invalid socket).
int setsockkeepalive(int fd, quint32 timeMs, quint32 intervalMs);
// The same with a switch; off clears SO_KEEPALIVE and leaves the times alone.
int setsockkeepalive(int fd, bool on, quint32 timeMs, quint32 intervalMs);
