#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>

// A controller as the remote-service server sees it, on plain POSIX sockets and with its own
// frame writing, so that it shares no code with the server. One object is one connection:
// type 0 the command connection, 1 the debug-message (console) connection, 2 the telnet one.
// After the login it answers the server's commands from its own thread and records every frame.
class RsDevicePeer
{
public:
    struct Identity
    {
        QByteArray devuid = "DEV0000000000001"; // 16 characters
        QByteArray user = "dev";
        QByteArray pwd = "secret";
        QByteArray sn = "svc";
        QByteArray mac = "00A0C8112233";
        int codevercnt = 3;
        int codegrp = 1;
        QByteArray fwver = "V1.0";
        int type = 0;
        bool withUser = true; // false: a login body without user, pwd and sn
    };

    struct Frame
    {
        QByteArray head; // the 58 characters
        int cmdId = 0;   // the head's command field (8888 for the MAC frame)
        QByteArray json;
        QByteArray attachment;
    };

    explicit RsDevicePeer(const Identity &id);
    ~RsDevicePeer();
    RsDevicePeer(const RsDevicePeer &) = delete;
    RsDevicePeer &operator=(const RsDevicePeer &) = delete;

    // Connects from 127.0.0.1 (or bindAddress) to port and sends the login frame. Answers false
    // when the connection failed.
    bool connectTo(quint16 port, const char *bindAddress = nullptr);
    // Sends raw bytes instead of a login (bad-input tests); the answer thread is not started.
    bool connectRaw(quint16 port);
    bool sendRaw(const QByteArray &bytes);
    // Waits up to ms for the login reply (id 1, empty JSON; for type 2 also the byte "a") and
    // starts the answer thread. False when the server closed the connection instead.
    bool awaitLogin(int ms = 5000);
    // True when the server ended the connection (seen within ms).
    bool waitClosed(int ms = 5000);
    void close();

    // Report keys of the 1002 answer (appended after the required ones); set before the login.
    QByteArray reportExtra = R"("fwver":"V1.0","devdata":"t=21.5","vmstate":"run")";
    QByteArray reportMac; // empty: the identity's MAC
    std::atomic_bool answerReports{true};
    std::atomic_int reportReplyId{1002}; // another id makes the answer one the server drops
    std::atomic_bool answerCommands{true};
    // While set, the answer to an operator's command (anything but a report query or a
    // keep-alive) waits until releaseCommands() or close(); the command itself is recorded.
    std::atomic_bool holdCommands{false};
    void releaseCommands();

    // Console connection: one console frame with that body (18-character head).
    bool sendConsole(const QByteArray &json);
    // Telnet connection after the login: raw bytes, and what came so far.
    QByteArray takeRaw();

    QList<Frame> frames() const;
    int countOf(int cmdId) const;
    bool waitFor(int cmdId, int count, int ms = 5000) const;
    const Identity &identity() const { return m_id; }
    int fd() const { return m_fd; }

    // The frame a device writes: head of 58 characters, then the JSON.
    static QByteArray frame(int cmdId, const QByteArray &devuid, const QByteArray &json);
    QByteArray loginJson() const;

private:
    bool readExact(QByteArray &out, int n, int ms);
    void run();
    void record(const Frame &f);

    Identity m_id;
    int m_fd = -1;
    std::thread m_thread;
    std::atomic_bool m_stop{false};
    std::atomic_bool m_closed{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::vector<Frame> m_frames;
    QByteArray m_raw;
};
