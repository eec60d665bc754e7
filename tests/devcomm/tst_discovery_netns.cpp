#include "devcomm/musterengine.h"

#include "musterdevice.h"

#include <functional>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

// Real broadcast on a private link: two network namespaces made here, joined by a veth pair,
// the console in one (10.77.0.1/8) and a simulated device in the other (10.77.0.2/8). The console
// uses its default targets, so the search goes to the classful broadcast of its own address.
// Skipped where namespaces cannot be made (no privilege, no ip tool).
class TestDiscoveryNetns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void searchFindsDeviceByBroadcast();
    void configReachesDeviceByBroadcast();

private:
    bool ip(const QStringList &args, QString *error = nullptr);
    // The device's operational state in that namespace is UP.
    bool linkUp(const QString &ns, const QString &dev);
    // Runs fn on a thread that has entered the namespace; sockets made there stay in it.
    bool inNamespace(const QString &ns, const std::function<void()> &fn);

    QString m_console;
    QString m_device;
    bool m_made = false;
};

bool TestDiscoveryNetns::ip(const QStringList &args, QString *error)
{
    QProcess p;
    p.start(QStringLiteral("ip"), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("ip %1: %2%3").arg(args.join(u' '), QString::fromLocal8Bit(p.readAllStandardError()),
                                                       p.errorString());
        return false;
    }
    return true;
}

bool TestDiscoveryNetns::inNamespace(const QString &ns, const std::function<void()> &fn)
{
    bool entered = false;
    std::thread t([&] {
        const int fd = ::open(QStringLiteral("/var/run/netns/%1").arg(ns).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        entered = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        if (entered)
            fn();
    });
    t.join();
    return entered;
}

void TestDiscoveryNetns::initTestCase()
{
    const QString tag = QString::number(QCoreApplication::applicationPid() % 100000);
    m_console = QStringLiteral("brimlo_c") + tag;
    m_device = QStringLiteral("brimlo_d") + tag;
    QString error;
    if (!ip({"netns", "add", m_console}, &error))
        QSKIP(qPrintable(QStringLiteral("network namespaces not available: ") + error));
    m_made = true;
    const QString vc = QStringLiteral("bvc") + tag, vd = QStringLiteral("bvd") + tag;
    const QList<QStringList> steps = {
        {"netns", "add", m_device},
        {"link", "add", vc, "type", "veth", "peer", "name", vd},
        {"link", "set", vc, "netns", m_console},
        {"link", "set", vd, "netns", m_device},
        {"-n", m_console, "addr", "add", "10.77.0.1/8", "dev", vc},
        {"-n", m_device, "addr", "add", "10.77.0.2/8", "dev", vd},
        {"-n", m_console, "link", "set", "lo", "up"},
        {"-n", m_device, "link", "set", "lo", "up"},
        {"-n", m_console, "link", "set", vc, "up"},
        {"-n", m_device, "link", "set", vd, "up"},
    };
    for (const QStringList &s : steps)
        if (!ip(s, &error))
            QSKIP(qPrintable(error));
    // "link set up" returns before the pair carries traffic: a broadcast sent before both ends
    // are up is dropped (seen on a loaded machine), and a search sends only one.
    QVERIFY2(QTest::qWaitFor([&] { return linkUp(m_console, vc) && linkUp(m_device, vd); }, 10000),
             "the veth pair did not come up");
}

bool TestDiscoveryNetns::linkUp(const QString &ns, const QString &dev)
{
    QProcess p;
    p.start(QStringLiteral("ip"), {QStringLiteral("-n"), ns, QStringLiteral("-o"), QStringLiteral("link"),
                                   QStringLiteral("show"), QStringLiteral("dev"), dev});
    return p.waitForFinished(10000) && p.exitCode() == 0 && p.readAllStandardOutput().contains(" state UP ");
}

void TestDiscoveryNetns::cleanupTestCase()
{
    if (!m_made)
        return;
    // Deleting the namespaces also removes the veth pair.
    ip({"netns", "del", m_console});
    ip({"netns", "del", m_device});
}

void TestDiscoveryNetns::searchFindsDeviceByBroadcast()
{
    MusterDevice device;
    bool started = false;
    QVERIFY(inNamespace(m_device, [&] { started = device.start(QStringLiteral("0.0.0.0"), cfg_musterport_def); }));
    QVERIFY(started);

    MusterEngine engine;  // every interface, port 6799, the machine's own targets
    SockResult r;
    QStringList local, errors;
    int sent = 0;
    QVERIFY(inNamespace(m_console, [&] {
        r = engine.start();
        getselfip(local);
        if (r)
            sent = engine.search(&errors);
    }));
    QVERIFY2(r.ok(), qPrintable(r.text));
    QCOMPARE(local, QStringList{"10.77.0.1"});
    QVERIFY2(sent >= 1, qPrintable(errors.join(u';')));  // 10.255.255.255 at least

    QTRY_COMPARE(engine.deviceCount(), 1);
    QString ipText;
    CnvLongwordtoIP(engine.devices().first().net_ip_addr, ipText);
    QCOMPARE(ipText, QStringLiteral("192.168.1.20"));
    // The device counts the search after it answered, so the engine may have the answer first.
    QTRY_VERIFY(device.searchesSeen() >= 1);
}

void TestDiscoveryNetns::configReachesDeviceByBroadcast()
{
    MusterDevice device;
    bool started = false;
    QVERIFY(inNamespace(m_device, [&] { started = device.start(QStringLiteral("0.0.0.0"), cfg_musterport_def); }));
    QVERIFY(started);

    MusterEngine engine;
    SockResult r;
    bool ok = false;
    int sent = 0;
    QVERIFY(inNamespace(m_console, [&] {
        r = engine.start();
        if (r)
            ok = engine.sendConfig(QByteArray::fromHex("00a0c8112233"), {"10.77.0.9", "255.0.0.0", "", "moved", ""}, &sent);
    }));
    QVERIFY2(r.ok(), qPrintable(r.text));
    QVERIFY(ok);
    QCOMPARE(sent, 1);  // the one local address's broadcast, never 255.255.255.255
    QTRY_COMPARE(device.configsSeen().size(), 1);
    const MusterDevice::ConfigSeen c = device.configsSeen().first();
    QCOMPARE(c.senderIp, QStringLiteral("10.77.0.1"));
    QCOMPARE(c.ip, (std::array<quint8, 4>{10, 77, 0, 9}));
    QCOMPARE(c.hostname, QByteArray("moved"));
}

QTEST_GUILESS_MAIN(TestDiscoveryNetns)
#include "tst_discovery_netns.moc"
