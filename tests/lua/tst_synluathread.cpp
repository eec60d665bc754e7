#include <memory>
#include <vector>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include "core/helpers/inifile.h"
#include "core/helpers/langtext.h"
#include "luacontroller.h"
#include "lua/luadatapoll.h"
#include "lua/synluathread.h"
#include "msgsink.h"

using Peer = LuaControllerPeer;

namespace {

const QList<int> kOneVmSteps = {step_startcnttoplc, step_cntplcok, step_startsyntoplc, step_synsuccess};

TluaprogobjList vmsFor(int count, quint16 basePort)
{
    TluaprogobjList vms;
    for (int i = 0; i < count; ++i)
        vms.push_back({QStringLiteral("proj"), i, basePort + i, 9000, QStringLiteral("print('vm%1')").arg(i)});
    return vms;
}

} // namespace

class TestSynLuaThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void threeVmsToTwoControllers();
    void failingControllerDoesNotStopTheOther();
    void portPastTheTopIsRefused_data();
    void portPastTheTopIsRefused();
    void badReplyEndsTheUpload_data();
    void badReplyEndsTheUpload();
    void handshake_data();
    void handshake();
    void stopReturnsWhileWaiting_data();
    void stopReturnsWhileWaiting();
    void stopReturnsWhileConnecting();

private:
    std::unique_ptr<TVARNOL_SynLuaThread> makeThread(const Peer &peer, const TluaprogobjList &vms,
                                                     MessageSink &progress, MessageSink &ide);

    QTemporaryDir m_dir;
    std::unique_ptr<IniFile> m_ini;
    TluaDataPoll m_pool;
};

void TestSynLuaThread::initTestCase()
{
    QVERIFY(loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources")));
}

void TestSynLuaThread::init()
{
    QFile::remove(m_dir.filePath("brimlo.ini"));
    m_ini = std::make_unique<IniFile>(m_dir.filePath("brimlo.ini"));
}

std::unique_ptr<TVARNOL_SynLuaThread> TestSynLuaThread::makeThread(const Peer &peer, const TluaprogobjList &vms,
                                                                   MessageSink &progress, MessageSink &ide)
{
    auto t = std::make_unique<TVARNOL_SynLuaThread>();
    t->Asyndataw = &progress;
    t->mainfrmw = &ide;
    t->Avarnol_workinfo.Rhost = peer.host();
    t->Avarnol_workinfo.QuerySleep = 1;
    t->GVMdata = vms;
    t->Tagdevid = 77;
    t->COMMlibcode = "lib1\r\nlib2";
    t->编程消息池 = &m_pool;
    t->ini = m_ini.get();
    return t;
}

void TestSynLuaThread::threeVmsToTwoControllers()
{
    std::vector<std::unique_ptr<Peer>> peers;
    Peer::Options three;
    three.vmPorts = 3;
    QVERIFY(Peer::startGroup(peers, 2, three));
    MessageSink progress[2] = {MessageSink(&m_pool), MessageSink(&m_pool)};
    MessageSink ide[2];
    std::vector<std::unique_ptr<TVARNOL_SynLuaThread>> threads;
    for (int d = 0; d < 2; ++d) {
        threads.push_back(makeThread(*peers[d], vmsFor(3, peers[0]->basePort()), progress[d], ide[d]));
        threads.back()->Tagdevid = 10 + d;
    }
    for (auto &t : threads)
        t->start();
    for (int d = 0; d < 2; ++d)
        QTRY_COMPARE_WITH_TIMEOUT(ide[d].count(msg_luasynthend), 1, 10000);

    // a missing LUAINFO section is created with its defaults
    IniFile reread(m_ini->fileName());
    QCOMPARE(reread.readString("LUAINFO", "progtimeout"), QStringLiteral("5000"));
    QCOMPARE(reread.readString("LUAINFO", "readtimeout"), QStringLiteral("10000"));

    const QList<int> expectedSteps = kOneVmSteps + kOneVmSteps + kOneVmSteps + QList<int>{step_resetsent, step_allvmdone};
    for (int d = 0; d < 2; ++d) {
        const Peer &peer = *peers[d];
        QCOMPARE(progress[d].lparamsOf(msg_plcnetmsg), expectedSteps);
        QCOMPARE(progress[d].count(msg_luaack), 3);
        QCOMPARE(ide[d].count(msg_synfina), 1);
        QCOMPARE(ide[d].count(msg_cantconnectplc), 0);
        QCOMPARE(ide[d].got.last().msg, msg_luasynthend);
        QCOMPARE(ide[d].got.last().wParam, qintptr(10 + d));
        QCOMPARE(ide[d].got.last().lParam, qintptr(0));
        QVERIFY(threads[d]->succeeded());

        QCOMPARE(peer.uploadConnections(), 3);
        const auto frames = peer.programFrames();
        QCOMPARE(frames.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QByteArray payload = "lib1\r\nlib2\r\nprint('vm" + QByteArray::number(i) + "')";
            QCOMPARE(frames[i].port, quint16(peer.basePort() + i));
            QCOMPARE(frames[i].connection, i + 1);
            QCOMPARE(frames[i].payload, payload);
            QCOMPARE(frames[i].rawsize, quint32(14 + payload.size()));
            QCOMPARE(frames[i].cmd1, quint8(1));
            QCOMPARE(frames[i].cmd2, quint8(1));
            QCOMPARE(frames[i].fcont, quint8(1));
        }
        const auto resets = peer.resetFrames();
        QCOMPARE(resets.size(), 1);
        QCOMPARE(resets[0].connection, 3);
        QCOMPARE(resets[0].rawsize, 14u);
        QCOMPARE(resets[0].cmd1, quint8(4));
        QCOMPARE(resets[0].payload, QByteArray());

        const QStringList texts = progress[d].textsOf(msg_plcnetmsg);
        QCOMPARE(texts[0], getmsgstr("msg_startcnttoplc", {peer.host(), QString::number(peer.basePort())}));
        QCOMPARE(texts[3], getmsgstr("msg_synsuccess", {QString::number(18 + frames[0].payload.size())}));
    }
}

void TestSynLuaThread::failingControllerDoesNotStopTheOther()
{
    std::vector<std::unique_ptr<Peer>> peers;
    Peer::Options two;
    two.vmPorts = 2;
    QVERIFY(Peer::startGroup(peers, 2, two));
    const quint16 base = peers[0]->basePort();
    peers[1]->stop();  // the second controller is gone: its ports refuse
    MessageSink progress[2] = {MessageSink(&m_pool), MessageSink(&m_pool)};
    MessageSink ide[2];
    auto good = makeThread(*peers[0], vmsFor(2, base), progress[0], ide[0]);
    auto bad = makeThread(*peers[1], vmsFor(2, base), progress[1], ide[1]);
    good->COMMlibcode.clear();
    bad->start();
    good->start();
    QTRY_COMPARE_WITH_TIMEOUT(ide[0].count(msg_luasynthend), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(ide[1].count(msg_luasynthend), 1, 10000);

    QCOMPARE(progress[1].lparamsOf(msg_plcnetmsg), (QList<int>{step_startcnttoplc, step_cntplcfalse}));
    QVERIFY(progress[1].textsOf(msg_plcnetmsg)[1].startsWith(
        getmsgstr("msg_cntplcfalse", {peers[1]->host(), QString::number(base), "@"}).section('@', 0, 0)));
    QCOMPARE(ide[1].count(msg_synfina), 0);
    QCOMPARE(ide[1].got.last().lParam, qintptr(1));
    QVERIFY(!bad->succeeded());

    QCOMPARE(ide[0].count(msg_synfina), 1);
    QCOMPARE(peers[0]->programFrames().size(), 2);
    // empty Common Lib: the VM text alone, no leading CR LF
    QCOMPARE(peers[0]->programFrames()[0].payload, QByteArray("print('vm0')"));
}

void TestSynLuaThread::portPastTheTopIsRefused_data()
{
    QTest::addColumn<int>("port");
    QTest::addRow("65536, not 0") << 65536;
    QTest::addRow("70000, not 4464") << 70000;
}

void TestSynLuaThread::portPastTheTopIsRefused()
{
    QFETCH(int, port);
    Peer peer;
    QVERIFY(peer.start(Peer::Options{}));
    MessageSink progress(&m_pool);
    MessageSink ide;
    TluaprogobjList vms;
    vms.push_back({QStringLiteral("proj"), 0, port, 9000, QStringLiteral("print('vm0')")});
    auto t = makeThread(peer, vms, progress, ide);
    t->start();
    QTRY_COMPARE_WITH_TIMEOUT(ide.count(msg_luasynthend), 1, 10000);
    // Refused with the range before any connect, never sent to the port cut to 16 bits.
    QCOMPARE(progress.lparamsOf(msg_plcnetmsg), (QList<int>{step_startcnttoplc, step_cntplcfalse}));
    const QString said = progress.textsOf(msg_plcnetmsg)[1];
    QVERIFY2(said.contains(u"1 到 65535") && said.contains(QString::number(port)), qPrintable(said));
    QVERIFY(!t->succeeded());
    QVERIFY(peer.programFrames().isEmpty());
}

void TestSynLuaThread::badReplyEndsTheUpload_data()
{
    QTest::addColumn<int>("reply");
    QTest::addColumn<QString>("text");
    QTest::addRow("0x7A instead of 0x7B") << int(Peer::Reply::WrongAck) << QStringLiteral("编程目标无应答，编程已经被中止。");
    QTest::addRow("no reply") << int(Peer::Reply::None) << QString();
    QTest::addRow("closed") << int(Peer::Reply::Close) << QString();
    QTest::addRow("part of a head") << int(Peer::Reply::Partial) << QString();
}

void TestSynLuaThread::badReplyEndsTheUpload()
{
    QFETCH(int, reply);
    QFETCH(QString, text);
    m_ini->writeInteger("LUAINFO", "readtimeout", 300);
    Peer::Options o;
    o.vmPorts = 2;
    o.reply = Peer::Reply(reply);
    std::vector<std::unique_ptr<Peer>> peers;
    QVERIFY(Peer::startGroup(peers, 1, o));
    MessageSink progress(&m_pool), ide(&m_pool);
    auto t = makeThread(*peers[0], vmsFor(2, peers[0]->basePort()), progress, ide);
    t->start();
    QTRY_COMPARE_WITH_TIMEOUT(ide.count(msg_luasynthend), 1, 10000);
    QCOMPARE(progress.lparamsOf(msg_plcnetmsg), (QList<int>{step_startcnttoplc, step_cntplcok, step_startsyntoplc}));
    QCOMPARE(ide.count(msg_cantconnectplc), 1);
    const QString got = ide.textsOf(msg_cantconnectplc).first();
    if (!text.isEmpty())
        QCOMPARE(got, text);
    else
        QVERIFY(!got.isEmpty());
    QCOMPARE(ide.count(msg_synfina), 0);
    QCOMPARE(peers[0]->uploadConnections(), 1);  // the second VM is not tried
    QCOMPARE(peers[0]->resetFrames().size(), 0);
}

void TestSynLuaThread::handshake_data()
{
    QTest::addColumn<QString>("deviceKey");
    QTest::addColumn<QString>("ourKey");
    QTest::addColumn<bool>("uploaded");
    QTest::addColumn<int>("deviceRefusals");
    QTest::addRow("right key") << "k3y!ABCD" << "k3y!ABCD" << true << 0;
    QTest::addRow("wrong key: the device closes") << "k3y!ABCD" << "k3y!ABCE" << false << 1;
    QTest::addRow("7-character key is never sent") << "k3y!ABCD" << "k3y!ABC" << false << 0;
    QTest::addRow("9-character key is never sent") << "k3y!ABCD" << "k3y!ABCDE" << false << 0;
}

void TestSynLuaThread::handshake()
{
    QFETCH(QString, deviceKey);
    QFETCH(QString, ourKey);
    QFETCH(bool, uploaded);
    QFETCH(int, deviceRefusals);
    m_ini->writeInteger("LUAINFO", "readtimeout", 1000);
    Peer::Options o;
    o.handshake = true;
    o.key = deviceKey;
    std::vector<std::unique_ptr<Peer>> peers;
    QVERIFY(Peer::startGroup(peers, 1, o));
    MessageSink progress(&m_pool), ide(&m_pool);
    auto t = makeThread(*peers[0], vmsFor(1, peers[0]->basePort()), progress, ide);
    t->CRYCOMM = true;
    t->COMMKEY = ourKey;
    t->start();
    QTRY_COMPARE_WITH_TIMEOUT(ide.count(msg_luasynthend), 1, 10000);
    QCOMPARE(t->succeeded(), uploaded);
    QCOMPARE(peers[0]->programFrames().size(), uploaded ? 1 : 0);
    QTRY_COMPARE(peers[0]->handshakeFailures(), deviceRefusals);
    if (!uploaded) {
        // A refused handshake is a connect failure with the handshake text, and nothing
        // follows the answer on the wire.
        QCOMPARE(progress.lparamsOf(msg_plcnetmsg), (QList<int>{step_startcnttoplc, step_cntplcok, step_cntplcfalse}));
        QCOMPARE(progress.textsOf(msg_plcnetmsg).last(),
                 getmsgstr("msg_cntplcfalse", {peers[0]->host(), QString::number(peers[0]->basePort()),
                                               getmsgstr("msg_sharkfalse")}));
        QCOMPARE(ide.count(msg_cantconnectplc), 0);
        QTRY_COMPARE(peers[0]->refusalsClosed(), deviceRefusals);
        QCOMPARE(peers[0]->bytesAfterRefusal(), 0);
    }
}

void TestSynLuaThread::stopReturnsWhileWaiting_data()
{
    QTest::addColumn<int>("reply");
    QTest::addColumn<bool>("handshake");
    QTest::addRow("waiting for the reply") << int(Peer::Reply::None) << false;
    QTest::addRow("waiting on part of a head") << int(Peer::Reply::Partial) << false;
    QTest::addRow("waiting for the challenge") << int(Peer::Reply::Ack) << true;
}

void TestSynLuaThread::stopReturnsWhileWaiting()
{
    QFETCH(int, reply);
    QFETCH(bool, handshake);
    Peer::Options o;
    o.reply = Peer::Reply(reply);
    o.challenge = QByteArray("ABC");  // a challenge that never completes
    o.handshake = handshake;
    o.key = "12345678";
    std::vector<std::unique_ptr<Peer>> peers;
    QVERIFY(Peer::startGroup(peers, 1, o));
    MessageSink progress(&m_pool), ide(&m_pool);
    auto t = makeThread(*peers[0], vmsFor(1, peers[0]->basePort()), progress, ide);
    t->CRYCOMM = handshake;
    t->COMMKEY = o.key;
    t->start();
    if (handshake)
        QTRY_COMPARE(peers[0]->uploadConnections(), 1);
    else
        QTRY_COMPARE(peers[0]->programFrames().size(), 1);
    QElapsedTimer timer;
    timer.start();
    t.reset();  // terminates and joins
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(ide.count(msg_synfina), 0);
    QCOMPARE(ide.count(msg_luasynthend), 1);
    QCOMPARE(ide.got.last().lParam, qintptr(1));
}

void TestSynLuaThread::stopReturnsWhileConnecting()
{
    StuckPort stuck;
    if (!stuck.open())
        QSKIP("this system accepts beyond a full accept queue");
    MessageSink progress(&m_pool), ide(&m_pool);
    auto t = std::make_unique<TVARNOL_SynLuaThread>();
    t->Asyndataw = &progress;
    t->mainfrmw = &ide;
    t->Avarnol_workinfo.Rhost = QStringLiteral("127.0.0.1");
    t->GVMdata = vmsFor(1, stuck.port());
    t->编程消息池 = &m_pool;
    t->ini = m_ini.get();  // progtimeout 5000
    t->start();
    QTRY_COMPARE(progress.lparamsOf(msg_plcnetmsg), QList<int>{step_startcnttoplc});
    QElapsedTimer timer;
    timer.start();
    t.reset();
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(progress.lparamsOf(msg_plcnetmsg), QList<int>{step_startcnttoplc});
    QCOMPARE(ide.count(msg_luasynthend), 1);
}

QTEST_GUILESS_MAIN(TestSynLuaThread)
#include "tst_synluathread.moc"
