#include <memory>
#include <vector>

#include <QElapsedTimer>
#include <QTest>

#include "core/helpers/ansicodec.h"
#include "luacontroller.h"
#include "lua/luadatapoll.h"
#include "lua/luadbgthread.h"
#include "msgsink.h"

using Peer = LuaControllerPeer;

class TestLuaDbgThread : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void textsAndErrorsReachTheWindow();
    void heartbeatWhileTheDeviceIsSilent();
    void badHeadDropsAndReconnects_data();
    void badHeadDropsAndReconnects();
    void droppedLinkReconnects();
    void unreachableThenReachable();
    void stopIsBounded_data();
    void stopIsBounded();
    void poolClearsEveryLink();

private:
    std::unique_ptr<TVARNOL_LuadbgThread> link(quint16 port, MessageSink &sink);

    std::unique_ptr<Peer> m_peer;
    TluaDataPoll m_pool;
};

void TestLuaDbgThread::init()
{
    m_peer = std::make_unique<Peer>();
    QVERIFY(m_peer->start({}));
}

std::unique_ptr<TVARNOL_LuadbgThread> TestLuaDbgThread::link(quint16 port, MessageSink &sink)
{
    auto t = std::make_unique<TVARNOL_LuadbgThread>();
    t->Avarnol_workinfo.Rhost = m_peer->host();
    t->Avarnol_workinfo.luadebugport = port;
    t->Amsgdataw = &sink;
    t->DBGDatapoll = &m_pool;
    return t;
}

void TestLuaDbgThread::textsAndErrorsReachTheWindow()
{
    MessageSink sink(&m_pool);
    auto t = link(m_peer->debugPort(), sink);
    t->start();
    QTRY_COMPARE(m_peer->debugConnections(), 1);
    const QByteArray gbk = AnsiCodec::encode(QStringLiteral("温度 21"));
    m_peer->sendDebug(Peer::frame(0x79, 0, gbk) + Peer::frame(0x33, 0, "unknown")
                      + Peer::frame(0x7A, 2, "lvm02:7.attempt to call nil") + Peer::frame(0x7B, 5, "lvm05:3.x")
                      + Peer::frame(0x79, 0, {}));
    QTRY_COMPARE(sink.got.size(), 4);
    QCOMPARE(sink.got[0].msg, msg_havenewdbgstr);
    QCOMPARE(sink.got[0].text, QStringLiteral("温度 21"));
    QCOMPARE(sink.got[0].lParam, qintptr(0));
    QCOMPARE(sink.got[1].msg, msg_luavmerror);
    QCOMPARE(sink.got[1].lParam, qintptr(2));
    QCOMPARE(sink.got[1].text, QStringLiteral("lvm02:7.attempt to call nil"));
    QCOMPARE(sink.got[2].msg, msg_luavmerror);
    QCOMPARE(sink.got[2].lParam, qintptr(5));
    QCOMPARE(sink.got[3].text, QString());
    QCOMPARE(t->connects(), 1);
}

void TestLuaDbgThread::heartbeatWhileTheDeviceIsSilent()
{
    MessageSink sink(&m_pool);
    auto t = link(m_peer->debugPort(), sink);
    t->heartbeatMs = 100;
    t->start();
    QTRY_VERIFY_WITH_TIMEOUT(m_peer->heartbeats() >= 3, 5000);
    QCOMPARE(m_peer->badFrames(), 0);
    QCOMPARE(m_peer->debugConnections(), 1);
}

void TestLuaDbgThread::badHeadDropsAndReconnects_data()
{
    QTest::addColumn<quint32>("rawsize");
    QTest::addRow("13") << 13u;
    QTest::addRow("16379") << 16379u;
    QTest::addRow("4 GiB") << 0xFFFFFFFFu;
}

void TestLuaDbgThread::badHeadDropsAndReconnects()
{
    QFETCH(quint32, rawsize);
    MessageSink sink(&m_pool);
    auto t = link(m_peer->debugPort(), sink);
    t->start();
    QTRY_COMPARE(m_peer->debugConnections(), 1);
    QByteArray bad = Peer::frame(0x79, 0, {});
    for (int i = 0; i < 4; ++i)
        bad[4 + i] = char(rawsize >> (8 * i));
    m_peer->sendDebug(Peer::frame(0x79, 0, "before") + bad + Peer::frame(0x79, 0, "lost"));
    QTRY_COMPARE_WITH_TIMEOUT(t->connects(), 2, 5000);
    QTRY_COMPARE(m_peer->debugConnections(), 2);
    m_peer->sendDebug(Peer::frame(0x79, 0, "after"));
    QTRY_COMPARE(sink.got.size(), 2);
    QCOMPARE(sink.got[0].text, QStringLiteral("before"));
    QCOMPARE(sink.got[1].text, QStringLiteral("after"));
}

void TestLuaDbgThread::droppedLinkReconnects()
{
    MessageSink sink(&m_pool);
    auto t = link(m_peer->debugPort(), sink);
    t->start();
    QTRY_COMPARE(m_peer->debugConnections(), 1);
    m_peer->dropDebugConnections();
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->debugConnections(), 2, 5000);
    m_peer->sendDebug(Peer::frame(0x79, 0, "back"));
    QTRY_COMPARE(sink.textsOf(msg_havenewdbgstr), QStringList{"back"});
}

void TestLuaDbgThread::unreachableThenReachable()
{
    // A port nobody listens on yet; the controller comes up there a little later.
    auto probe = std::make_unique<Peer>();
    QVERIFY(probe->start({}));
    const quint16 port = probe->debugPort();
    probe->stop();
    MessageSink sink(&m_pool);
    auto t = link(port, sink);
    t->start();
    QTRY_VERIFY(t->attempts() >= 1);
    Peer::Options o;
    o.debugPort = port;
    auto late = std::make_unique<Peer>();
    if (!late->start(o))
        QSKIP("the port was taken by someone else meanwhile");
    QTRY_COMPARE_WITH_TIMEOUT(late->debugConnections(), 1, 5000);
    QCOMPARE(sink.got.size(), 0);  // the failed attempts were not reported
}

void TestLuaDbgThread::stopIsBounded_data()
{
    QTest::addColumn<int>("mode");
    QTest::addRow("debug port 0: never connects") << 0;
    QTest::addRow("waiting for data") << 1;
    QTest::addRow("waiting on part of a head") << 2;
    QTest::addRow("waiting on part of a payload") << 3;
    QTest::addRow("retrying an unreachable device") << 4;
    QTest::addRow("connecting") << 5;
}

void TestLuaDbgThread::stopIsBounded()
{
    QFETCH(int, mode);
    MessageSink sink(&m_pool);
    quint16 port = m_peer->debugPort();
    if (mode == 0)
        port = 0;
    if (mode == 4) {
        m_peer->stop();
    }
    StuckPort stuck;
    if (mode == 5) {
        if (!stuck.open())
            QSKIP("this system accepts beyond a full accept queue");
        port = stuck.port();
    }
    auto t = link(port, sink);
    t->start();
    if (mode == 5)
        QTRY_VERIFY(t->attempts() >= 1);
    if (mode == 1 || mode == 2 || mode == 3)
        QTRY_COMPARE(m_peer->debugConnections(), 1);
    if (mode == 2)
        m_peer->sendDebug(Peer::frame(0x79, 0, "x").left(7));
    if (mode == 3)
        m_peer->sendDebug(Peer::frame(0x79, 0, QByteArray(100, 'x')).left(40));
    if (mode == 4)
        QTRY_VERIFY(t->attempts() >= 1);
    QElapsedTimer timer;
    timer.start();
    t.reset();
    QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(sink.got.size(), 0);
    if (mode == 0)
        QCOMPARE(m_peer->debugConnections(), 0);
}

void TestLuaDbgThread::poolClearsEveryLink()
{
    auto second = std::make_unique<Peer>();
    QVERIFY(second->start({}));
    MessageSink sink(&m_pool);
    TluaVMobjPoll pool(&m_pool);
    TLuaLinkWorkInfo info;
    info.Rhost = m_peer->host();
    info.luadebugport = m_peer->debugPort();
    pool.AddVMobjByinfo(info, {}, &sink);
    info.luadebugport = second->debugPort();
    TluaVMobj *obj = pool.AddVMobjByinfo(info, {}, &sink);
    QCOMPARE(obj->workinfo.luadebugport, quint32(second->debugPort()));
    QCOMPARE(obj->luaproobj, Tluaprogobj{});
    QCOMPARE(pool.count(), 2);
    QTRY_COMPARE(m_peer->debugConnections(), 1);
    QTRY_COMPARE(second->debugConnections(), 1);
    second->sendDebug(Peer::frame(0x79, 0, "two"));
    QTRY_COMPARE(sink.textsOf(msg_havenewdbgstr), QStringList{"two"});
    QElapsedTimer timer;
    timer.start();
    pool.clearvmobj();
    QVERIFY(timer.elapsed() < 1500);
    QCOMPARE(pool.count(), 0);
    QVERIFY(pool.at(0) == nullptr);
}

QTEST_GUILESS_MAIN(TestLuaDbgThread)
#include "tst_luadbgthread.moc"
