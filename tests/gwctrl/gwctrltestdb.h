#pragma once

// The console database of the valve tests and the gateway peer's settings record.

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <vector>

#include "gwctrl/gwctrldef.h"
#include "tests/fixtures/testdb.h"

class GwctrlTestDb : public testdb::RowDb
{
public:
    bool addValve(int module, int station) const
    {
        return exec(QStringLiteral("insert into GWCTRL (PARENTID, GWSID) values (?, ?)"), {module, station});
    }
    // The row's values, or an invalid variant for a row never polled.
    QVariant value(int module, int station, const char *column) const
    {
        return scalar(QStringLiteral("select %1 from GWCTRL where PARENTID = ? and GWSID = ?").arg(QLatin1String(column)),
                      {module, station});
    }
    bool polled(int module, int station) const { return !value(module, station, "LASTUPDATE").isNull(); }
};

inline TGWCtrl_Info gatewayInfo(int mainid, quint16 port, int timeoutMs = 1000)
{
    TGWCtrl_Info i;
    i.Mainid = mainid;
    i.网关IP = QStringLiteral("127.0.0.1");
    i.网关端口 = port;
    i.TCPIP通讯超时 = timeoutMs;
    i.重试连接超时 = 50;
    i.总轮询间隔 = 50;
    return i;
}

// A listening socket whose accept queue is full: a further connect hangs until its time-out.
class StuckListener
{
public:
    StuckListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_fd, 0);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        // Fill the queue: connects that complete without being accepted.
        for (int i = 0; i < 8; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a);
            m_fillers.push_back(c);
        }
    }
    ~StuckListener()
    {
        for (int c : m_fillers)
            ::close(c);
        ::close(m_fd);
    }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    std::vector<int> m_fillers;
};
