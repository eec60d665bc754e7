#include <atomic>
#include <chrono>
#include <memory>

#include <QElapsedTimer>
#include <QStringDecoder>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include "core/db/dberror.h"
#include "core/helpers/winmsg.h"
#include "lua/luadatapoll.h"
#include "core/helpers/ansicodec.h"
#include "rservice/rsdbworkers.h"
#include "devcomm/serverreaper.h"
#include "rservice/rserviceserver.h"
#include "rsdevice.h"
#include "tests/lua/msgsink.h"
#include "tests/rservice/rsrowhold.h"
#include "tests/fixtures/heldport.h"
#include "tests/fixtures/stopguard.h"
#include "tests/fixtures/testdb.h"
#include "tests/fixtures/testgate.h"

namespace {

// Passes come only when the test grants them; entered() counts the waits begun.
class StepClock final : public RsPassClock
{
public:
    bool waitNextPass(TcpConnection &c) override
    {
        const int mine = ++m_entered;
        while (m_granted.load() < mine)
            if (!c.pause(2))
                return false;
        return true;
    }
    void step(int n) { m_granted += n; }
    int entered() const { return m_entered.load(); }

private:
    std::atomic_int m_entered{0};
    std::atomic_int m_granted{0};
};

class FastClock final : public RsPassClock
{
public:
    bool waitNextPass(TcpConnection &c) override { return c.pause(5); }
};

RsDevicePeer::Identity device(int n, int type = 0)
{
    RsDevicePeer::Identity id;
    id.devuid = QByteArray("DEV") + QByteArray::number(n).rightJustified(13, '0');
    id.type = type;
    return id;
}

} // namespace

// The server against simulated controllers on 127.0.0.1, with its database on embedded Firebird.
class TestRserviceServer final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void login_data();
    void login();
    void clearPasswordIsStoredHashed();
    void keepaliveAndReportFollowTheirCounters();
    void reportWritesListAndLog();
    void droppedReplyLeavesTheRow();
    void programmingSendsCodeThenCloses();
    void programmingAnOfflineDevice();
    void automaticUpdateAfterItsPasses();
    void factoryMacGetsOneFromTheList();
    void consoleTextsReachThePool();
    void telnetRelayBothWays();
    void operatorCommands();
    void exchangesKeepTheirReplies();
    void badInput_data();
    void badInput();
    void loginFlood();
    void staleConnectionEndKeepsRowOnline();
    void gracefulCloseMarksOfflineAtOnce();
    void timedOutRegistrationLeavesRowOffline();
    void loginsWaitForTheStartsOfflineMarks();
    void stopJoinsWithinBound();
    void restartMarksComeAfterEarlierRegistrations();
    void stopReturnsWhileASessionIsBusy_data();
    void stopReturnsWhileASessionIsBusy();
    void silentDeviceTimesOut();
    void lostDatabase();

private:
    // A client's first frame, and each console frame, is waited for clientTimeout seconds. Long
    // by default: a connection that sits idle while the test does other work must not end
    // because the machine is slow.
    void start(const QString &datalogmode = QStringLiteral("0"), int clientTimeout = 300,
               TRserviceserver::Ready ready = {});
    void addAccount(const QString &user, const QString &pwd, const QString &sn, int parent = 1);
    QVariant scalar(const QString &sql, const QVariantList &values = {});
    bool waitForEvent(const QString &part, int ms = 5000);
    quint16 port(int i) const;

    testdb::RowDb m_rows;
    ConnectionDef m_def;
    std::unique_ptr<TRserviceserver> m_server;
    std::unique_ptr<TluaDataPoll> m_consolePool;
    std::unique_ptr<TluaDataPoll> m_telnetPool;
    std::unique_ptr<MessageSink> m_sink;
    std::mutex m_eventMutex;
    QStringList m_events;
};

void TestRserviceServer::initTestCase()
{
    m_def = testdb::fbDef(QStringLiteral("rservice1"), testdb::freshFbPath(QStringLiteral("rsserver")));
    rsdbCreateFileIfMissing(m_def);
    QVERIFY(m_rows.open(QStringLiteral("rsserver-console")));
}

void TestRserviceServer::cleanupTestCase()
{
    m_rows.close();
    QFile::remove(m_def.database);
}

void TestRserviceServer::init()
{
    m_sink = std::make_unique<MessageSink>();
    m_consolePool = std::make_unique<TluaDataPoll>();
    m_telnetPool = std::make_unique<TluaDataPoll>();
    m_server = std::make_unique<TRserviceserver>();
    m_server->initself();
    m_server->setDatabase(m_def, 2);
    m_server->set主窗体(m_sink.get());
    m_server->setPools(m_consolePool.get(), m_telnetPool.get());
    m_server->setEventSink([this](const QString &text) {
        std::lock_guard lock(m_eventMutex);
        m_events << text;
    });
    m_server->setPassClock(std::make_shared<FastClock>());
    m_server->database()->callVoid(QString(), [](QSqlDatabase db) {
        for (const char *t : {"RSERVICECFG", "devlist", "devlog", "usertab", "maclist"}) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("delete from %1").arg(QLatin1String(t)));
        }
    }, 10000);
    m_events.clear();
    addAccount(QStringLiteral("dev"), QStringLiteral("secret"), QStringLiteral("svc"));
}

void TestRserviceServer::cleanup()
{
    m_server.reset();
}

void TestRserviceServer::start(const QString &datalogmode, int clientTimeout, TRserviceserver::Ready ready)
{
    NameValueList list(QStringList{QStringLiteral("Server_ListIP=127.0.0.1"), QStringLiteral("Server_ListPort=0"),
                                   QStringLiteral("Server_ConsListPort=0"), QStringLiteral("Server_RStelnetListPort=0"),
                                   QStringLiteral("ClientTimeout=%1").arg(clientTimeout), QStringLiteral("mainid=1"),
                                   QStringLiteral("datalogmode=") + datalogmode});
    QCOMPARE(m_server->用配置参数启动服务器(list, std::move(ready)), 1);
    QCOMPARE(list.value(QStringLiteral("querycycle")), QStringLiteral("180")); // written back
    QCOMPARE(m_server->读取连接池(), QStringLiteral("rservice1"));
}

quint16 TestRserviceServer::port(int i) const
{
    const T远程服务配置 c = m_server->config();
    return quint16(i == 0 ? c.服务器监听端口 : i == 1 ? c.控制台监听端口 : c.远程telnet监听端口);
}

void TestRserviceServer::addAccount(const QString &user, const QString &pwd, const QString &sn, int parent)
{
    m_server->database()->callVoid(QString(), [=](QSqlDatabase db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("insert into usertab (username, userpwd, SERVICENAME, parent) values (?, ?, ?, ?)"));
        q.addBindValue(user);
        q.addBindValue(pwd);
        q.addBindValue(sn);
        q.addBindValue(parent);
        if (!q.exec())
            throw DbError(QStringLiteral("account"), q.lastError());
    }, 10000);
}

QVariant TestRserviceServer::scalar(const QString &sql, const QVariantList &values)
{
    return m_server->database()->call<QVariant>(QString(), [=](QSqlDatabase db) { return testdb::scalarOf(db, sql, values); },
                                                10000);
}

bool TestRserviceServer::waitForEvent(const QString &part, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        {
            std::lock_guard lock(m_eventMutex);
            for (const QString &e : m_events)
                if (e.contains(part))
                    return true;
        }
        QTest::qWait(10);
    }
    std::lock_guard lock(m_eventMutex);
    qWarning() << "events:" << m_events;
    return false;
}

void TestRserviceServer::login_data()
{
    QTest::addColumn<QByteArray>("pwd");
    QTest::addColumn<QByteArray>("sn");
    QTest::addColumn<bool>("withUser");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("text");
    QTest::addRow("pass") << QByteArray("secret") << QByteArray("svc") << true << true << QString();
    QTest::addRow("wrong password") << QByteArray("guess") << QByteArray("svc") << true << false << "Auth false";
    QTest::addRow("other service") << QByteArray("secret") << QByteArray("svc2") << true << false << "Auth false";
    QTest::addRow("no user keys") << QByteArray() << QByteArray() << false << false << "没有用户名,密码或业务名称";
}

void TestRserviceServer::login()
{
    QFETCH(QByteArray, pwd);
    QFETCH(QByteArray, sn);
    QFETCH(bool, withUser);
    QFETCH(bool, passes);
    QFETCH(QString, text);
    start();
    RsDevicePeer::Identity id = device(1);
    id.pwd = pwd;
    id.sn = sn;
    id.withUser = withUser;
    RsDevicePeer peer(id);
    QVERIFY(peer.connectTo(port(0)));
    QCOMPARE(peer.awaitLogin(), passes);
    if (passes) {
        QVERIFY(peer.waitFor(1002, 1)); // the first pass queries the report
        QTRY_COMPARE(scalar(QStringLiteral("select ONLINE from devlist where DEVUID = ?"), {id.devuid}).toString(),
                     QString::fromUtf8(kRsOnline));
        QCOMPARE(m_server->在线计数(), 1);
    } else {
        QVERIFY(peer.waitClosed());
        QVERIFY(waitForEvent(text));
        QCOMPARE(scalar(QStringLiteral("select count(*) from devlist")).toInt(), 0);
    }

    // A first frame without any body.
    RsDevicePeer bare(device(2));
    QVERIFY(bare.connectRaw(port(0)));
    QVERIFY(bare.sendRaw(RsDevicePeer::frame(1, "DEV0000000000002", {})));
    QVERIFY(bare.waitClosed());
    QVERIFY(waitForEvent(QStringLiteral("客户端未提供用户信息数据")));
}

void TestRserviceServer::clearPasswordIsStoredHashed()
{
    start();
    {
        RsDevicePeer peer(device(1));
        QVERIFY(peer.connectTo(port(0)));
        QVERIFY(peer.awaitLogin());
    }
    QTRY_VERIFY(scalar(QStringLiteral("select userpwd from usertab")).toString().startsWith(QStringLiteral("pbkdf2$")));
    for (const char *pwd : {"secret", "secret", "wrong"}) {
        RsDevicePeer::Identity id = device(1);
        id.pwd = pwd;
        RsDevicePeer peer(id);
        QVERIFY(peer.connectTo(port(0)));
        QCOMPARE(peer.awaitLogin(), QByteArray(pwd) == "secret");
    }
}

void TestRserviceServer::keepaliveAndReportFollowTheirCounters()
{
    auto clock = std::make_shared<StepClock>();
    m_server->setPassClock(clock);
    start();
    RsDevicePeer peer(device(1));
    QVERIFY(peer.connectTo(port(0)));
    QVERIFY(peer.awaitLogin());
    // Pass 1: the report query, no keep-alive.
    QVERIFY(peer.waitFor(1002, 1));
    QTRY_COMPARE(clock->entered(), 1);
    clock->step(58); // passes 2..59
    QTRY_COMPARE(clock->entered(), 59);
    QCOMPARE(peer.countOf(1002), 1);
    QCOMPARE(peer.countOf(1001), 0);
    clock->step(1); // pass 60: keep-alive
    QTRY_COMPARE(clock->entered(), 60);
    QVERIFY(peer.waitFor(1001, 1)); // sent before the pass ended; the peer reads it on its own thread
    QCOMPARE(peer.countOf(1002), 1);
    clock->step(1); // pass 61: the second report query
    QVERIFY(peer.waitFor(1002, 2));
    QTRY_COMPARE(clock->entered(), 61);
    QCOMPARE(peer.countOf(1001), 1);
    QCOMPARE(peer.frames().constFirst().json, QByteArray(R"({"cmd":"reportinfo"})"));
}

void TestRserviceServer::reportWritesListAndLog()
{
    start(QStringLiteral("1"));
    RsDevicePeer peer(device(1));
    peer.reportExtra = AnsiCodec::encode(QStringLiteral(R"("devdata":"t=21.5","vmstate":"run","devname":"泵站","devjd":"116.5","devmsg":"ok")"));
    QVERIFY(peer.connectTo(port(0)));
    QVERIFY(peer.awaitLogin());
    QTRY_VERIFY(scalar(QStringLiteral("select count(*) from devlog")).toInt() >= 1);
    // No fwver in the report: the log row says so.
    QCOMPARE(scalar(QStringLiteral("select FWVER from devlog")).toString(), QString::fromUtf8(kRsUnknownFw));
    QCOMPARE(scalar(QStringLiteral("select devdata from devlog")).toString(), QStringLiteral("t=21.5"));
    QCOMPARE(scalar(QStringLiteral("select project from devlog")).toString(), QStringLiteral("默认项目"));
    QCOMPARE(scalar(QStringLiteral("select FREEMEM from devlist")).toInt(), 1234);
    QCOMPARE(scalar(QStringLiteral("select devname from devlist")).toString(), QStringLiteral("泵站"));
    QCOMPARE(scalar(QStringLiteral("select devjd from devlist")).toDouble(), 116.5);
    QCOMPARE(scalar(QStringLiteral("select DEVMSG from devlist")).toString(), QStringLiteral("ok"));
}

void TestRserviceServer::droppedReplyLeavesTheRow()
{
    start(QStringLiteral("1"));
    RsDevicePeer peer(device(1));
    peer.reportReplyId = 55; // an answer of an unknown id is dropped; the session goes on
    QVERIFY(peer.connectTo(port(0)));
    QVERIFY(peer.awaitLogin());
    QVERIFY(peer.waitFor(1002, 2, 10000));
    QCOMPARE(scalar(QStringLiteral("select count(*) from devlog")).toInt(), 0);
    QCOMPARE(m_server->reportCount(), 0);
    QCOMPARE(m_server->在线计数(), 1);
}

void TestRserviceServer::programmingSendsCodeThenCloses()
{
    start();
    RsDevicePeer peer(device(1));
    QVERIFY(peer.connectTo(port(0)));
    QVERIFY(peer.awaitLogin());
    QVERIFY(peer.waitFor(1002, 1));
    T网络编程结构 job;
    job.虚拟机数量 = 3;
    job.VM代码 = QStringList{QStringLiteral("print(1)"), QStringLiteral("-- 泵"), QStringLiteral("x=3")};
    job.目标设备devuid = QString::fromLatin1(peer.identity().devuid);
    job.代码名称 = QStringLiteral("pump");
    job.IDE实时编程 = true;
    TluaDataPoll progressPool;
    MessageSink progress(&progressPool);
    QCOMPARE(m_server->编程指定下位机(job, &progress, &progressPool, false), 1);
    QVERIFY(peer.waitClosed());
    QList<RsDevicePeer::Frame> code;
    for (const RsDevicePeer::Frame &f : peer.frames())
        if (f.cmdId == 1010 || f.cmdId == 1011)
            code << f;
    QCOMPARE(code.size(), 4);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(code[i].cmdId, 1010);
        QCOMPARE(code[i].json, QStringLiteral(R"({"cmd":"transvmcode","vmindex":%1,"codevercnt":0,"codegrp":0})").arg(i).toLatin1());
        QCOMPARE(AnsiCodec::decode(code[i].attachment), job.VM代码[i]);
    }
    QCOMPARE(code[3].json, QByteArray(R"({"cmd":"savevmcode_reboot","vmcount":3,"codevercnt":0,"codegrp":0})"));
    QVERIFY(code[3].attachment.isEmpty());
    QVERIFY(waitForEvent(QStringLiteral("编程完毕，中断连接后，等待设备重连")));
    // Progress texts, then the end of the job.
    QTRY_COMPARE(progress.count(msg_plcnetmsg), 5);
    const QStringList texts = progress.textsOf(msg_plcnetmsg);
    QCOMPARE(texts.first(), QStringLiteral("连接客户端..."));
    QVERIFY(texts.at(1).startsWith(QStringLiteral("向客户端UID:DEV0000000000001,IP127.0.0.1:")));
    QCOMPARE(texts.at(2), QStringLiteral("开始传输代码至客户端。"));
    QCOMPARE(texts.at(3), QStringLiteral("代码上传成功，关闭连接，重启设备。"));
    QCOMPARE(progress.lparamsOf(msg_plcnetmsg), (QList<int>{step_startcnttoplc, 0, 0, 0, msg_synfina}));
    // The device's debug messages start when it comes back.
    QTRY_COMPARE(scalar(QStringLiteral("select ENDBGMSGONCNT from devlist")).toInt(), 1);
    QTRY_COMPARE(scalar(QStringLiteral("select ONLINE from devlist")).toString(), QString::fromUtf8(kRsOffline));
    RsDevicePeer again(device(1));
    QVERIFY(again.connectTo(port(0)));
    QVERIFY(again.awaitLogin());
    QVERIFY(again.waitFor(1003, 1));
    QCOMPARE(again.frames().constFirst().json,
             QStringLiteral(R"({"cmd":"startsenddbgmsg", "port":%1})").arg(port(1)).toLatin1());
    QTRY_COMPARE(scalar(QStringLiteral("select ENDBGMSGONCNT from devlist")).toInt(), 0);
}

void TestRserviceServer::programmingAnOfflineDevice()
{
    start();
    T网络编程结构 job;
    job.虚拟机数量 = 1;
    job.VM代码 = QStringList{QStringLiteral("x")};
    job.目标设备devuid = QStringLiteral("DEV0000000000042");
    TluaDataPoll pool;
    MessageSink progress(&pool);
    QCOMPARE(m_server->编程指定下位机(job, &progress, &pool, false), -1);
    QTRY_COMPARE(progress.count(msg_plcnetmsg), 2);
    QCOMPARE(progress.textsOf(msg_plcnetmsg).last(), QStringLiteral("设备:DEV0000000000042离线，不能编程。"));
    QVERIFY_THROWS_EXCEPTION(RsError, m_server->编程指定下位机(job, &progress, &pool, true));
}

void TestRserviceServer::automaticUpdateAfterItsPasses()
{
    start();
    T网络编程结构 package;
    package.虚拟机数量 = 2;
    package.VM代码 = QStringList{QStringLiteral("a=1"), QStringLiteral("b=2")};
    package.本机lua代码版本 = 5;
    package.本机lua代码分组 = 1;
    m_server->setAutoUpdate(package, true, 5);
    RsDevicePeer peer(device(1)); // code version 3, group 1
    QVERIFY(peer.connectTo(port(0)));
    QVERIFY(peer.awaitLogin());
    QVERIFY(peer.waitClosed(10000));
    QCOMPARE(peer.countOf(1010), 2);
    QCOMPARE(peer.countOf(1011), 1);
    QCOMPARE(peer.frames().last().json, QByteArray(R"({"cmd":"savevmcode_reboot","vmcount":2,"codevercnt":5,"codegrp":1})"));
    QVERIFY(waitForEvent(QStringLiteral("Code Updated Reset Client")));

    // Another group is left alone.
    RsDevicePeer::Identity other = device(2);
    other.codegrp = 9;
    RsDevicePeer peer2(other);
    QVERIFY(peer2.connectTo(port(0)));
    QVERIFY(peer2.awaitLogin());
    QVERIFY(peer2.waitFor(1002, 2, 10000));
    QCOMPARE(peer2.countOf(1010), 0);
}

void TestRserviceServer::factoryMacGetsOneFromTheList()
{
    start();
    m_server->database()->callVoid(QString(), [](QSqlDatabase db) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("insert into maclist (mac) values ('0A0B0C0D0E0F')"));
    }, 10000);
    m_server->set检查并设置MAC(true);
    RsDevicePeer::Identity id = device(1);
    id.mac = "000102030405";
    RsDevicePeer peer(id);
    QVERIFY(peer.connectTo(port(0)));
    QVERIFY(peer.awaitLogin());
    QVERIFY(peer.waitClosed());
    const RsDevicePeer::Frame last = peer.frames().last();
    QCOMPARE(last.head, QByteArray("rservice;88888888;DEV0000000000001;00000048;00000000;0000;"));
    QCOMPARE(last.json, QByteArray(R"({"cmd":"savemac_reboot","newmac":"0A0B0C0D0E0F"})"));
    QVERIFY(waitForEvent(QStringLiteral("Set new mac disconnect Client")));
    QCOMPARE(scalar(QStringLiteral("select count(*) from maclist")).toInt(), 0);

    // With the list empty a factory MAC is kept: no frame with an empty MAC.
    RsDevicePeer again(id);
    QVERIFY(again.connectTo(port(0)));
    QVERIFY(again.awaitLogin());
    QVERIFY(again.waitFor(1002, 3, 10000));
    QCOMPARE(again.countOf(8888), 0);
}

void TestRserviceServer::consoleTextsReachThePool()
{
    start();
    RsDevicePeer dev(device(1));
    QVERIFY(dev.connectTo(port(0)));
    QVERIFY(dev.awaitLogin());
    QVERIFY(dev.waitFor(1002, 1)); // the session is kept
    m_server->setConsoleWindowDevice(QStringLiteral("DEV0000000000001"));
    rs_startdbgmsg(*m_server, QStringLiteral("DEV0000000000001"), port(1));
    QVERIFY(dev.waitFor(1003, 1));

    RsDevicePeer console(device(1, 1));
    QVERIFY(console.connectTo(port(1)));
    QVERIFY(console.awaitLogin());
    QVERIFY(console.sendConsole(AnsiCodec::encode(QStringLiteral(R"({"dbmsg":"vm1: 泵启动\r\n","iserrmsg":1})"))));
    QTRY_COMPARE(m_sink->count(WM_RS_CONSOLEMSG), 1);
    QString text;
    QVERIFY(m_consolePool->GetValstring(int(m_sink->got.last().wParam), text) >= 0);
    QCOMPARE(text, QStringLiteral(R"({"dbmsg":"vm1: 泵启动\r\n","iserrmsg":1,"devuid":"DEV0000000000001"})"));

    // A frame without dbmsg ends the console connection.
    RsDevicePeer console2(device(1, 1));
    QVERIFY(console2.connectTo(port(1)));
    QVERIFY(console2.awaitLogin());
    QVERIFY(console2.sendConsole(R"({"other":1})"));
    QVERIFY(console2.waitClosed());
    QVERIFY(waitForEvent(QStringLiteral("没有远程调试信息")));

    // No window shows the device any more: its messages are stopped and the connection ends.
    m_server->setConsoleWindowDevice(QString());
    QVERIFY(console.sendConsole(R"({"dbmsg":"late"})"));
    QVERIFY(console.waitClosed());
    QVERIFY(dev.waitFor(1004, 1));
    QCOMPARE(m_sink->count(WM_RS_CONSOLEMSG), 1);
}

void TestRserviceServer::telnetRelayBothWays()
{
    start();
    RsDevicePeer dev(device(1));
    QVERIFY(dev.connectTo(port(0)));
    QVERIFY(dev.awaitLogin());
    QVERIFY(dev.waitFor(1002, 1)); // the session is kept
    rs_startrstelnet(*m_server, QStringLiteral("DEV0000000000001"), port(2));
    QVERIFY(dev.waitFor(1005, 1));
    QCOMPARE(dev.frames().last().json, QStringLiteral(R"({"cmd":"startrstelnet", "port":%1})").arg(port(2)).toLatin1());

    RsDevicePeer telnet(device(1, 2));
    QVERIFY(telnet.connectTo(port(2)));
    QVERIFY(telnet.awaitLogin()); // the login reply and the byte "a"
    QVERIFY(telnet.sendRaw("login: \r\n"));
    QTRY_COMPARE(m_sink->count(WM_RS_TELNETMSG), 1);
    QString text;
    m_telnetPool->GetValstring(int(m_sink->got.last().wParam), text);
    QCOMPARE(text, QStringLiteral("login: \r\n"));
    m_telnetPool->设置公用字符串(QStringLiteral("ls\n"));
    QByteArray got;
    QTRY_COMPARE((got += telnet.takeRaw()), QByteArray("ls\n"));
}

void TestRserviceServer::operatorCommands()
{
    m_server->setPassClock(std::make_shared<StepClock>()); // no report overwrites the device data
    start();
    // Unknown device, and a device with only a console connection: both offline.
    RsDevicePeer console(device(3, 1));
    QVERIFY(console.connectTo(port(1)));
    QVERIFY(console.awaitLogin());
    for (const char *uid : {"DEV0000000000099", "DEV0000000000003"}) {
        try {
            rs_startdbgmsg(*m_server, QString::fromLatin1(uid), port(1));
            QFAIL("no error");
        } catch (const RsError &e) {
            QCOMPARE(e.text(), QStringLiteral("启动客户端发送调试信息失败 错误信息:设备:%1离线，不能执行命令。").arg(QLatin1String(uid)));
        }
    }
    QVERIFY_THROWS_EXCEPTION(RsError, rs_startrstelnet(*m_server, QStringLiteral("DEV0000000000099"), port(2)));

    RsDevicePeer dev(device(1));
    QVERIFY(dev.connectTo(port(0)));
    QVERIFY(dev.awaitLogin());
    QVERIFY(dev.waitFor(1002, 1)); // the session is kept
    QTRY_COMPARE(m_server->sessionCount(), 2);
    QTRY_VERIFY(m_server->reportCount() >= 1); // the first report's row write is done
    QCOMPARE(rs_setdevparam(*m_server, QStringLiteral("DEV0000000000001"), QStringLiteral("一号"), QStringLiteral("116.5"),
                            QStringLiteral("39.5"), QStringLiteral("{\"p\":1}")),
             1);
    QVERIFY(dev.waitFor(1007, 1));
    QCOMPARE(scalar(QStringLiteral("select devwd from devlist where DEVUID = ?"), {QStringLiteral("DEV0000000000001")}).toDouble(), 39.5);
    QCOMPARE(rs_setdevparam(*m_server, QStringLiteral("DEV0000000000099"), {}, QStringLiteral("1"), QStringLiteral("1"), {}), -1);
    QCOMPARE(m_server->deviceList().size(), 2);

    // Stop with close: the console connection of the device ends.
    RsDevicePeer devConsole(device(1, 1));
    QVERIFY(devConsole.connectTo(port(1)));
    QVERIFY(devConsole.awaitLogin());
    // The login is answered before the connection is registered: it is found once it counts.
    QTRY_COMPARE(m_server->在线计数(), 3);
    rs_stopdbgmsg(*m_server, QStringLiteral("DEV0000000000001"), 1);
    QVERIFY(dev.waitFor(1004, 1));
    QVERIFY(devConsole.waitClosed());
}

void TestRserviceServer::exchangesKeepTheirReplies()
{
    // Operator commands from several threads while the pass loop queries reports without pause.
    class NoPause final : public RsPassClock
    {
    public:
        bool waitNextPass(TcpConnection &c) override { return c.pause(0); }
    };
    m_server->setPassClock(std::make_shared<NoPause>());
    start();
    RsDevicePeer dev(device(1));
    QVERIFY(dev.connectTo(port(0)));
    QVERIFY(dev.awaitLogin());
    QVERIFY(dev.waitFor(1002, 1)); // the session is kept
    std::atomic_int wrong{0};
    std::atomic_int failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                T远程服务数据帧 reply;
                if (m_server->轮询指定下位机(QStringLiteral("DEV0000000000001"), RS_CMD_STOPSENDDBGMSG, rsStopDbgMsgJson(), {},
                                             reply, RS_CONN_DEVICE) != 1)
                    ++failed;
                else if (reply.命令ID != RS_CMD_STOPSENDDBGMSG)
                    ++wrong;
            }
        });
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(failed.load(), 0);
    QCOMPARE(wrong.load(), 0);
    QCOMPARE(dev.countOf(1004), 200);
    QTRY_VERIFY(m_server->reportCount() > 0); // the report's row is written after its answer came
}

void TestRserviceServer::badInput_data()
{
    QTest::addColumn<int>("portIndex");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("clientTimeout"); // seconds
    const QByteArray good = RsDevicePeer::frame(1, "DEV0000000000007", R"({"user":"dev","pwd":"secret","sn":"svc"})");
    for (int p = 0; p < 3; ++p) {
        const QByteArray tag = QByteArray::number(p);
        QTest::addRow("short head, port %d", p) << p << good.left(30) << "timed out" << 1;
        QTest::addRow("oversized length, port %d", p)
            << p << QByteArray(good).replace(35, 8, "99999999") << "JSON length 99999999 over the limit" << 300;
        QTest::addRow("bad json, port %d", p) << p << RsDevicePeer::frame(1, "DEV0000000000007", "{\"user\":")
                                              << "JOSN数据解析失败" << 300;
        QTest::addRow("json array, port %d", p) << p << RsDevicePeer::frame(1, "DEV0000000000007", "[1]")
                                                << "JOSN数据解析失败" << 300;
        QTest::addRow("not a head, port %d", p) << p << QByteArray(64, 'x') << "报文头错误" << 300;
    }
}

void TestRserviceServer::badInput()
{
    QFETCH(int, portIndex);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, clientTimeout);
    start(QStringLiteral("0"), clientTimeout);
    RsDevicePeer good(device(1));
    QVERIFY(good.connectTo(port(0)));
    QVERIFY(good.awaitLogin());

    RsDevicePeer bad(device(7));
    QVERIFY(bad.connectRaw(port(portIndex)));
    QVERIFY(bad.sendRaw(bytes));
    QVERIFY(bad.waitClosed());
    QVERIFY(waitForEvent(text));

    // The others are still served.
    const int before = good.countOf(1002);
    QVERIFY(good.waitFor(1002, before + 1, 10000));
    RsDevicePeer late(device(2));
    QVERIFY(late.connectTo(port(portIndex)));
    QVERIFY(late.awaitLogin());
}

void TestRserviceServer::loginFlood()
{
    start();
    constexpr int kEach = 40;
    std::vector<std::unique_ptr<RsDevicePeer>> bad;
    std::vector<std::unique_ptr<RsDevicePeer>> good;
    for (int i = 0; i < kEach; ++i) {
        RsDevicePeer::Identity b = device(1000 + i);
        b.pwd = "guess";
        bad.push_back(std::make_unique<RsDevicePeer>(b));
        good.push_back(std::make_unique<RsDevicePeer>(device(2000 + i)));
    }
    for (int i = 0; i < kEach; ++i) {
        QVERIFY(bad[i]->connectTo(port(0)));
        QVERIFY(good[i]->connectTo(port(0)));
    }
    for (int i = 0; i < kEach; ++i) {
        QVERIFY(good[i]->awaitLogin(20000));
        QVERIFY(bad[i]->waitClosed(20000));
    }
    QTRY_COMPARE(m_server->在线计数(), kEach);
    QTRY_COMPARE_WITH_TIMEOUT(scalar(QStringLiteral("select count(*) from devlist where ONLINE = ?"), {QString::fromUtf8(kRsOnline)}).toInt(),
                              kEach, 20000);
}

void TestRserviceServer::staleConnectionEndKeepsRowOnline()
{
    start();
    const QString online = QString::fromUtf8(kRsOnline);
    auto first = std::make_unique<RsDevicePeer>(device(1));
    QVERIFY(first->connectTo(port(0)));
    QVERIFY(first->awaitLogin());
    RsDevicePeer second(device(1)); // the device came back before its old connection ended
    QVERIFY(second.connectTo(port(0)));
    QVERIFY(second.awaitLogin());
    QTRY_COMPARE(m_server->在线计数(), 2);
    first.reset();
    QTRY_COMPARE(m_server->在线计数(), 1);
    // The next write of the same device runs after any offline write: the row stays online.
    QVERIFY(second.waitFor(1002, 1));
    const int reports = int(m_server->reportCount());
    QTRY_VERIFY(m_server->reportCount() > reports + 1);
    QCOMPARE(scalar(QStringLiteral("select ONLINE from devlist")).toString(), online);
    second.close();
    QTRY_COMPARE(scalar(QStringLiteral("select ONLINE from devlist")).toString(), QString::fromUtf8(kRsOffline));
}

void TestRserviceServer::gracefulCloseMarksOfflineAtOnce()
{
    // With the real second between passes: a device that closes its idle connection is seen
    // during the pause, not a minute later when the keep-alive write would fail.
    m_server->setPassClock(nullptr);
    start();
    RsDevicePeer dev(device(1));
    QVERIFY(dev.connectTo(port(0)));
    QVERIFY(dev.awaitLogin());
    QVERIFY(dev.waitFor(1002, 1));
    QTRY_COMPARE(m_server->reportCount(), qint64(1));
    QCOMPARE(scalar(QStringLiteral("select ONLINE from devlist")).toString(), QString::fromUtf8(kRsOnline));
    dev.close(); // FIN, no reset
    QTRY_COMPARE_WITH_TIMEOUT(m_server->在线计数(), 0, 10000);
    QTRY_COMPARE(scalar(QStringLiteral("select ONLINE from devlist")).toString(), QString::fromUtf8(kRsOffline));
}

void TestRserviceServer::timedOutRegistrationLeavesRowOffline()
{
    // A registration that outlasts the connection's wait for it must not mark the closed
    // connection's device online when it finally runs.
    start();
    const QString devuid = QStringLiteral("DEV0000000000001");
    {
        RsDevicePeer dev(device(1));
        QVERIFY(dev.connectTo(port(0)));
        QVERIFY(dev.awaitLogin());
        QVERIFY(dev.waitFor(1002, 1));
    }
    QTRY_COMPARE(scalar(QStringLiteral("select ONLINE from devlist")).toString(), QString::fromUtf8(kRsOffline));

    // Another connection holds the device's row, so the registration's update waits for it.
    RsRowHold blocker(m_def);
    QVERIFY(blocker.hold(QStringLiteral("update devlist set FWVER = 'held' where DEVUID = '%1'").arg(devuid)));
    m_server->setDatabaseWaitMs(300);
    RsDevicePeer dev(device(1));
    QVERIFY(dev.connectTo(port(0)));
    QVERIFY(dev.awaitLogin()); // the login reply comes before the registration
    QVERIFY(dev.waitClosed(10000));
    QVERIFY(waitForEvent(QStringLiteral("did not answer")));
    blocker.release();
    m_server->setDatabaseWaitMs(15000);
    // On the device's own database thread, after its registration.
    const QString state = m_server->database()->call<QString>(devuid, [devuid](QSqlDatabase db) {
        return testdb::scalarOf(db, QStringLiteral("select ONLINE from devlist where DEVUID = ?"), {devuid}).toString();
    }, 15000);
    QCOMPARE(state, QString::fromUtf8(kRsOffline));
    QCOMPARE(m_server->在线计数(), 0);
}

void TestRserviceServer::loginsWaitForTheStartsOfflineMarks()
{
    // The start returns while the module's rows are marked offline on a database thread, and
    // a device that logs in meanwhile is handled after the marks: they never take back a
    // login. Held, the marks wait for one row; the devices log in on rows of their own.
    const QString held = QStringLiteral("DEV0000000000009");
    m_server->database()->callVoid(QString(), [held](QSqlDatabase db) {
        RsDeviceLogin login;
        login.devuid = held;
        login.sn = QStringLiteral("svc");
        rs_registerdev(db, login, 1);
    }, 10000);
    RsRowHold blocker(m_def);
    QVERIFY(blocker.hold(QStringLiteral("update devlist set FWVER = 'held' where DEVUID = '%1'").arg(held)));
    start();
    // Devices whose jobs go to the other database thread than the marks (a key's thread is
    // its hash modulo the thread count): only the order of the start keeps them behind.
    std::vector<std::unique_ptr<RsDevicePeer>> devs;
    for (int i = 1; devs.size() < 3 && i < 100; ++i) {
        const RsDevicePeer::Identity id = device(i);
        if (qHash(QString::fromLatin1(id.devuid)) % 2 == qHash(QString()) % 2)
            continue;
        devs.push_back(std::make_unique<RsDevicePeer>(id));
        QVERIFY(devs.back()->connectTo(port(0)));
    }
    QCOMPARE(devs.size(), size_t(3));
    // None is answered while the marks wait (a login handled before them would be).
    QVERIFY(!devs.front()->awaitLogin(500));
    for (auto &d : devs)
        QVERIFY(!d->awaitLogin(1));
    blocker.release();
    for (auto &d : devs) {
        QVERIFY(d->awaitLogin());
        QVERIFY(d->waitFor(1002, 1)); // registered: the session's passes run
    }
    QCOMPARE(scalar(QStringLiteral("select count(*) from devlist where ONLINE = ?"), {QString::fromUtf8(kRsOnline)}).toInt(),
             int(devs.size()));
    QCOMPARE(scalar(QStringLiteral("select ONLINE from devlist where DEVUID = ?"), {held}).toString(), QString::fromUtf8(kRsOffline));
}

void TestRserviceServer::stopJoinsWithinBound()
{
    start();
    std::vector<std::unique_ptr<RsDevicePeer>> peers;
    for (int i = 0; i < 5; ++i) {
        peers.push_back(std::make_unique<RsDevicePeer>(device(i + 1, i == 4 ? 1 : 0)));
        peers.back()->answerReports = i != 0; // the first one leaves its report query hanging
        QVERIFY(peers.back()->connectTo(port(i == 4 ? 1 : 0)));
        QVERIFY(peers.back()->awaitLogin());
    }
    QVERIFY(peers[0]->waitFor(1002, 1));
    QElapsedTimer t;
    t.start();
    QCOMPARE(m_server->停止服务器(), 1);
    QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(m_server->sessionCount(), 0);
    QCOMPARE(m_server->在线计数(), 0);
    for (auto &p : peers)
        QVERIFY(p->waitClosed());
    // Started again, every row reads offline once the start's marks are done, until its device
    // logs in.
    auto marksError = std::make_shared<QString>();
    auto marked = std::make_shared<std::atomic_bool>(false);
    start(QStringLiteral("0"), 300, [marksError, marked](const QString &error) {
        *marksError = error;
        marked->store(true);
    });
    QTRY_VERIFY_WITH_TIMEOUT(marked->load(), 15000);
    QVERIFY2(marksError->isEmpty(), qPrintable(*marksError));
    QCOMPARE(scalar(QStringLiteral("select count(*) from devlist where ONLINE = ?"), {QString::fromUtf8(kRsOnline)}).toInt(), 0);
}

void TestRserviceServer::restartMarksComeAfterEarlierRegistrations()
{
    // A device's registration still waits for its database thread when the operator restarts
    // the server: the restart's offline marks come after it, so the row reads offline until the
    // device logs in again.
    auto marked = std::make_shared<std::atomic_bool>(false);
    start(QStringLiteral("0"), 300, [marked](const QString &) { marked->store(true); });
    QTRY_VERIFY(marked->load()); // the first start's marks are done: the threads are idle
    RsDbWorkers &db = *m_server->database();
    QVERIFY(db.count() > 1);
    // A device whose jobs run on another thread than those of the empty key.
    int n = 1;
    while (qHash(QString::fromLatin1(device(n).devuid)) % db.count() == qHash(QString()) % db.count())
        ++n;
    const QString devuid = QString::fromLatin1(device(n).devuid);
    // The device's thread is held by one gate after another, each handed in behind the job the
    // last one holds back, until the login's answer comes: its password check then ran between
    // two gates, and the registration that follows the answer waits behind the last one.
    std::vector<std::shared_ptr<TestGate>> gates;
    const auto opened = qScopeGuard([&gates] {
        for (const auto &g : gates)
            g->release();
    });
    auto hold = [&] {
        auto g = std::make_shared<TestGate>();
        gates.push_back(g);
        db.post(devuid, [g](QSqlDatabase) { g->wait(); });
    };
    hold();
    RsDevicePeer dev(device(n));
    QVERIFY(dev.connectTo(port(0)));
    bool answered = false;
    for (int i = 0; i < 50 && !answered; ++i) {
        QTRY_VERIFY(db.waiting(devuid) >= 1);
        hold();
        gates.at(gates.size() - 2)->release();
        answered = dev.awaitLogin(500); // answered before the registration is written
    }
    QVERIFY(answered);
    const std::shared_ptr<TestGate> gate = gates.back();
    QTRY_COMPARE(db.waiting(devuid), 1); // the registration, behind the gate
    QCOMPARE(m_server->停止服务器(), 1);
    start();
    const auto online = db.submit<int>(devuid, [devuid](QSqlDatabase d) {
        return testdb::scalarOf(d, QStringLiteral("select count(*) from devlist where DEVUID = ? and ONLINE = ?"),
                                {devuid, QString::fromUtf8(kRsOnline)})
            .toInt();
    });
    gate->release();
    QCOMPARE(RsDbWorkers::wait(online, 10000), 0);
}

void TestRserviceServer::stopReturnsWhileASessionIsBusy_data()
{
    QTest::addColumn<bool>("heldReply");
    QTest::addRow("operator exchange, the device holds its reply") << true;
    QTest::addRow("login, its registration waits on a locked row") << false;
}

void TestRserviceServer::stopReturnsWhileASessionIsBusy()
{
    // The stop returns while a session is still busy: the event loop keeps turning, the ports
    // are free at once, and the session ends and is joined off the caller's thread.
    QFETCH(bool, heldReply);
    start();
    const QString devuid = QStringLiteral("DEV0000000000001");
    RsDevicePeer first(device(1));
    QVERIFY(first.connectTo(port(0)));
    QVERIFY(first.awaitLogin());
    QVERIFY(first.waitFor(1002, 1));

    ConnectionDefs defs;
    defs.define(m_def);
    QSqlDatabase blocker;
    std::atomic_int exchanged{0};
    StopGuard guard([&] {
        first.releaseCommands();
        if (blocker.isValid()) {
            blocker.rollback();
            blocker = QSqlDatabase();
            defs.releaseThread();
        }
    });
    std::unique_ptr<RsDevicePeer> second;
    if (heldReply) {
        first.holdCommands = true;
        guard.start([&] {
            T远程服务数据帧 reply;
            exchanged = m_server->轮询指定下位机(devuid, RS_CMD_SETPARAM, rsSetParamJson("1", "1", "n", "p"), {},
                                                 reply, RS_CONN_DEVICE);
        });
        QVERIFY(first.waitFor(RS_CMD_SETPARAM, 1));
    } else {
        first.close();
        QTRY_COMPARE(scalar(QStringLiteral("select ONLINE from devlist")).toString(), QString::fromUtf8(kRsOffline));
        // Another connection holds the device's row: the next login's registration waits for it.
        blocker = defs.database(m_def.name);
        QVERIFY(blocker.transaction());
        QSqlQuery q(blocker);
        QVERIFY(q.exec(QStringLiteral("update devlist set FWVER = 'held' where DEVUID = '%1'").arg(devuid)));
        second = std::make_unique<RsDevicePeer>(device(1));
        QVERIFY(second->connectTo(port(0)));
        QVERIFY(second->awaitLogin()); // the login reply comes before the registration
    }
    const quint16 devicePort = port(0);

    QCOMPARE(m_server->停止服务器(), 1);
    // The registration cannot have ended yet: the stop did not wait for it.
    if (!heldReply)
        QVERIFY(ServerReaper::global().pending() > 0);
    bool firedWhileBusy = false;
    QTimer timer; // on this stack: it cannot fire after the test has returned
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        firedWhileBusy = heldReply ? first.holdCommands.load() : ServerReaper::global().pending() > 0;
    });
    timer.start(10);
    QTRY_VERIFY(firedWhileBusy);
    QVERIFY(!m_server->isRunning());
    TcpServer probe;
    QVERIFY(probe.listen(QStringLiteral("127.0.0.1"), devicePort).ok());
    probe.stop(1000);

    guard.stop();
    QVERIFY(ServerReaper::global().waitIdle(30000));
    if (heldReply)
        QCOMPARE(exchanged.load(), -1); // the closed connection ended the exchange
    else
        QVERIFY(second->waitClosed());
    QCOMPARE(m_server->在线计数(), 0);
    // The session that ended last took its row offline after its registration.
    const QString state = m_server->database()->call<QString>(devuid, [devuid](QSqlDatabase db) {
        return testdb::scalarOf(db, QStringLiteral("select ONLINE from devlist where DEVUID = ?"), {devuid}).toString();
    }, 15000);
    QCOMPARE(state, QString::fromUtf8(kRsOffline));
}

void TestRserviceServer::silentDeviceTimesOut()
{
    start();
    RsDevicePeer dev(device(1));
    dev.answerCommands = false;
    QVERIFY(dev.connectTo(port(0)));
    QVERIFY(dev.awaitLogin());
    QVERIFY(dev.waitFor(1002, 1)); // the session is kept
    T远程服务数据帧 reply;
    reply.轮询超时 = 300;
    QElapsedTimer t;
    t.start();
    QCOMPARE(m_server->轮询指定下位机(QStringLiteral("DEV0000000000001"), RS_CMD_SETPARAM,
                                      rsSetParamJson("1", "1", "n", "p"), {}, reply, RS_CONN_DEVICE),
             -1);
    QVERIFY(t.elapsed() < 3000);
    QVERIFY(!reply.错误信息.isEmpty());
    QVERIFY(dev.waitClosed());
}

void TestRserviceServer::lostDatabase()
{
    // A MySQL server that is not there.
    const HeldPort refused;
    QVERIFY(refused.held());
    ConnectionDef gone;
    gone.name = QStringLiteral("rservice1");
    gone.driver = DbDriver::MySql;
    gone.server = QStringLiteral("127.0.0.1");
    gone.port = refused.port();
    gone.database = QStringLiteral("rservice");
    gone.user = QStringLiteral("root");
    m_server = std::make_unique<TRserviceserver>();
    m_server->initself();
    m_server->setEventSink([this](const QString &text) {
        std::lock_guard lock(m_eventMutex);
        m_events << text;
    });
    // The set-up fails on a database thread and says why.
    const auto failed = std::make_shared<std::atomic_bool>(false);
    m_server->setDatabase(gone, 2, [failed](const QString &error) { *failed = !error.isEmpty(); });
    QTRY_VERIFY_WITH_TIMEOUT(failed->load(), 15000);
    start();
    for (int i = 0; i < 2; ++i) {
        RsDevicePeer peer(device(1));
        QVERIFY(peer.connectTo(port(0)));
        QVERIFY(!peer.awaitLogin());
        QVERIFY(peer.waitClosed());
    }
    QVERIFY(waitForEvent(QStringLiteral("refused")));
    QVERIFY(m_server->isRunning());
}

QTEST_GUILESS_MAIN(TestRserviceServer)
#include "tst_rserviceserver.moc"
