#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "devcomm/socketresult.h"

class TcpClient;

// One telnet connection. A reader thread answers the server's negotiation itself and hands
// only screen bytes on, through received(), which is emitted on the reader thread: connect to
// it with a queued (or auto) connection. connectTo, send and disconnectFromHost belong to the
// thread that owns the object.
class TelnetClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TelnetClient)

public:
    explicit TelnetClient(QObject *parent = nullptr);
    ~TelnetClient() override;

    // Closes an open connection first.
    SockResult connectTo(const QString &host, quint16 port, int timeoutMs);
    SockResult send(const QByteArray &bytes);
    // Also after the server has closed: joins the reader and frees the socket.
    void disconnectFromHost();
    // False once the server has closed the connection.
    bool isConnected() const { return m_open.load(); }
    // Counts connections; the signals carry it, so that a receiver can drop what a queued
    // signal still brings from an earlier connection.
    int session() const { return m_session.load(); }

signals:
    void received(int session, const QByteArray &screenBytes);
    // The server ended the connection or it broke (not after disconnectFromHost).
    void connectionClosed(int session, const QString &reason);

private:
    void readLoop(int session);

    std::unique_ptr<TcpClient> m_tcp;
    std::thread m_reader;
    std::atomic_bool m_open{false};
    std::atomic_bool m_stopping{false};
    std::atomic_int m_session{0};
};
