#include "tools/telnet/telnetclient.h"

#include "devcomm/tcpclient.h"
#include "tools/telnet/telnetprotocol.h"

namespace {
constexpr int kWriteTimeoutMs = 5000;
}

TelnetClient::TelnetClient(QObject *parent)
    : QObject(parent), m_tcp(std::make_unique<TcpClient>())
{
}

TelnetClient::~TelnetClient()
{
    disconnectFromHost();
}

SockResult TelnetClient::connectTo(const QString &host, quint16 port, int timeoutMs)
{
    disconnectFromHost();
    SockResult r = m_tcp->connect(host, port, timeoutMs);
    if (!r.ok()) {
        m_tcp->close();
        return r;
    }
    m_stopping = false;
    m_open = true;
    const int session = ++m_session;
    m_reader = std::thread([this, session] { readLoop(session); });
    return r;
}

SockResult TelnetClient::send(const QByteArray &bytes)
{
    if (!m_open.load())
        return SockResult::failure(SockError::NotConnected, QStringLiteral("Not connected."));
    return m_tcp->writeAll(bytes, kWriteTimeoutMs);
}

void TelnetClient::disconnectFromHost()
{
    m_stopping = true;
    m_tcp->cancel();
    if (m_reader.joinable())
        m_reader.join();
    m_tcp->close();
    m_open = false;
}

void TelnetClient::readLoop(int session)
{
    TelnetNegotiator negotiator;
    for (;;) {
        const SockRead r = m_tcp->readSome(4096, -1);
        if (!r.ok()) {
            m_open = false;
            if (!m_stopping.load())
                emit connectionClosed(session, r.text);
            return;
        }
        const TelnetNegotiator::Output out = negotiator.feed(r.data);
        if (!out.reply.isEmpty()) {
            const SockResult w = m_tcp->writeAll(out.reply, kWriteTimeoutMs);
            if (!w.ok()) {
                m_open = false;
                if (!m_stopping.load())
                    emit connectionClosed(session, w.text);
                return;
            }
        }
        if (!out.display.isEmpty())
            emit received(session, out.display);
    }
}
