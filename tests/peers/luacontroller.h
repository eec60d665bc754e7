#pragma once

// A simulated Lua-programmable controller on one loopback address: one upload port per VM
// (base port + VM index), an optional 8-byte challenge handshake, a chosen answer to each
// program frame, the reset frame, and a debug port that logs heartbeats and sends texts.
// Written from the wire rules of the programming link, not from our own codec.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>

#include "tests/fixtures/heldport.h"

// A port on which a connect hangs: it listens but never accepts, and its accept queue is full,
// so the system drops every further connection request.
class StuckPort
{
public:
    StuckPort() = default;
    ~StuckPort();
    StuckPort(const StuckPort &) = delete;
    StuckPort &operator=(const StuckPort &) = delete;
    bool open(const QString &host = QStringLiteral("127.0.0.1"));
    quint16 port() const { return m_port; }

private:
    int m_listen = -1;
    std::vector<int> m_fillers;
    quint16 m_port = 0;
};

class LuaControllerPeer
{
public:
    enum class Reply {
        Ack,       // 18-byte head with cmd1 0x7B
        None,      // keeps the connection open and says nothing
        WrongAck,  // 18-byte head with cmd1 0x7A
        Close,     // closes the connection after the program frame
        Partial,   // the first 5 bytes of an acknowledgement, then nothing
        Hold,      // the acknowledgement waits until releaseHeld()
    };
    struct Options {
        QString host = QStringLiteral("127.0.0.1");
        int vmPorts = 1;
        quint16 basePort = 0;   // 0: find free consecutive ports
        quint16 debugPort = 0;  // 0: any free port; the debug port is always opened
        bool handshake = false;
        QString key;            // the controller's 8-character key
        QByteArray challenge = QByteArrayLiteral("ABCDEFGH");
        Reply reply = Reply::Ack;
        bool keepPayloads = true;  // false: program frames are counted, their payloads dropped
    };
    struct Frame {
        quint16 port = 0;       // the port the frame came in on
        quint32 cmdid = 0;
        quint32 rawsize = 0;
        quint8 fcont = 0, fid = 0, cmd1 = 0, cmd2 = 0;
        quint16 cmd3 = 0;
        quint32 revdata = 0;
        QByteArray payload;
        int connection = 0;     // number of the upload connection, from 1 in accept order
    };

    LuaControllerPeer() = default;
    ~LuaControllerPeer();
    LuaControllerPeer(const LuaControllerPeer &) = delete;
    LuaControllerPeer &operator=(const LuaControllerPeer &) = delete;

    // Binds every port and starts the peer's thread; false when the ports could not be had.
    bool start(const Options &options);
    // Ends the thread and closes every port; the ports then refuse connects and stay the peer's
    // until it is destroyed or started again, so a controller that went away is never answered
    // for by another server that took its port.
    void stop();

    quint16 basePort() const { return m_basePort; }
    quint16 debugPort() const { return m_debugPort; }
    QString host() const { return m_options.host; }

    // What arrived so far (copies; any thread).
    QList<Frame> programFrames() const;
    QList<Frame> resetFrames() const;
    int uploadConnections() const { return m_uploadConnections.load(); }
    // Wrong handshake answers: the peer closes its sending side at once and, until the console
    // closes, counts what still arrives (bytesAfterRefusal).
    int handshakeFailures() const { return m_handshakeFailures.load(); }
    int bytesAfterRefusal() const { return m_bytesAfterRefusal.load(); }
    // Refused connections that the console has closed since: their count is final.
    int refusalsClosed() const { return m_refusalsClosed.load(); }
    // The answer to program frames from now on.
    void setReply(Reply reply);
    // Program frames held so far (Reply::Hold) and not yet released.
    int heldFrames() const { return m_held.load(); }
    // Acknowledges every held program frame.
    void releaseHeld();
    int heartbeats() const { return m_heartbeats.load(); }
    int debugConnections() const { return m_debugConnections.load(); }
    // Debug frames whose head broke the rules (rawsize outside 14..16378), and upload frames
    // larger than the peer takes (16 MiB).
    int badFrames() const { return m_badFrames.load(); }

    // Starts count controllers on 127.0.0.2, 127.0.0.3, ... that share one set of upload ports,
    // as the devices of one project do. Options.host and basePort are set per peer.
    static bool startGroup(std::vector<std::unique_ptr<LuaControllerPeer>> &peers, int count,
                           Options options);

    // Queues bytes for every open debug connection (and for those accepted later until one took them).
    void sendDebug(const QByteArray &bytes);
    // A frame as the controller sends it: 18-byte head (cmdid, rawsize 14 + payload) and payload.
    static QByteArray frame(quint8 cmd1, quint8 cmd2, const QByteArray &payload, quint32 cmdid = 1);
    // Closes every open debug connection (the console must reconnect).
    void dropDebugConnections();

private:
    struct Conn;
    void run();
    void wake();

    Options m_options;
    quint16 m_basePort = 0;
    quint16 m_debugPort = 0;
    std::vector<int> m_listenFds;  // upload ports in VM order, then the debug port
    std::vector<HeldPort> m_stopped;
    int m_wakePipe[2] = {-1, -1};
    std::thread m_thread;
    std::atomic_bool m_stop{false};

    mutable std::mutex m_mutex;
    QList<Frame> m_program;
    QList<Frame> m_reset;
    QByteArray m_debugOut;
    bool m_dropDebug = false;
    bool m_release = false;
    std::atomic_int m_uploadConnections{0};
    std::atomic_int m_handshakeFailures{0};
    std::atomic_int m_bytesAfterRefusal{0};
    std::atomic_int m_refusalsClosed{0};
    std::atomic_int m_held{0};
    std::atomic_int m_heartbeats{0};
    std::atomic_int m_debugConnections{0};
    std::atomic_int m_badFrames{0};
};
