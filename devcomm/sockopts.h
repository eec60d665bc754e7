#pragma once

#include <QtGlobal>

// Keep-alive on a TCP socket: probes start after timeMs idle and repeat every intervalMs
// (whole seconds, rounded up, at least 1). Answers 1 when every option was set, 0 otherwise
// (also for a closed or invalid socket).
int setsockkeepalive(int fd, quint32 timeMs, quint32 intervalMs);
