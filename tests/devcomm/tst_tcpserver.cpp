/*
 * Drives TcpServer over loopback, with raw descriptors or a TcpClient as peers, and checks which
 * callbacks run, in what order and how a connection ends. A connection goes through the connect
 * callback, then through execute again and again until that answers false or throws, and last
 * through the disconnect callback. These run on the server's threads, so what they record is
 * atomic or guarded by a mutex. The tests wait for a counter or for connectionCount() before they
 * check a state, since the callbacks and the server's own list change at different moments.
 */
#include "devcomm/tcpserver.h"

#include "testpeer.h"

#include <mutex>
#include <stdexcept>
#include <thread>

#include <QDir>
#include <QElapsedTimer>
#include <QStringList>
#include <QTest>

using namespace testpeer;

namespace {

// What the callbacks saw, from the connection threads.
struct Log {
    // Guards the two lists; mutable so that the const snapshot() can lock it. The counters are
    // atomic instead, which lets waitUntil() poll them without the lock.
    mutable std::mutex mutex;
    QStringList lines;
    std::atomic_int connects{0};
    std::atomic_int executes{0};
    std::atomic_int disconnects{0};
    QStringList errors;

    void add(const QString &line)
    {
        std::lock_guard lock(mutex);
        lines << line;
    }
    QStringList snapshot() const
    {
        // The copy is made under the lock, so the caller can compare it while connection threads
        // go on adding lines.
        std::lock_guard lock(mutex);
        return lines;
    }
};

// The callbacks keep a reference to log, so log has to outlive the server. The tests declare it
// first: the server is then destroyed, with its threads joined, while log still exists. A test
// that needs an execute handler sets its own.
void logCallbacks(TcpServer &server, Log &log)
{
    server.setOnConnect([&log](TcpConnection &) {
        ++log.connects;
        return true;
    });
    server.setOnDisconnect([&log](TcpConnection &c) {
        {
            std::lock_guard lock(log.mutex);
            log.errors << c.errorText();
        }
        // Counted after the text is stored, so a test that has seen the count also finds the text
        // in errors.
        ++log.disconnects;
    });
}

} // namespace

class TestTcpServer : public QObject
{
    Q_OBJECT

private slots:
    void callbacksInIndyOrder();
    void endingAConnection_data();
    void endingAConnection();
    void stopWithManyConnections_data();
    void stopWithManyConnections();
    void stopReportsThreadsItCouldNotJoin();
    void peerEndsDuringPause_data();
    void peerEndsDuringPause();
    void foreignThreadWritesWhileExecuteRuns();
    void disconnectFromAnotherThread();
    void listenErrors();
    void severalPorts();
    void maxConnections();
    void destructorStops();
    void restartOnSamePort();
    void lockedConnectionList();
};

void TestTcpServer::callbacksInIndyOrder()
{
    struct Session {
        int frames = 0;
    };
    Log log;
    TcpServer server;
    server.setOnConnect([&](TcpConnection &c) {
        log.add(QStringLiteral("connect"));
        // The session travels with the connection: connect creates it, execute counts the frames
        // in it and disconnect reads the total.
        c.setData(std::make_shared<Session>());
        return true;
    });
    server.setOnExecute([&](TcpConnection &c) {
        log.add(QStringLiteral("execute"));
        // When the client closes, this read fails and the handler answers false, which ends the
        // loop.
        const SockRead r = c.client().readExactly(4, 5000);
        if (!r)
            return false;
        ++c.data<Session>()->frames;
        return c.client().writeAll(r.data.toUpper(), 5000).ok();
    });
    server.setOnDisconnect([&](TcpConnection &c) {
        log.add(QStringLiteral("disconnect %1").arg(c.data<Session>()->frames));
        ++log.disconnects;
    });
    // Port 0 lets the kernel pick a free port, so tests don't collide; serverPort() tells which
    // one it was.
    QVERIFY(server.listen(QStringLiteral("127.0.0.1"), 0).ok());
    QVERIFY(server.isListening());
    QVERIFY(server.serverPort() != 0);

    TcpClient client;
    QVERIFY(client.connect(QStringLiteral("127.0.0.1"), server.serverPort(), 5000).ok());
    for (const QByteArray &frame : {QByteArray("abcd"), QByteArray("efgh"), QByteArray("ijkl")}) {
        QVERIFY(client.writeAll(frame, 5000).ok());
        QCOMPARE(client.readExactly(4, 5000).data, frame.toUpper());
    }
    client.close();
    QVERIFY(waitUntil([&] { return log.disconnects == 1; }));
    // Three frames make three full passes. The fourth execute is the pass that was waiting for a
    // frame when the client closed: its read fails before the increment, so the session still says
    // 3.
    QCOMPARE(log.snapshot(),
             QStringList({"connect", "execute", "execute", "execute", "execute", "disconnect 3"}));
    // A connection is still listed while its disconnect callback runs, so the count falls a little
    // later and needs a wait of its own.
    QVERIFY(waitUntil([&] { return server.connectionCount() == 0; }));
    QVERIFY(server.stop(5000));
    QVERIFY(!server.isListening());
}

void TestTcpServer::endingAConnection_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("errorText");
    QTest::addRow("connect refuses") << "refuse" << "";
    QTest::addRow("connect throws") << "connect throws" << "Auth false";
    QTest::addRow("execute throws") << "execute throws" << "item obj error";
    QTest::addRow("execute answers false") << "execute false" << "";
    // The callback reads the text before it throws, so the text is empty here. What the row checks
    // is that the exception ends with the connection and leaves the server able to stop.
    QTest::addRow("disconnect throws") << "disconnect throws" << "";
}

void TestTcpServer::endingAConnection()
{
    QFETCH(QString, how);
    QFETCH(QString, errorText);
    Log log;
    TcpServer server;
    server.setOnConnect([&](TcpConnection &) {
        ++log.connects;
        if (how == QLatin1String("connect throws"))
            throw std::runtime_error("Auth false");
        return how != QLatin1String("refuse");
    });
    server.setOnExecute([&](TcpConnection &) {
        ++log.executes;
        if (how == QLatin1String("execute throws"))
            throw std::runtime_error("item obj error");
        return false;
    });
    QString seen;
    server.setOnDisconnect([&](TcpConnection &c) {
        seen = c.errorText();
        ++log.disconnects;
        if (how == QLatin1String("disconnect throws"))
            throw std::runtime_error("late failure");
    });
    QVERIFY(server.listen(QStringLiteral("127.0.0.1"), 0).ok());
    const int peer = connectTo(server.serverPort());
    QVERIFY(peer >= 0);
    QVERIFY(seesClose(peer));
    // Once the connection has left the list its callbacks are done, so the counters and seen are
    // final and can be read from this thread.
    QVERIFY(waitUntil([&] { return server.connectionCount() == 0; }));
    QCOMPARE(log.connects.load(), 1);
    QCOMPARE(log.disconnects.load(), 1);
    // A connect callback that refuses or throws skips execute, but disconnect still runs once, as
    // it does in the other rows.
    const bool executes = how != QLatin1String("refuse") && how != QLatin1String("connect throws");
    QCOMPARE(log.executes.load(), executes ? 1 : 0);
    QCOMPARE(seen, errorText);
    ::close(peer);
    QVERIFY(server.stop(5000));
}

void TestTcpServer::stopWithManyConnections_data()
{
    QTest::addColumn<QString>("execute");
    QTest::addColumn<bool>("lean"); // small stacks, one descriptor per connection
    // Four ways of waiting times two setups make eight rows.
    for (bool lean : {false, true}) {
        const char *tag = lean ? ", lean" : "";
        QTest::addRow("blocked in a read%s", tag) << "read" << lean;
        QTest::addRow("pausing between passes%s", tag) << "pause" << lean;
        QTest::addRow("without execute handler%s", tag) << "none" << lean;
        QTest::addRow("blocked in connect, reading the first frame%s", tag) << "connect" << lean;
    }
}

void TestTcpServer::stopWithManyConnections()
{
    QFETCH(QString, execute);
    QFETCH(bool, lean);
    constexpr int Count = 50;
    // Threads and descriptors are counted before the server exists, so the later counts can be
    // compared with a state that has none of its own.
    const int threadsBefore = threadCount();
    const int fdsBefore = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
    std::vector<int> peers;
    {
        Log log;
        TcpServer server;
        logCallbacks(server, log);
        if (lean) {
            server.setThreadStackSize(128 * 1024);
            server.setOneDescriptorPerConnection(true);
        }
        // These handlers wait without limit or for a whole minute, so a stop() that returns in
        // time must have woken them. In the row without a handler the connections simply stay
        // open.
        if (execute == QLatin1String("read"))
            server.setOnExecute([](TcpConnection &c) { return c.client().readSome(100, -1).ok(); });
        else if (execute == QLatin1String("pause"))
            server.setOnExecute([](TcpConnection &c) { return c.pause(60000); });
        else if (execute == QLatin1String("connect"))
            server.setOnConnect([&log](TcpConnection &c) {
                // This handler replaces the one from logCallbacks(), so it has to count for
                // itself. It counts before the read, because the wait below needs the number while
                // the handlers are still blocked.
                ++log.connects;
                return c.client().readExactly(18, -1).ok();
            });
        QVERIFY(server.listen(QStringLiteral("127.0.0.1"), 0).ok());
        for (int i = 0; i < Count; ++i) {
            peers.push_back(connectTo(server.serverPort()));
            QVERIFY(peers.back() >= 0);
        }
        QVERIFY(waitUntil([&] { return log.connects == Count; }));
        QCOMPARE(server.connectionCount(), Count);
        // A thread for each connection and at least one more for the server: 50 + 1 above the
        // number before.
        QVERIFY(threadCount() >= threadsBefore + Count + 1);
        // Each connection holds its socket, plus its cancel event unless lean; the peers hold one each.
        const int fds = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
        // For 50 connections this allows 50 * 3 + 8 = 158 new descriptors, or 50 * 2 + 8 = 108
        // when lean. The 8 are room beyond what the connections and peers hold.
        QVERIFY2(fds - fdsBefore <= Count * (lean ? 2 : 3) + 8, qPrintable(QString::number(fds - fdsBefore)));

        QElapsedTimer t;
        t.start();
        // The threads have been joined when stop() answers true, so the checks after it need no
        // waiting.
        QVERIFY(server.stop(5000));
        QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(server.connectionCount(), 0);
        QCOMPARE(log.disconnects.load(), Count);
        QVERIFY(!server.isListening());
        QCOMPARE(server.serverPort(), quint16(0));
        QVERIFY(server.serverPorts().empty());
    }
    for (int fd : peers) {
        QVERIFY(seesClose(fd));
        ::close(fd);
    }
    // join() returns a moment before the kernel drops the task entry.
    QVERIFY2(waitUntil([&] { return threadCount() == threadsBefore; }),
             qPrintable(QStringLiteral("%1 threads before, %2 after").arg(threadsBefore).arg(threadCount())));
}

void TestTcpServer::peerEndsDuringPause_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("lean");
    for (bool lean : {false, true}) {
        const char *tag = lean ? ", lean" : "";
        QTest::addRow("graceful close%s", tag) << "close" << lean;
        QTest::addRow("only the write half closed%s", tag) << "half" << lean;
        QTest::addRow("data, then a graceful close%s", tag) << "data" << lean;
        QTest::addRow("reset%s", tag) << "reset" << lean;
    }
}

void TestTcpServer::peerEndsDuringPause()
{
    // A loop that pauses a minute between passes lets a peer that went away go at once, however
    // it went; arriving data alone does not end the pause.
    QFETCH(QString, how);
    QFETCH(bool, lean);
    Log log;
    TcpServer server;
    logCallbacks(server, log);
    // The row decides whether a connection has a cancel event of its own; the pause has to notice
    // the peer's end in both setups.
    server.setOneDescriptorPerConnection(lean);
    server.setOnExecute([&log](TcpConnection &c) {
        ++log.executes;
        return c.pause(60000);
    });
    QVERIFY(server.listen(QStringLiteral("127.0.0.1"), 0).ok());
    const int peer = connectTo(server.serverPort());
    QVERIFY(peer >= 0);
    // The first pass has to be under way before the peer leaves, so that the end arrives in or
    // just before the pause and not before execute is reached.
    QVERIFY(waitUntil([&] { return log.executes == 1; }));
    // Nobody reads these bytes, so the close that follows lies behind unread data and the pause
    // has to notice it all the same.
    if (how == QLatin1String("data"))
        QVERIFY(sendAll(peer, "unasked"));
    if (how == QLatin1String("half")) {
        ::shutdown(peer, SHUT_WR);
    } else if (how == QLatin1String("reset")) {
        // Lingering switched on with a time of 0 makes close() send a reset in place of the normal
        // end of the stream.
        const linger hard{1, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    // In the "half" row the descriptor stays open: the server sees the end of the stream while the
    // peer could still receive. It is closed further down, after the connection has gone.
    if (how != QLatin1String("half"))
        ::close(peer);
    // The 10 s limit is far below the pause of 60 s, so a pause that slept through the peer's end
    // fails here.
    QVERIFY(waitUntil([&] { return log.disconnects == 1; }, 10000));
    // One pass in every row: the pause answers false when the peer has gone, which ends the loop,
    // and the bytes of the "data" row have not started a second pass.
    QCOMPARE(log.executes.load(), 1);
    QVERIFY(waitUntil([&] { return server.connectionCount() == 0; }));
    if (how == QLatin1String("half"))
        ::close(peer);
    QVERIFY(server.stop(5000));
}

void TestTcpServer::stopReportsThreadsItCouldNotJoin()
{
    // A callback that ignores every wake-up keeps its thread; stop says so and the destructor joins.
    std::atomic_bool release{false};
    std::atomic_bool inside{false};
    // Held by pointer so that the test chooses when the destructor runs, which has to be after
    // release is set.
    auto server = std::make_unique<TcpServer>();
    server->setOnExecute([&](TcpConnection &) {
        inside = true;
        // The loop watches just this flag and doesn't touch the socket, so neither a cancel nor a
        // shutdown gets through to it.
        while (!release.load())
            std::this_thread::yield();
        return false;
    });
    QVERIFY(server->listen(QStringLiteral("127.0.0.1"), 0).ok());
    const int peer = connectTo(server->serverPort());
    QVERIFY(waitUntil([&] { return inside.load(); }));
    QElapsedTimer t;
    t.start();
    // The handler is still spinning after 100 ms, so its thread can't be joined and the answer is
    // false.
    QVERIFY(!server->stop(100));
    QVERIFY(t.elapsed() < 3000);
    // release has to be set before reset(): the destructor joins the handler's thread and would
    // otherwise wait for good.
    release = true;
    server.reset();
    ::close(peer);
}

void TestTcpServer::foreignThreadWritesWhileExecuteRuns()
{
    constexpr int FrameSize = 2000;
    constexpr int OwnFrames = 200;
    constexpr int ForeignFrames = 200;
    TcpServer server;
    std::atomic_int ownSent{0};
    server.setOnExecute([&](TcpConnection &c) {
        // Passes of one connection follow one another and there is one connection here, so nothing
        // comes between this test and the increment.
        if (ownSent < OwnFrames) {
            ++ownSent;
            return c.client().writeAll(QByteArray(FrameSize, 'A'), 5000).ok();
        }
        // After its own 200 frames the handler stays here, which keeps the connection open for the
        // foreign writes until the peer closes.
        c.client().waitForDisconnect(-1);
        return false;
    });
    QVERIFY(server.listen(QStringLiteral("127.0.0.1"), 0).ok());
    const int peer = connectTo(server.serverPort());
    QVERIFY(peer >= 0);
    QVERIFY(waitUntil([&] { return server.connectionCount() == 1; }));
    // The shared pointer keeps the connection object alive for the foreign thread, even if the
    // server drops it from its list.
    const std::shared_ptr<TcpConnection> connection = server.connections().front();

    std::thread foreign([&] {
        for (int i = 0; i < ForeignFrames; ++i) {
            // Two writes under one hold stay one frame on the wire.
            auto hold = connection->client().lockWrites();
            // The thread already holds the write lock, and writeAll() has to get through for the
            // holder while it keeps the execute thread out.
            connection->client().writeAll(QByteArray(FrameSize / 2, 'B'), 5000);
            connection->client().writeAll(QByteArray(FrameSize / 2, 'B'), 5000);
        }
    });
    // (200 + 200) * 2000 = 800,000 bytes, read while both writers are still sending.
    const QByteArray all = recvAll(peer, (OwnFrames + ForeignFrames) * FrameSize, 10000);
    foreign.join();
    QCOMPARE(all.size(), (OwnFrames + ForeignFrames) * FrameSize);
    int foreignSeen = 0;
    // The frames of both writers are 2000 bytes long, so cuts at multiples of 2000 fall on frame
    // borders. A foreign frame torn between its two halves of 1000 would show both letters.
    for (qsizetype f = 0; f < all.size() / FrameSize; ++f) {
        const QByteArray frame = all.mid(f * FrameSize, FrameSize);
        QVERIFY2(frame.count(frame.at(0)) == FrameSize, "writes of two threads interleaved");
        foreignSeen += frame.at(0) == 'B';
    }
    QCOMPARE(foreignSeen, ForeignFrames);
    ::close(peer);
    QVERIFY(server.stop(5000));
}

void TestTcpServer::disconnectFromAnotherThread()
{
    Log log;
    TcpServer server;
    logCallbacks(server, log);
    server.setOnExecute([](TcpConnection &c) { return c.client().readSome(100, -1).ok(); });
    QVERIFY(server.listen(QStringLiteral("127.0.0.1"), 0).ok());
    const int first = connectTo(server.serverPort());
    const int second = connectTo(server.serverPort());
    // Both connections have to be listed before one is taken from the list.
    QVERIFY(waitUntil([&] { return server.connectionCount() == 2; }));

    // The test takes the front entry to be the connection opened first, and checks that by waiting
    // for the close on that descriptor.
    server.connections().front()->disconnect();
    QVERIFY(seesClose(first));
    QVERIFY(waitUntil([&] { return log.disconnects == 1; }));
    QVERIFY(waitUntil([&] { return server.connectionCount() == 1; }));
    // The other connection and the listener carry on.
    QVERIFY(sendAll(second, "still here"));
    const int third = connectTo(server.serverPort());
    QVERIFY(waitUntil([&] { return server.connectionCount() == 2; }));
    QVERIFY(server.stop(5000));
    // The first connection ended by itself and the other two through stop(); each had its
    // disconnect callback.
    QCOMPARE(log.disconnects.load(), 3);
    for (int fd : {first, second, third})
        ::close(fd);
}

void TestTcpServer::listenErrors()
{
    TcpServer first;
    QVERIFY(first.listen(QStringLiteral("127.0.0.1"), 0).ok());
    // A server that is already listening refuses another listen(), even for a port of the kernel's
    // choice.
    QCOMPARE(first.listen(QStringLiteral("127.0.0.1"), 0).error, SockError::InvalidArgument);

    TcpServer second;
    const SockResult inUse = second.listen(QStringLiteral("127.0.0.1"), first.serverPort());
    QCOMPARE(inUse.error, SockError::AddressInUse);
    QVERIFY2(inUse.text.contains(QString::number(first.serverPort())), qPrintable(inUse.text));
    QVERIFY(!second.isListening());

    // All ports or none: the free one is not left bound when the other is taken.
    const SockResult partly = second.listen(QStringLiteral("127.0.0.1"), {0, first.serverPort()});
    QCOMPARE(partly.error, SockError::AddressInUse);
    // The free port stands first in the list, so a server that binds in that order already holds
    // it when the second fails, and has to give it back.
    QVERIFY(second.serverPorts().empty());
    // The vector type is spelled out to pick the overload for several ports; a bare {} could be
    // taken as the single port 0.
    QCOMPARE(second.listen(QStringLiteral("127.0.0.1"), std::vector<quint16>{}).error, SockError::InvalidArgument);
    // The address is from a range reserved for documentation, so the machine should have no
    // interface with it and the bind is expected to fail.
    QCOMPARE(second.listen(QStringLiteral("203.0.113.7"), 0).error, SockError::InvalidArgument);
    // The failed attempts leave nothing behind that would keep the same object from listening now.
    QVERIFY(second.listen(QStringLiteral("127.0.0.1"), 0).ok());
}

void TestTcpServer::severalPorts()
{
    TcpServer server;
    std::mutex mutex;
    std::vector<quint16> seen;
    server.setOnConnect([&](TcpConnection &c) {
        std::lock_guard lock(mutex);
        seen.push_back(c.listenPort());
        return true;
    });
    QVERIFY(server.listen(QStringLiteral("127.0.0.1"), {0, 0, 0}).ok());
    const std::vector<quint16> ports = server.serverPorts();
    QCOMPARE(ports.size(), size_t(3));
    QCOMPARE(server.serverPort(), ports[0]);
    QVERIFY(ports[0] != ports[1] && ports[1] != ports[2] && ports[0] != ports[2]);
    std::vector<int> peers;
    // The ports are used out of order, so listenPort() has to name the port a connection came in
    // on; the next entry of the list would be wrong.
    for (quint16 port : {ports[2], ports[0], ports[1]}) {
        peers.push_back(connectTo(port));
        // Waiting after each connect keeps seen in step with peers, so the last entry belongs to
        // the port just used.
        QVERIFY(waitUntil([&] {
            std::lock_guard lock(mutex);
            return seen.size() == peers.size();
        }));
        // Taken after the wait has ended: the predicate locks the same mutex, and a std::mutex
        // can't be locked twice by one thread. The guard goes at the end of the pass, before the
        // next wait.
        std::lock_guard lock(mutex);
        QCOMPARE(seen.back(), port);
    }
    QVERIFY(server.stop(5000));
    for (int fd : peers)
        ::close(fd);
}

void TestTcpServer::maxConnections()
{
    Log log;
    TcpServer server;
    logCallbacks(server, log);
    server.setMaxConnections(2);
    QVERIFY(server.listen(QStringLiteral("127.0.0.1"), 0).ok());
    const int a = connectTo(server.serverPort());
    const int b = connectTo(server.serverPort());
    QVERIFY(waitUntil([&] { return log.connects == 2; }));
    const int c = connectTo(server.serverPort());
    // The connect itself can succeed, because the kernel completes the handshake before the server
    // looks at the connection. The limit shows as a close, and the connect callback isn't called
    // for it.
    QVERIFY(seesClose(c));
    QCOMPARE(log.connects.load(), 2);
    // A place that frees up can be taken again.
    ::close(a);
    // The server needs a moment to notice that the peer has gone. A connect made before the count
    // falls could be turned away like the third one.
    QVERIFY(waitUntil([&] { return server.connectionCount() == 1; }));
    const int d = connectTo(server.serverPort());
    QVERIFY(waitUntil([&] { return log.connects == 3; }));
    QVERIFY(server.stop(5000));
    for (int fd : {b, c, d})
        ::close(fd);
}

void TestTcpServer::destructorStops()
{
    const int threadsBefore = threadCount();
    Log log;
    std::vector<int> peers;
    {
        TcpServer server;
        logCallbacks(server, log);
        server.setOnExecute([](TcpConnection &c) { return c.client().readSome(10, -1).ok(); });
        QVERIFY(server.listen(QStringLiteral("127.0.0.1"), 0).ok());
        for (int i = 0; i < 10; ++i)
            peers.push_back(connectTo(server.serverPort()));
        // Without this wait the server could be destroyed while connections are still in the
        // listen queue. Those would get no callbacks and the 10 disconnects below would not be
        // reached.
        QVERIFY(waitUntil([&] { return log.connects == 10; }));
    }
    // The destructor has joined the threads by now, so the number is final without a wait.
    QCOMPARE(log.disconnects.load(), 10);
    for (int fd : peers) {
        QVERIFY(seesClose(fd));
        ::close(fd);
    }
    QVERIFY(waitUntil([&] { return threadCount() == threadsBefore; }));
}

void TestTcpServer::restartOnSamePort()
{
    Log log;
    TcpServer server;
    logCallbacks(server, log);
    QVERIFY(server.listen(QStringLiteral("127.0.0.1"), 0).ok());
    // Kept before stop(), because serverPort() goes back to 0 once the server has stopped.
    const quint16 port = server.serverPort();
    const int peer = connectTo(port);
    QVERIFY(waitUntil([&] { return log.connects == 1; }));
    // The peer is still open, so the server closes first, and TCP leaves TIME_WAIT with the side
    // that closes first.
    QVERIFY(server.stop(5000));
    QVERIFY(seesClose(peer));
    ::close(peer);
    // The closed connection may linger in TIME_WAIT; the listener takes the port back anyway.
    const SockResult again = server.listen(QStringLiteral("127.0.0.1"), port);
    QVERIFY2(again.ok(), qPrintable(again.text));
    const int next = connectTo(port);
    // The callbacks set before the first listen() still apply after the restart, and the same log
    // goes on from 1 to 2.
    QVERIFY(waitUntil([&] { return log.connects == 2; }));
    QVERIFY(server.stop(5000));
    ::close(next);
}

void TestTcpServer::lockedConnectionList()
{
    Log log;
    TcpServer server;
    logCallbacks(server, log);
    QVERIFY(server.listen(QStringLiteral("127.0.0.1"), 0).ok());
    const int a = connectTo(server.serverPort());
    // Waiting for the first connection before opening the second fixes the order of their ids,
    // which is checked below.
    QVERIFY(waitUntil([&] { return log.connects == 1; }));
    const int b = connectTo(server.serverPort());
    QVERIFY(waitUntil([&] { return log.connects == 2; }));
    {
        // The list can't change while this object lives, so its entries can be used by index.
        const TcpServer::LockedConnections locked = server.lockConnections();
        QCOMPARE(locked.list().size(), size_t(2));
        QVERIFY(locked.list()[0]->id() < locked.list()[1]->id());
        // A connection that ends now runs its disconnect and waits to leave until the lock goes.
        ::close(a);
        // This wait passes with the list still locked, so the disconnect callback must be able to
        // run without that lock.
        QVERIFY(waitUntil([&] { return log.disconnects == 1; }));
    }
    // The lock went with the end of the block, so the closed connection can now leave the list.
    QVERIFY(waitUntil([&] { return server.connectionCount() == 1; }));
    QVERIFY(server.stop(5000));
    ::close(b);
}

QTEST_APPLESS_MAIN(TestTcpServer)
#include "tst_tcpserver.moc"
