#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include <QByteArray>
#include <QList>
#include <QString>

// A field device as the discovery protocol sees it, on plain POSIX sockets so that it shares no
// code with the console side. It answers every 344-byte search request (type 0) with its
// announcement (type 2), sent back to the sender's address and port, followed by any extra
// datagrams the test queued. A configuration command (type 3) is recorded; when it carries this
// device's MAC the device takes the new address, mask, gateway and host name, as a real one does.
class MusterDevice
{
public:
    struct Identity
    {
        QByteArray hostname = "dev01";                           // raw bytes, at most 12
        QByteArray mac = QByteArray::fromHex("00a0c8112233");
        std::array<quint8, 4> ip{192, 168, 1, 20};
        std::array<quint8, 4> mask{255, 255, 255, 0};
        std::array<quint8, 4> gateway{192, 168, 1, 1};
        quint32 devmodel = 0x0105;
        quint32 workmodel = 1;
        quint32 portnum = 2;
        quint32 firstport = 1;
        QByteArray firmware = "V2.10 build 7";
        std::array<std::array<quint8, 4>, 2> mapip{{{192, 168, 1, 100}, {192, 168, 1, 101}}};
        std::array<quint32, 2> mapport{4001, 4002};
    };

    // What a configuration command held, read from its offsets.
    struct ConfigSeen
    {
        QByteArray raw;
        QString senderIp;
        QByteArray mac;
        std::array<quint8, 4> ip{};
        std::array<quint8, 4> mask{};
        std::array<quint8, 4> gateway{};
        QByteArray hostname;  // up to the first zero
        QByteArray cfgpwd;
    };

    MusterDevice();
    ~MusterDevice();
    MusterDevice(const MusterDevice &) = delete;
    MusterDevice &operator=(const MusterDevice &) = delete;

    // Binds address (a loopback address) and port (0: a free one) and starts answering.
    bool start(const QString &address = QStringLiteral("127.0.0.1"), quint16 port = 0);
    void stop();
    quint16 port() const { return m_port; }
    QString address() const { return m_address; }

    void setIdentity(const Identity &identity);
    Identity identity() const;
    // Datagrams sent after the announcement in answer to every search, in order.
    void setExtraAnswers(const QList<QByteArray> &datagrams);
    // Answer searches with the announcement (default true).
    void setAnnounce(bool on);

    // The announcement this device sends, built field by field.
    static QByteArray announcement(const Identity &identity);

    int searchesSeen() const { return m_searches.load(); }
    int otherDatagramsSeen() const { return m_others.load(); }
    QList<ConfigSeen> configsSeen() const;

private:
    void loop();

    int m_fd = -1;
    int m_wakeFd = -1;
    quint16 m_port = 0;
    QString m_address;
    std::thread m_thread;
    std::atomic_bool m_stop{false};
    std::atomic_int m_searches{0};
    std::atomic_int m_others{0};

    mutable std::mutex m_mutex;
    Identity m_identity;
    QList<QByteArray> m_extra;
    bool m_announce = true;
    QList<ConfigSeen> m_configs;
};
