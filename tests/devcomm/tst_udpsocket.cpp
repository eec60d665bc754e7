#include "devcomm/udpsocket.h"

#include <thread>

#include <QElapsedTimer>
#include <QTest>

class TestUdpSocket : public QObject
{
    Q_OBJECT

private slots:
    void bindPicksFreePort();
    void sendAndReceiveOnLoopback();
    void receiveTimesOut();
    void cancelWakesBlockedReceive();
    void cancelIsStickyUntilClose();
    void oversizedDatagramIsTruncatedNotSplit();
    void oddDatagrams_data();
    void oddDatagrams();
    void sendTooLargeFails();
    void broadcastNeedsTheOption();
    void bindFailureIsReported();
    void receiveOnClosedSocket();
    void sendFromAnotherThreadWhileReceiving();
};

void TestUdpSocket::bindPicksFreePort()
{
    UdpSocket s;
    const SockResult r = s.bind(QStringLiteral("127.0.0.1"), 0);
    QVERIFY2(r.ok(), qPrintable(r.text));
    QVERIFY(s.isOpen());
    QVERIFY(s.localPort() != 0);
    QCOMPARE(s.localAddress(), QStringLiteral("127.0.0.1"));
}

void TestUdpSocket::sendAndReceiveOnLoopback()
{
    UdpSocket rx, tx;
    QVERIFY(rx.bind(QStringLiteral("127.0.0.1"), 0).ok());
    QVERIFY(tx.bind(QStringLiteral("127.0.0.1"), 0).ok());

    const SockResult sent = tx.sendTo("hello device", QStringLiteral("127.0.0.1"), rx.localPort());
    QVERIFY2(sent.ok(), qPrintable(sent.text));
    QCOMPARE(sent.count, 12);

    const UdpDatagram d = rx.receive(5000);
    QVERIFY2(d.ok(), qPrintable(d.text));
    QCOMPARE(d.data, QByteArray("hello device"));
    QCOMPARE(d.size, 12);
    QVERIFY(!d.truncated);
    QCOMPARE(d.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(d.port, tx.localPort());

    // An unbound socket opens itself on the first send and can then hear the answer.
    UdpSocket lazy;
    QVERIFY(!lazy.isOpen());
    QVERIFY(lazy.sendTo("ping", QStringLiteral("127.0.0.1"), rx.localPort()).ok());
    const UdpDatagram ping = rx.receive(5000);
    QVERIFY(ping.ok());
    QVERIFY(rx.sendTo("pong", ping.host, ping.port).ok());
    const UdpDatagram pong = lazy.receive(5000);
    QVERIFY2(pong.ok(), qPrintable(pong.text));
    QCOMPARE(pong.data, QByteArray("pong"));
}

void TestUdpSocket::receiveTimesOut()
{
    UdpSocket s;
    QVERIFY(s.bind(QStringLiteral("127.0.0.1"), 0).ok());
    QElapsedTimer t;
    t.start();
    const UdpDatagram d = s.receive(100);
    QCOMPARE(d.error, SockError::Timeout);
    QVERIFY(!d.text.isEmpty());
    QVERIFY(t.elapsed() >= 90);
    QVERIFY(t.elapsed() < 3000);

    // A zero time-out only looks.
    QCOMPARE(s.receive(0).error, SockError::Timeout);
}

void TestUdpSocket::cancelWakesBlockedReceive()
{
    UdpSocket s;
    QVERIFY(s.bind(QStringLiteral("127.0.0.1"), 0).ok());
    UdpDatagram d;
    std::thread receiver([&] { d = s.receive(-1); });
    s.cancel();
    receiver.join();
    QCOMPARE(d.error, SockError::Cancelled);
}

void TestUdpSocket::cancelIsStickyUntilClose()
{
    UdpSocket s;
    QVERIFY(s.bind(QStringLiteral("127.0.0.1"), 0).ok());
    s.cancel();
    QCOMPARE(s.receive(-1).error, SockError::Cancelled);
    QCOMPARE(s.receive(-1).error, SockError::Cancelled);
    s.close();
    QVERIFY(s.bind(QStringLiteral("127.0.0.1"), 0).ok());
    QCOMPARE(s.receive(0).error, SockError::Timeout);
}

void TestUdpSocket::oversizedDatagramIsTruncatedNotSplit()
{
    UdpSocket rx, tx;
    QVERIFY(rx.bind(QStringLiteral("127.0.0.1"), 0).ok());
    const QByteArray big(2000, 'x');
    QVERIFY(tx.sendTo(big, QStringLiteral("127.0.0.1"), rx.localPort()).ok());
    QVERIFY(tx.sendTo("next", QStringLiteral("127.0.0.1"), rx.localPort()).ok());

    const UdpDatagram d = rx.receive(5000, 344);
    QVERIFY(d.ok());
    QVERIFY(d.truncated);
    QCOMPARE(d.size, 2000);
    QCOMPARE(d.data, QByteArray(344, 'x'));

    // The rest of a truncated datagram is gone; the next read is the next datagram.
    const UdpDatagram n = rx.receive(5000, 344);
    QVERIFY(n.ok());
    QVERIFY(!n.truncated);
    QCOMPARE(n.data, QByteArray("next"));
}

void TestUdpSocket::oddDatagrams_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addRow("empty") << QByteArray();
    QTest::addRow("one byte") << QByteArray(1, '\0');
    QTest::addRow("binary garbage") << QByteArray::fromHex("00ff7f80fe0d0a00c3");
    QTest::addRow("largest") << QByteArray(65507, '\xa5');
}

void TestUdpSocket::oddDatagrams()
{
    QFETCH(QByteArray, payload);
    UdpSocket rx, tx;
    QVERIFY(rx.bind(QStringLiteral("127.0.0.1"), 0).ok());
    const SockResult sent = tx.sendTo(payload, QStringLiteral("127.0.0.1"), rx.localPort());
    QVERIFY2(sent.ok(), qPrintable(sent.text));
    const UdpDatagram d = rx.receive(5000);
    QVERIFY2(d.ok(), qPrintable(d.text));
    QCOMPARE(d.size, payload.size());
    QCOMPARE(d.data, payload);
    QVERIFY(!d.truncated);
}

void TestUdpSocket::sendTooLargeFails()
{
    UdpSocket tx;
    const SockResult r = tx.sendTo(QByteArray(70000, 'a'), QStringLiteral("127.0.0.1"), 9);
    QVERIFY(!r.ok());
    QCOMPARE(r.sysError, EMSGSIZE);
    QVERIFY(!r.text.isEmpty());

    QCOMPARE(tx.sendTo("x", QStringLiteral("127.0.0.1"), 0).error, SockError::InvalidArgument);
    QCOMPARE(tx.sendTo("x", QStringLiteral("not an address!"), 9).error, SockError::HostNotFound);
}

void TestUdpSocket::broadcastNeedsTheOption()
{
    // The loopback network's broadcast address stays on this machine.
    UdpSocket plain;
    QVERIFY(plain.bind(QStringLiteral("127.0.0.1"), 0, false).ok());
    const SockResult refused = plain.sendTo("x", QStringLiteral("127.255.255.255"), 9);
    QVERIFY(!refused.ok());
    QCOMPARE(refused.sysError, EACCES);

    UdpSocket bc;
    QVERIFY(bc.bind(QStringLiteral("127.0.0.1"), 0, true).ok());
    const SockResult sent = bc.sendTo("x", QStringLiteral("127.255.255.255"), 9);
    QVERIFY2(sent.ok(), qPrintable(sent.text));

    QVERIFY(plain.setBroadcast(true).ok());
    QVERIFY(plain.sendTo("x", QStringLiteral("127.255.255.255"), 9).ok());
}

void TestUdpSocket::bindFailureIsReported()
{
    UdpSocket s;
    // Not an address of this machine (documentation range): bind fails, nothing is sent.
    const SockResult r = s.bind(QStringLiteral("203.0.113.7"), 0);
    QVERIFY(!r.ok());
    QCOMPARE(r.sysError, EADDRNOTAVAIL);
    QVERIFY(r.text.contains(QStringLiteral("203.0.113.7")));
    QVERIFY(!s.isOpen());

    // Rebinding an open socket to its own port closes the old one first.
    QVERIFY(s.bind(QStringLiteral("127.0.0.1"), 0).ok());
    const quint16 port = s.localPort();
    QVERIFY(s.bind(QStringLiteral("127.0.0.1"), port).ok());
    QCOMPARE(s.localPort(), port);
}

void TestUdpSocket::receiveOnClosedSocket()
{
    UdpSocket s;
    QCOMPARE(s.receive(0).error, SockError::NotConnected);
    QCOMPARE(s.localPort(), quint16(0));
}

void TestUdpSocket::sendFromAnotherThreadWhileReceiving()
{
    UdpSocket rx, tx;
    QVERIFY(rx.bind(QStringLiteral("127.0.0.1"), 0).ok());
    QVERIFY(tx.bind(QStringLiteral("127.0.0.1"), 0).ok());
    constexpr int Count = 50;
    std::thread sender([&] {
        for (int i = 0; i < Count; ++i)
            tx.sendTo(QByteArray::number(i), QStringLiteral("127.0.0.1"), rx.localPort());
    });
    int received = 0;
    while (received < Count) {
        const UdpDatagram d = rx.receive(5000);
        if (!d.ok())
            break;
        ++received;
    }
    sender.join();
    QCOMPARE(received, Count);
}

QTEST_APPLESS_MAIN(TestUdpSocket)
#include "tst_udpsocket.moc"
