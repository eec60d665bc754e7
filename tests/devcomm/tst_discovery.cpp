#include "devcomm/musterengine.h"

#include "core/helpers/winmsg.h"

#include "musterdevice.h"

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTest>
#include <QThread>

// The console side against simulated devices, all on loopback addresses: the console listens on
// 127.0.0.1 and the devices answer from 127.0.0.2 and up (an answer from the console's own
// binding address is dropped by rule).
class TestDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void findsDevice();
    void notifiesReceiverThread();
    void dropsBadAnswers_data();
    void dropsBadAnswers();
    void firstAnswerPerMacWins();
    void dropsAnswerFromOwnBinding();
    void searchClearsList();
    void searchGoesToEveryTarget();
    void configReachesDevice();
    void configWithBadAddressSendsNothing();
    void startFailsOnBadAddress();
    void stopAndRestart();

private:
    std::unique_ptr<MusterEngine> makeEngine(const QStringList &targets);

    std::unique_ptr<MusterDevice> m_device;
    quint16 m_devicePort = 0;
};

namespace {

// Collects the posted WM_MUSTER_ADDDEV messages, as the window does.
class MessageCatcher : public QObject
{
public:
    bool event(QEvent *e) override
    {
        if (e->type() != WindowMessageEvent::eventType())
            return QObject::event(e);
        const auto *m = static_cast<WindowMessageEvent *>(e);
        if (m->msg() == WM_MUSTER_ADDDEV)
            indexes.append(int(m->wParam()));
        onOwnThread = onOwnThread && QThread::currentThread() == thread();
        return true;
    }
    QList<int> indexes;
    bool onOwnThread = true;
};

MusterDevice::Identity other(const QByteArray &macHex, quint8 lastOctet)
{
    MusterDevice::Identity id;
    id.mac = QByteArray::fromHex(macHex);
    id.ip = {10, 0, 0, lastOctet};
    id.hostname = "other";
    return id;
}

QString ipText(quint32 v)
{
    QString t;
    CnvLongwordtoIP(v, t);
    return t;
}

} // namespace

std::unique_ptr<MusterEngine> TestDiscovery::makeEngine(const QStringList &targets)
{
    MusterEngine::Config c;
    c.listenAddress = QStringLiteral("127.0.0.1");
    c.listenPort = 0;
    c.destPort = m_devicePort;
    c.searchTargets = [targets] { return targets; };
    c.configTargets = [targets] { return targets; };
    auto e = std::make_unique<MusterEngine>(c);
    const SockResult r = e->start();
    if (!r)
        qWarning("engine start: %s", qPrintable(r.text));
    return e;
}

void TestDiscovery::init()
{
    m_device = std::make_unique<MusterDevice>();
    QVERIFY(m_device->start(QStringLiteral("127.0.0.2")));
    m_devicePort = m_device->port();
}

void TestDiscovery::cleanup()
{
    m_device.reset();
}

void TestDiscovery::findsDevice()
{
    auto engine = makeEngine({"127.0.0.2"});
    QVERIFY(engine->isRunning());
    QCOMPARE(engine->search(), 1);
    QTRY_COMPARE(engine->deviceCount(), 1);

    const TMusterCmdInfo d = engine->devices().first();
    QCOMPARE(d.msg_type, quint8(cmd_MUSTER_ANNOUNCE));
    QCOMPARE(d.net_hostname, QByteArray("dev01"));
    QString mac;
    QVERIFY(CnvStrtoMAC(d.net_mac, mac));
    QCOMPARE(mac, QStringLiteral("00-A0-C8-11-22-33"));
    QCOMPARE(ipText(d.net_ip_addr), QStringLiteral("192.168.1.20"));
    QCOMPARE(ipText(d.net_ip_mask), QStringLiteral("255.255.255.0"));
    QCOMPARE(ipText(d.net_gateway), QStringLiteral("192.168.1.1"));
    QCOMPARE(d.devmodel, 0x0105u);
    QCOMPARE(d.workmodel, 1u);
    QCOMPARE(d.portnum, 2u);
    QCOMPARE(d.firmware, QByteArray("V2.10 build 7"));
    QCOMPARE(ipText(d.mapip[1]), QStringLiteral("192.168.1.101"));
    QCOMPARE(d.mapport[1], 4002u);
}

void TestDiscovery::notifiesReceiverThread()
{
    auto engine = makeEngine({"127.0.0.2"});
    MessageCatcher receiver;
    engine->setNotifyTarget(&receiver);
    engine->search();
    QTRY_COMPARE(receiver.indexes, QList<int>{0});
    QVERIFY(receiver.onOwnThread);
    engine->stop();
    engine->setNotifyTarget(nullptr);
}

void TestDiscovery::dropsBadAnswers_data()
{
    QTest::addColumn<QByteArray>("bad");
    const QByteArray good = MusterDevice::announcement(MusterDevice::Identity{});
    auto withType = [&](char type) {
        QByteArray b = good;
        b[4] = type;
        return b;
    };
    QTest::addRow("343 bytes") << good.left(343);
    QTest::addRow("345 bytes") << good + QByteArray(1, '\0');
    QTest::addRow("request type") << withType(0);
    QTest::addRow("respond type") << withType(1);
    QTest::addRow("config type") << withType(3);
    QTest::addRow("unknown type") << withType(char(0xee));
    QTest::addRow("empty datagram") << QByteArray();
    QTest::addRow("garbage") << QByteArray("\xff\x00garbage", 9);
    QTest::addRow("large datagram") << QByteArray(60000, '\x02');
}

void TestDiscovery::dropsBadAnswers()
{
    QFETCH(QByteArray, bad);
    const QByteArray sentinel = MusterDevice::announcement(other("0000000000ff", 99));
    m_device->setAnnounce(false);
    m_device->setExtraAnswers({bad, sentinel});
    auto engine = makeEngine({"127.0.0.2"});
    engine->search();
    // The sentinel follows the bad datagram on the same socket: once it is listed, the bad
    // one has been seen and dropped.
    QTRY_COMPARE(engine->deviceCount(), 1);
    QCOMPARE(engine->devices().first().net_mac, QByteArray::fromHex("0000000000ff"));
    QVERIFY(engine->isRunning());
}

void TestDiscovery::firstAnswerPerMacWins()
{
    MusterDevice::Identity again = m_device->identity();
    again.ip = {192, 168, 1, 250};
    again.hostname = "later";
    const QByteArray sentinel = MusterDevice::announcement(other("0000000000ff", 99));
    m_device->setExtraAnswers({MusterDevice::announcement(again), sentinel});
    auto engine = makeEngine({"127.0.0.2"});
    engine->search();
    QTRY_COMPARE(engine->deviceCount(), 2);
    const auto list = engine->devices();
    QCOMPARE(list[0].net_mac, QByteArray::fromHex("00a0c8112233"));
    QCOMPARE(ipText(list[0].net_ip_addr), QStringLiteral("192.168.1.20"));
    QCOMPARE(list[0].net_hostname, QByteArray("dev01"));
    QCOMPARE(list[1].net_mac, QByteArray::fromHex("0000000000ff"));
}

void TestDiscovery::dropsAnswerFromOwnBinding()
{
    MusterDevice sameAddress;
    QVERIFY(sameAddress.start(QStringLiteral("127.0.0.1")));
    MusterDevice::Identity id = other("0000000000aa", 5);
    sameAddress.setIdentity(id);

    MusterEngine::Config c;
    c.listenAddress = QStringLiteral("127.0.0.1");
    c.listenPort = 0;
    c.destPort = sameAddress.port();
    c.searchTargets = [] { return QStringList{"127.0.0.1"}; };
    MusterEngine engine(c);
    QVERIFY(engine.start());
    engine.search();
    QTRY_COMPARE(sameAddress.searchesSeen(), 1);

    // A datagram from another address behind it shows that the first one was handled.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7f000003);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(engine.localPort());
    const QByteArray sentinel = MusterDevice::announcement(other("0000000000ff", 99));
    QCOMPARE(::sendto(fd, sentinel.constData(), size_t(sentinel.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to),
             ssize_t(sentinel.size()));
    ::close(fd);
    QTRY_COMPARE(engine.deviceCount(), 1);
    QCOMPARE(engine.devices().first().net_mac, QByteArray::fromHex("0000000000ff"));
}

void TestDiscovery::searchClearsList()
{
    auto engine = makeEngine({"127.0.0.2"});
    engine->search();
    QTRY_COMPARE(engine->deviceCount(), 1);
    MusterDevice::Identity moved = m_device->identity();
    moved.ip = {192, 168, 1, 30};
    m_device->setIdentity(moved);
    engine->search();
    QTRY_COMPARE(m_device->searchesSeen(), 2);
    QTRY_COMPARE(engine->deviceCount(), 1);
    QTRY_COMPARE(ipText(engine->devices().first().net_ip_addr), QStringLiteral("192.168.1.30"));
}

void TestDiscovery::searchGoesToEveryTarget()
{
    MusterDevice second;
    // Every target gets the search at the one destination port.
    QVERIFY(second.start(QStringLiteral("127.0.0.3"), m_devicePort));
    second.setIdentity(other("0000000000bb", 7));
    auto engine = makeEngine({"127.0.0.2", "127.0.0.3"});
    QCOMPARE(engine->search(), 2);
    QTRY_COMPARE(engine->deviceCount(), 2);
    // A device counts a search only after its answer went out, so the answer can be here first.
    QTRY_COMPARE(m_device->searchesSeen(), 1);
    QTRY_COMPARE(second.searchesSeen(), 1);
}

void TestDiscovery::configReachesDevice()
{
    auto engine = makeEngine({"127.0.0.2"});
    TMusterConfigEdits e;
    e.cfg_ip = "10.20.30.40";
    e.cfg_mask = "255.255.0.0";
    e.cfg_gateway = "10.20.0.1";
    e.cfg_hostname = "node07";
    e.cfg_cfgpwd = "secret12";
    int sent = -1;
    QVERIFY(engine->sendConfig(QByteArray::fromHex("00a0c8112233"), e, &sent));
    QCOMPARE(sent, 1);
    QTRY_COMPARE(m_device->configsSeen().size(), 1);

    const MusterDevice::ConfigSeen c = m_device->configsSeen().first();
    QCOMPARE(c.raw.size(), 344);
    QCOMPARE(c.raw.left(6).toHex(), QByteArray("000000000300"));  // xid 0, type 3, version 0
    QCOMPARE(c.mac.toHex(), QByteArray("00a0c8112233"));
    QCOMPARE(c.raw.mid(24, 12).toHex(), QByteArray("0a141e28ffff00000a140001"));
    QCOMPARE(c.hostname, QByteArray("node07"));
    QCOMPARE(c.cfgpwd, QByteArray("secret12"));
    QCOMPARE(c.raw.mid(36, 40), QByteArray(40, '\0'));  // model .. firmware stay zero
    QCOMPARE(c.raw.mid(88), QByteArray(344 - 88, '\0'));
    QCOMPARE(c.senderIp, QStringLiteral("127.0.0.1"));

    // The device took the settings: the next search shows them.
    engine->search();
    QTRY_COMPARE(engine->deviceCount(), 1);
    QCOMPARE(ipText(engine->devices().first().net_ip_addr), QStringLiteral("10.20.30.40"));
    QCOMPARE(engine->devices().first().net_hostname, QByteArray("node07"));
}

void TestDiscovery::configWithBadAddressSendsNothing()
{
    auto engine = makeEngine({"127.0.0.2"});
    int sent = -1;
    QVERIFY(!engine->sendConfig(QByteArray::fromHex("00a0c8112233"), {"10.0.0", "255.0.0.0", "", "x", ""}, &sent));
    QCOMPARE(sent, 0);
    // A good one behind it is the only one the device sees.
    QVERIFY(engine->sendConfig(QByteArray::fromHex("00a0c8112233"), {"10.0.0.9", "255.0.0.0", "", "x", ""}, &sent));
    QTRY_COMPARE(m_device->configsSeen().size(), 1);
    QCOMPARE(m_device->configsSeen().first().ip, (std::array<quint8, 4>{10, 0, 0, 9}));
    QCOMPARE(m_device->configsSeen().first().gateway, (std::array<quint8, 4>{0, 0, 0, 0}));
}

void TestDiscovery::startFailsOnBadAddress()
{
    MusterEngine::Config c;
    c.listenAddress = QStringLiteral("300.1.1.1");
    c.listenPort = 0;
    MusterEngine engine(c);
    QVERIFY(!engine.start());
    QVERIFY(!engine.isRunning());
}

void TestDiscovery::stopAndRestart()
{
    auto engine = makeEngine({"127.0.0.2"});
    engine->stop();
    QVERIFY(!engine->isRunning());
    QVERIFY(engine->start());
    engine->search();
    QTRY_COMPARE(engine->deviceCount(), 1);
    engine.reset();  // joins the listener thread while datagrams may still arrive
    m_device->setExtraAnswers({});
}

QTEST_GUILESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
