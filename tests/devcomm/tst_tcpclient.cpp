/*
 * Exercises TcpClient over real loopback sockets, with the testpeer helpers playing the remote
 * side on raw descriptors. Many tests open a Pair, which holds the listener, the client and the
 * accepted peer, then act on one end and check what the other end reports. Where a client call may
 * block without limit, it runs on a StopGuard thread whose stop action wakes it through cancel(),
 * shutdown() or close(). The result such a thread writes is read after stop() or join(), not while
 * the thread may still be running.
 */
#include "devcomm/sockopts.h"
#include "devcomm/tcpclient.h"

#include "testpeer.h"
#include "tests/fixtures/heldport.h"
#include "tests/fixtures/stopguard.h"

#include <thread>

#include <netinet/tcp.h>
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QTest>

using namespace testpeer;

class TestTcpClient : public QObject
{
    Q_OBJECT

private slots:
    void connectReadWrite();
    void connectRefusedIsQuick();
    void connectTimesOut();
    void cancelWakesBlockedConnect();
    void connectErrors_data();
    void connectErrors();
    void readExactlyAcrossSplitWrites();
    void readExactlyDeadlineKeepsPartialData();
    void peerClosingMidReadIsClean();
    void readSomeGivesWhatIsThere();
    void cancelWakesBlockedRead_data();
    void cancelWakesBlockedRead();
    void cancelIsStickyUntilClose();
    void cancelDuringReconnectIsKept();
    void shutdownFromAnotherThreadEndsRead();
    void writeToClosedPeerGivesResetNotSignal();
    void writeTimesOutWhenPeerDoesNotRead();
    void writeHeadAndBody_data();
    void writeHeadAndBody();
    void concurrentWritersDoNotInterleave();
    void concurrentReadersTakeWholeReads();
    void closeWaitsForAForeignReader();
    void checkForDisconnect();
    void adoptedSocket();
    void operationsWhenNotConnected();
    void keepAlive();
    void withoutCancelEventConnectRefuses();
};

void TestTcpClient::connectReadWrite()
{
    const int lfd = tcpSocket(8);
    TcpClient c;
    const SockResult r = c.connect(QStringLiteral("127.0.0.1"), portOf(lfd), 5000);
    QVERIFY2(r.ok(), qPrintable(r.text));
    QVERIFY(c.isConnected());
    const int peer = acceptOne(lfd);
    QVERIFY(peer >= 0);
    QCOMPARE(c.peerAddress(), QStringLiteral("127.0.0.1"));
    QCOMPARE(c.peerPort(), portOf(lfd));
    QCOMPARE(c.localAddress(), QStringLiteral("127.0.0.1"));
    QVERIFY(c.localPort() != 0);

    const SockResult w = c.writeAll("ping", 5000);
    QVERIFY(w.ok());
    QCOMPARE(w.count, 4);
    QCOMPARE(recvAll(peer, 4), QByteArray("ping"));
    QVERIFY(sendAll(peer, "pong"));
    const SockRead rd = c.readExactly(4, 5000);
    QVERIFY2(rd.ok(), qPrintable(rd.text));
    QCOMPARE(rd.data, QByteArray("pong"));
    QCOMPARE(rd.count, 4);

    // close() gives up the descriptor, so fd() falls back to -1 and the peer reads the end of the
    // stream.
    c.close();
    QVERIFY(!c.isConnected());
    QCOMPARE(c.fd(), -1);
    QVERIFY(seesClose(peer));
    ::close(peer);
    ::close(lfd);
}

void TestTcpClient::connectRefusedIsQuick()
{
    const HeldPort refused;
    QVERIFY(refused.held());
    TcpClient c;
    QElapsedTimer t;
    t.start();
    // The kernel answers a connect to a port without a listener with a reset, so the error comes
    // at once. The 10 s limit must not be waited out, which the elapsed time below checks.
    const SockResult r = c.connect(QStringLiteral("127.0.0.1"), refused.port(), 10000);
    QCOMPARE(r.error, SockError::Refused);
    QCOMPARE(r.sysError, ECONNREFUSED);
    QVERIFY(r.text.contains(QStringLiteral("127.0.0.1:%1").arg(refused.port())));
    QVERIFY(t.elapsed() < 2000);
    QVERIFY(!c.isConnected());
    QCOMPARE(c.fd(), -1);
}

// A listener whose accept queue is full drops further SYNs, so a connect to it hangs.
static int fullListener(std::vector<int> &fillers)
{
    // Nothing accepts from this listener, so the connects made below stay in its queue and fill
    // it.
    const int lfd = tcpSocket(0);
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, so that a filler whose SYN is dropped returns at once and doesn't stall
        // the setup. The descriptors go to the caller, who keeps them open while the queue has to
        // stay full and closes them afterwards.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_in a = loopback(portOf(lfd));
        ::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a);
        fillers.push_back(fd);
    }
    return lfd;
}

void TestTcpClient::connectTimesOut()
{
    std::vector<int> fillers;
    const int lfd = fullListener(fillers);
    TcpClient c;
    QElapsedTimer t;
    t.start();
    const SockResult r = c.connect(QStringLiteral("127.0.0.1"), portOf(lfd), 300);
    QCOMPARE(r.error, SockError::Timeout);
    QVERIFY(r.text.contains(QStringLiteral("300 ms")));
    // The window from 290 to 3000 ms allows for timer rounding below the limit and a busy machine
    // above it.
    QVERIFY(t.elapsed() >= 290);
    QVERIFY(t.elapsed() < 3000);
    // A connect that fails leaves no half-open descriptor in the client.
    QCOMPARE(c.fd(), -1);
    for (int fd : fillers)
        ::close(fd);
    ::close(lfd);
}

void TestTcpClient::cancelWakesBlockedConnect()
{
    std::vector<int> fillers;
    const int lfd = fullListener(fillers);
    TcpClient c;
    SockResult r;
    StopGuard connector([&] { c.cancel(); });
    // The time limit of -1 means no limit, so the cancel is what ends this connect.
    connector.start([&] { r = c.connect(QStringLiteral("127.0.0.1"), portOf(lfd), -1); });
    // fd() turns non-negative once the connect has made its socket, so the cancel meets an attempt
    // that is under way and not one that has yet to begin.
    QVERIFY(waitUntil([&] { return c.fd() >= 0; }));
    connector.stop(); // cancels
    QCOMPARE(r.error, SockError::Cancelled);
    QCOMPARE(c.fd(), -1);
    // Still cancelled: a new connect refuses until close() clears it.
    QCOMPARE(c.connect(QStringLiteral("127.0.0.1"), portOf(lfd), 0).error, SockError::Cancelled);
    for (int fd : fillers)
        ::close(fd);
    ::close(lfd);
}

void TestTcpClient::connectErrors_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<SockError>("error");
    QTest::addRow("empty host") << QString() << 80 << SockError::InvalidArgument;
    // A space and an exclamation mark can't be part of a valid host name, so the lookup is
    // expected to fail whatever network the test runs on.
    QTest::addRow("unresolvable") << QStringLiteral("no such host!") << 80 << SockError::HostNotFound;
    // Port 0 asks for a free port when binding, but it names nothing to connect to.
    QTest::addRow("port 0") << QStringLiteral("127.0.0.1") << 0 << SockError::InvalidArgument;
}

void TestTcpClient::connectErrors()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(SockError, error);
    TcpClient c;
    const SockResult r = c.connect(host, quint16(port), 1000);
    QCOMPARE(r.error, error);
    QVERIFY(!r.text.isEmpty());
    QVERIFY(!c.isConnected());
}

// A connected client, the raw descriptor of its peer and the listener between them. Both
// descriptors start at -1 and the destructor closes those that are set. A test that closes the
// peer itself must therefore put -1 in its place, as std::exchange does; otherwise the number
// would be closed twice and might by then belong to another socket. The client member is destroyed
// after the destructor's body and closes its own socket.
struct Pair {
    int lfd = -1;
    int peer = -1;
    TcpClient client;
    // The connect can finish before acceptOne() runs because the kernel completes the handshake
    // from the listen queue. When a step fails, what was opened so far stays in the members for
    // the destructor to close.
    bool open()
    {
        lfd = tcpSocket(8);
        if (!client.connect(QStringLiteral("127.0.0.1"), portOf(lfd), 5000))
            return false;
        peer = acceptOne(lfd);
        return peer >= 0;
    }
    ~Pair()
    {
        if (peer >= 0)
            ::close(peer);
        if (lfd >= 0)
            ::close(lfd);
    }
};

void TestTcpClient::readExactlyAcrossSplitWrites()
{
    Pair p;
    QVERIFY(p.open());
    // The peer sends the next piece only once the reader has taken the previous one, so the read
    // really has to collect across segments.
    std::thread writer([&] {
        // The pieces of 4, 2 and 6 bytes add up to the 12 the reader asks for, so its read ends
        // with the last of them.
        for (const char *piece : {"0123", "45", "6789ab"}) {
            sendAll(p.peer, piece);
            waitUntil([&] { return pending(p.client.fd()) == 0; });
        }
    });
    const SockRead r = p.client.readExactly(12, 5000);
    writer.join();
    QVERIFY2(r.ok(), qPrintable(r.text));
    QCOMPARE(r.data, QByteArray("0123456789ab"));

    // A larger read than one chunk of the buffer.
    const QByteArray big(300 * 1024, 'z');
    // 300 KiB may be more than the socket buffers take, so the send runs beside the read. On a
    // single thread the send could block with nobody left to drain it.
    std::thread bigWriter([&] { sendAll(p.peer, big); });
    const SockRead rb = p.client.readExactly(big.size(), 10000);
    bigWriter.join();
    QVERIFY(rb.ok());
    QCOMPARE(rb.data, big);
}

void TestTcpClient::readExactlyDeadlineKeepsPartialData()
{
    Pair p;
    QVERIFY(p.open());
    QVERIFY(sendAll(p.peer, "abc"));
    QElapsedTimer t;
    t.start();
    // Three of the ten bytes are there. The read waits out its 200 ms for the other seven, then
    // hands over what it has together with the Timeout error.
    const SockRead r = p.client.readExactly(10, 200);
    QCOMPARE(r.error, SockError::Timeout);
    QCOMPARE(r.data, QByteArray("abc"));
    QCOMPARE(r.count, 3);
    QVERIFY2(r.text.contains(QStringLiteral("3 of 10")), qPrintable(r.text));
    QVERIFY(t.elapsed() >= 190);
    QVERIFY(t.elapsed() < 3000);
    // The connection stays usable after a time-out.
    QVERIFY(p.client.isConnected());
    QVERIFY(sendAll(p.peer, "defg"));
    // The three bytes given back with the time-out have left the stream, so this read begins at
    // "defg" and doesn't see "abc" again.
    QCOMPARE(p.client.readExactly(4, 5000).data, QByteArray("defg"));
}

void TestTcpClient::peerClosingMidReadIsClean()
{
    Pair p;
    QVERIFY(p.open());
    std::thread peer([&] {
        sendAll(p.peer, "abc");
        // Closing once the client has drained "abc" puts the end of the stream in the middle of
        // the read, with 3 of 10 bytes collected.
        waitUntil([&] { return pending(p.client.fd()) == 0; });
        ::close(std::exchange(p.peer, -1));
    });
    const SockRead r = p.client.readExactly(10, 5000);
    peer.join();
    QCOMPARE(r.error, SockError::PeerClosed);
    QCOMPARE(r.data, QByteArray("abc"));
    QVERIFY2(r.text.contains(QStringLiteral("3 of 10")), qPrintable(r.text));
    // The end of the stream changes the client's state: it no longer counts as connected, yet a
    // later read still answers PeerClosed and not NotConnected.
    QVERIFY(!p.client.isConnected());
    QCOMPARE(p.client.readSome(10, 0).error, SockError::PeerClosed);
}

void TestTcpClient::readSomeGivesWhatIsThere()
{
    Pair p;
    QVERIFY(p.open());
    // A limit of 0 makes the call a poll: with nothing queued it answers Timeout without waiting.
    QCOMPARE(p.client.readSome(100, 0).error, SockError::Timeout);
    QVERIFY(sendAll(p.peer, "hello"));
    // Waiting for all five bytes makes the split below certain: the first read takes 3 of them
    // although 5 are there, and the second takes the remaining 2 although it allows 100.
    QVERIFY(waitUntil([&] { return p.client.bytesAvailable() == 5; }));
    const SockRead r = p.client.readSome(3, 5000);
    QVERIFY(r.ok());
    QCOMPARE(r.data, QByteArray("hel"));
    QCOMPARE(p.client.readSome(100, 5000).data, QByteArray("lo"));
    // Zero bytes are an invalid request for readSome(), while readExactly() has what it was asked
    // for from the start and succeeds.
    QCOMPARE(p.client.readSome(0, 0).error, SockError::InvalidArgument);
    QCOMPARE(p.client.readExactly(0, 0).error, SockError::None);
}

void TestTcpClient::cancelWakesBlockedRead_data()
{
    // A reader whose last read found nothing waits before it reads: the cancel reaches that too.
    QTest::addColumn<bool>("waitedBefore");
    QTest::addRow("first read") << false;
    QTest::addRow("after a read that waited") << true;
}

void TestTcpClient::cancelWakesBlockedRead()
{
    QFETCH(bool, waitedBefore);
    Pair p;
    QVERIFY(p.open());
    // This poll finds nothing, which brings the client into the state that the second row is
    // about.
    if (waitedBefore)
        QCOMPARE(p.client.readSome(10, 0).error, SockError::Timeout);
    SockRead r;
    std::atomic_bool started{false};
    StopGuard reader([&] { p.client.cancel(); });
    reader.start([&] {
        started = true;
        r = p.client.readExactly(10, -1);
    });
    // started is set just before the read, so the cancel may land before the thread blocks or
    // after it. Both orders end in Cancelled because a cancel stays set until close().
    QVERIFY(waitUntil([&] { return started.load(); }));
    reader.stop(); // cancels
    QCOMPARE(r.error, SockError::Cancelled);
    QVERIFY(p.client.isCancelled());
}

void TestTcpClient::cancelIsStickyUntilClose()
{
    Pair p;
    QVERIFY(p.open());
    QVERIFY(sendAll(p.peer, "data"));
    p.client.cancel();
    // The cancel takes precedence over the bytes the peer has sent. With a limit of -1, a call
    // that overlooked it could wait for good.
    QCOMPARE(p.client.readSome(10, -1).error, SockError::Cancelled);
    QCOMPARE(p.client.writeAll("x", -1).error, SockError::Cancelled);
    QVERIFY(p.client.waitForCancel(-1));
    p.client.close();
    QVERIFY(!p.client.isCancelled());
    QVERIFY(!p.client.waitForCancel(0));
    // After close() the same object can connect again; the listener of the Pair is still open to
    // take it.
    QVERIFY(p.client.connect(QStringLiteral("127.0.0.1"), portOf(p.lfd), 5000).ok());
}

// A stop that lands while connect is still closing the previous socket must not be cleared by
// that close: the connect gives up instead of connecting, and the cancel stays until close().
// Holding the write lock parks connect inside its close; the peer seeing the old socket's
// shutdown tells that it got there.
void TestTcpClient::cancelDuringReconnectIsKept()
{
    Pair p;
    QVERIFY(p.open());
    SockResult r;
    std::atomic_bool locked{false};
    std::atomic_bool release{false};
    // Both threads belong to one guard. Its stop action sets release, which lets the lock holder
    // go on; the connect then follows by itself once the write lock is free.
    StopGuard threads([&] { release = true; });
    threads.start([&] {
        // The lock is held until the lambda returns, so cancel() is called while the connect is
        // still parked in its close.
        auto writes = p.client.lockWrites();
        locked = true;
        waitUntil([&] { return release.load(); });
        p.client.cancel();
    });
    // The lock has to be taken before the connect starts, or its close would run through without
    // parking.
    QVERIFY(waitUntil([&] { return locked.load(); }));
    threads.start([&] { r = p.client.connect(QStringLiteral("127.0.0.1"), portOf(p.lfd), 5000); });
    // The outcome is stored and checked after stop(), so that both threads have been let go before
    // a failed check leaves the test.
    const bool shutDown = seesClose(p.peer);
    threads.stop(); // releases the lock: the stopper cancels, the connect gives up
    QVERIFY(shutDown);
    QCOMPARE(r.error, SockError::Cancelled);
    QVERIFY(!p.client.isConnected());
    QVERIFY(p.client.isCancelled());
    p.client.close();
    QVERIFY(!p.client.isCancelled());
}

void TestTcpClient::shutdownFromAnotherThreadEndsRead()
{
    Pair p;
    QVERIFY(p.open());
    SockRead r;
    StopGuard reader([&] { p.client.shutdown(); });
    reader.start([&] { r = p.client.readExactly(10, -1); });
    QVERIFY(waitUntil([&] { return p.client.isConnected(); }));
    // The shutdown may come before the read has blocked or after it; PeerClosed is the expected
    // end in both cases.
    reader.stop(); // shuts down
    QCOMPARE(r.error, SockError::PeerClosed);
    // Unlike a cancel, shutdown() ends the connection itself, so the peer notices it too, though
    // the client has not been closed.
    QVERIFY(seesClose(p.peer));
}

void TestTcpClient::writeToClosedPeerGivesResetNotSignal()
{
    Pair p;
    QVERIFY(p.open());
    ::close(std::exchange(p.peer, -1));
    // The first write may still be taken by the kernel; the peer's reset breaks a later one.
    SockResult r;
    // The loop stops at the first write that fails; up to 100 writes of 1 KiB leave time for the
    // reset to come back.
    for (int i = 0; i < 100 && r.ok(); ++i)
        r = p.client.writeAll(QByteArray(1024, 'a'), 1000);
    QCOMPARE(r.error, SockError::Reset);
    // Timing decides between the two: ECONNRESET when the call picks up the reset, EPIPE when the
    // socket already knows that it is broken. Both have to arrive as a result, since a plain
    // send() would also raise SIGPIPE, which ends the process by default.
    QVERIFY(r.sysError == EPIPE || r.sysError == ECONNRESET);
    QVERIFY(!p.client.isConnected());
}

void TestTcpClient::writeTimesOutWhenPeerDoesNotRead()
{
    Pair p;
    QVERIFY(p.open());
    // Linux doubles the size asked for, so the buffers are small but not exactly 4096 bytes. With
    // both ends kept small, 8 MiB can't disappear into the kernel and the write has to stall.
    const int small = 4096;
    ::setsockopt(p.client.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(p.peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const QByteArray lots(8 * 1024 * 1024, 'q');
    const SockResult r = p.client.writeAll(lots, 200);
    QCOMPARE(r.error, SockError::Timeout);
    // count tells how much was sent before the limit ran out: more than nothing, as the buffers
    // took some, but less than the whole.
    QVERIFY(r.count > 0);
    QVERIFY(r.count < lots.size());
}

void TestTcpClient::writeHeadAndBody_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("body");
    QTest::addRow("head and body") << QByteArray("head:") << QByteArray("body");
    QTest::addRow("body only") << QByteArray() << QByteArray("body");
    QTest::addRow("head only") << QByteArray("head") << QByteArray();
    // Far more than a small send buffer takes: the sends go out in parts, one of them
    // ending inside the head and the next taking the rest of the head and the first of the body.
    QByteArray head(300 * 1000, 'h'), body(300 * 1000, 'b');
    // The marks at every 7th byte of the head and every 5th of the body make the contents uneven,
    // so bytes that are lost, repeated or shifted between partial sends show up. At i = 14 the
    // head holds '4' (14 % 10 = 4), at i = 30 the body holds 'E' (30 % 26 = 4).
    for (qsizetype i = 0; i < head.size(); i += 7)
        head[i] = char('0' + i % 10);
    for (qsizetype i = 0; i < body.size(); i += 5)
        body[i] = char('A' + i % 26);
    QTest::addRow("larger than the send buffer") << head << body;
}

void TestTcpClient::writeHeadAndBody()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, body);
    Pair p;
    QVERIFY(p.open());
    const int small = 4096;
    ::setsockopt(p.client.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    SockResult w;
    StopGuard writer([&] { p.client.cancel(); });
    writer.start([&] { w = p.client.writeAll(head, body, 10000); });
    // The peer reads while the writer sends: the last row's 600,000 bytes don't fit in the small
    // send buffer, so the write depends on being drained.
    const QByteArray got = recvAll(p.peer, head.size() + body.size(), 10000);
    writer.join();
    QVERIFY2(w.ok(), qPrintable(w.text));
    // count covers head and body together: in the first row 5 + 4 = 9.
    QCOMPARE(w.count, head.size() + body.size());
    QCOMPARE(got.size(), head.size() + body.size());
    QVERIFY(got == head + body);
}

void TestTcpClient::concurrentWritersDoNotInterleave()
{
    Pair p;
    QVERIFY(p.open());
    constexpr int Frames = 200;
    constexpr int FrameSize = 3000;
    // A call sends one frame of a single letter. writeAll() has to keep the other writer out until
    // its frame is through, even when the frame goes out in several sends.
    auto writer = [&](char fill) {
        for (int i = 0; i < Frames; ++i)
            p.client.writeAll(QByteArray(FrameSize, fill), 10000);
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    // Reading goes on while both writers run, as 2 * 200 * 3000 = 1,200,000 bytes may be more than
    // the socket buffers hold.
    const QByteArray all = recvAll(p.peer, 2 * Frames * FrameSize, 10000);
    a.join();
    b.join();
    QCOMPARE(all.size(), 2 * Frames * FrameSize);
    for (int f = 0; f < 2 * Frames; ++f) {
        // The two writers may take turns in any order, so a frame is compared with its own first
        // byte: all 3000 bytes have to be that letter.
        const QByteArray frame = all.mid(f * FrameSize, FrameSize);
        QVERIFY2(frame.count(frame.at(0)) == FrameSize, "frames of two writers interleaved");
    }
}

void TestTcpClient::concurrentReadersTakeWholeReads()
{
    Pair p;
    QVERIFY(p.open());
    constexpr int Frames = 100;
    constexpr int FrameSize = 5000;
    QByteArray wire;
    // Frame i is filled with the letter 'a' + i % 26, so neighbouring frames differ and a read
    // that took parts of two shows two letters. Frame 27, for example, is all 'b'.
    for (int i = 0; i < 2 * Frames; ++i)
        wire += QByteArray(FrameSize, char('a' + i % 26));
    std::atomic_int bad{0};
    auto reader = [&] {
        for (int i = 0; i < Frames; ++i) {
            const SockRead r = p.client.readExactly(FrameSize, 10000);
            // The failed read is tested first, because at(0) needs at least one byte and a failed
            // read may have none. The count is atomic as both readers add to it.
            if (!r || r.data.count(r.data.at(0)) != FrameSize)
                ++bad;
        }
    };
    StopGuard readers([&] { p.client.cancel(); });
    readers.start(reader);
    readers.start(reader);
    QVERIFY(sendAll(p.peer, wire));
    // join() lets the readers finish on their own. Between them they ask for 2 * 100 frames, which
    // is just what was sent.
    readers.join();
    QCOMPARE(bad.load(), 0);
}

void TestTcpClient::closeWaitsForAForeignReader()
{
    Pair p;
    QVERIFY(p.open());
    SockRead r;
    std::atomic_bool started{false};
    StopGuard reader([&] { p.client.close(); });
    reader.start([&] {
        started = true;
        r = p.client.readExactly(10, -1);
    });
    QVERIFY(waitUntil([&] { return started.load(); }));
    // The reader is woken by the shutdown and has let go of the socket before close frees it.
    reader.stop(); // closes
    // NotConnected is the answer when close() comes first and the read finds no socket; PeerClosed
    // when the read was already waiting and the shutdown woke it.
    QVERIFY(r.error == SockError::PeerClosed || r.error == SockError::NotConnected);
    QCOMPARE(p.client.fd(), -1);
}

void TestTcpClient::checkForDisconnect()
{
    Pair p;
    QVERIFY(p.open());
    QVERIFY(p.client.checkForDisconnect().ok());
    QVERIFY(sendAll(p.peer, "x"));
    QVERIFY(waitUntil([&] { return p.client.bytesAvailable() == 1; }));
    QVERIFY(p.client.checkForDisconnect().ok());
    QCOMPARE(p.client.bytesAvailable(), 1);  // nothing was consumed
    ::close(std::exchange(p.peer, -1));
    // The peer's close lies behind the unread byte in the stream, so the byte can still be read,
    // and the check reports the close after that.
    QCOMPARE(p.client.readSome(1, 5000).data, QByteArray("x"));
    QVERIFY(waitUntil([&] { return !p.client.checkForDisconnect().ok(); }));
    QCOMPARE(p.client.checkForDisconnect().error, SockError::PeerClosed);
}

void TestTcpClient::adoptedSocket()
{
    const int lfd = tcpSocket(8);
    const int other = connectTo(portOf(lfd));
    QVERIFY(other >= 0);
    const int accepted = acceptOne(lfd);
    QVERIFY(accepted >= 0);
    {
        // From here the client owns the descriptor and closes it at the end of the block, as
        // seesClose(other) checks below. The test must not close accepted itself.
        TcpClient c(accepted);
        QVERIFY(c.isConnected());
        QCOMPARE(c.fd(), accepted);
        // Non-blocking after adoption: an empty read times out instead of hanging.
        QCOMPARE(c.readSome(10, 0).error, SockError::Timeout);
        QVERIFY(c.writeAll("hi", 1000).ok());
    }
    QCOMPARE(recvAll(other, 2), QByteArray("hi"));
    QVERIFY(seesClose(other));
    ::close(other);
    ::close(lfd);
}

void TestTcpClient::operationsWhenNotConnected()
{
    TcpClient c;
    QCOMPARE(c.readExactly(1, 0).error, SockError::NotConnected);
    QCOMPARE(c.readSome(1, 0).error, SockError::NotConnected);
    QCOMPARE(c.writeAll("x", 0).error, SockError::NotConnected);
    QCOMPARE(c.checkForDisconnect().error, SockError::NotConnected);
    QCOMPARE(c.bytesAvailable(), 0);
    QCOMPARE(c.peerPort(), quint16(0));
    QVERIFY(c.localAddress().isEmpty());
    // With no socket there is nothing to shut down or close, and a second close() has to pass like
    // the first.
    c.shutdown();
    c.close();
    c.close();
}

void TestTcpClient::keepAlive()
{
    Pair p;
    QVERIFY(p.open());
    // The number is kept in a variable because fd() turns to -1 when the client closes, and the
    // last check needs the old number.
    const int fd = p.client.fd();
    // The times are given in milliseconds while the kernel counts in whole seconds, so 2000
    // becomes 2.
    QCOMPARE(setsockkeepalive(fd, 2000, 1500), 1);
    int on = 0, idle = 0, interval = 0;
    socklen_t len = sizeof(int);
    ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &len);
    ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &len);
    ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, &len);
    QCOMPARE(on, 1);
    QCOMPARE(idle, 2);
    QCOMPARE(interval, 2);  // 1.5 s rounds up to whole seconds

    // This overload takes the on/off state as a flag. The idle time of 0 has to be raised to 1,
    // the smallest value the kernel accepts.
    QCOMPARE(setsockkeepalive(fd, true, 0, 0), 1);
    ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &len);
    QCOMPARE(idle, 1);
    QCOMPARE(setsockkeepalive(fd, false, 0, 0), 1);
    ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &len);
    QCOMPARE(on, 0);

    QCOMPARE(setsockkeepalive(-1, 2000, 1000), 0);
    p.client.close();
    // The number no longer names an open descriptor, so setting the option fails. No socket may be
    // opened between the close and this line, as it could be given the same number.
    QCOMPARE(setsockkeepalive(fd, 2000, 1000), 0);  // closed socket
}

void TestTcpClient::withoutCancelEventConnectRefuses()
{
    const int lfd = tcpSocket(8);
    // Cap descriptors at the lowest free number, so that the client's eventfd cannot be made.
    const int lowest = ::dup(0);
    ::close(lowest);
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    rlimit tight = old;
    // The limit is one above the highest number a new descriptor may get. If the lowest free
    // number is 5, a limit of 5 leaves 0 to 4, which are all taken, so the next descriptor fails.
    // The listener is opened before this for the same reason.
    tight.rlim_cur = rlim_t(lowest);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // The limit is put back right after the construction, since the connect and the second client
    // below need descriptors again. The heap object outlives that step without a scope of its own.
    auto client = std::make_unique<TcpClient>();
    ::setrlimit(RLIMIT_NOFILE, &old);

    QVERIFY(!client->hasCancelEvent());
    const SockResult r = client->connect(QStringLiteral("127.0.0.1"), portOf(lfd), 1000);
    // Without the event a cancel could not wake a blocked connect, so connect() refuses with a
    // text that names the cause, although the listener is there.
    QCOMPARE(r.error, SockError::System);
    QVERIFY(r.text.contains(QStringLiteral("cancel event")));
    QVERIFY(TcpClient().hasCancelEvent());
    ::close(lfd);
}

QTEST_APPLESS_MAIN(TestTcpClient)
#include "tst_tcpclient.moc"
