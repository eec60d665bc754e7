/*
 * Runs a TGWCtrlCli thread against a ValveGatewayPeer on the loopback address and checks what
 * arrives in the GWCTRL table. A test sets up the peer and adds valve rows first, then calls
 * start(), and then waits with QTRY macros on the database or on the thread's counters, because
 * the polling runs beside the test. The database stays open for the whole run, while its rows and
 * the peer are renewed for each test and data row. The last test measures how fast StopService
 * gets the thread out of a long wait.
 */
#include <QElapsedTimer>
#include <QTest>

#include "gwctrl/mbframe.h"
#include "gwctrl/th_gwctrlcli.h"
#include "gwctrltestdb.h"
#include "valvegateway.h"

// The polling thread against a valve gateway on 127.0.0.1 and a console database of its own.
class TestGwctrlCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void scalingAndRows();
    void exceptionKeepsTheOthers();
    void silentValveEndsTheWalk();
    void refusedConnectionIsRetried();
    void pauseAndResume();
    void stopIsBounded_data();
    void stopIsBounded();

private:
    // A thread for module 7 on the peer, started.
    std::unique_ptr<TGWCtrlCli> start(const TGWCtrl_Info &info, bool paused = false);
    void setValve(int unit, quint16 mode, quint16 group, quint16 temp, quint16 opening, quint16 settemp, quint16 state);

    GwctrlTestDb m_db;
    std::unique_ptr<ValveGatewayPeer> m_peer;
};

void TestGwctrlCli::initTestCase()
{
    QVERIFY(m_db.open(QStringLiteral("tst_gwctrlcli")));
}

void TestGwctrlCli::init()
{
    // A row left by an earlier test would still have its LASTUPDATE, and polled() would then be
    // true before the new thread had read anything.
    QVERIFY(m_db.exec(QStringLiteral("delete from GWCTRL")));
    m_peer = std::make_unique<ValveGatewayPeer>();
    QVERIFY(m_peer->start());
}

// The thread is a local of the test function, so it has been destroyed by the time its peer goes
// away here.
void TestGwctrlCli::cleanup()
{
    m_peer.reset();
}

// Settings and database are handed over before StartService. The database name comes from the open
// m_db, so the thread writes the same rows the tests read.
std::unique_ptr<TGWCtrlCli> TestGwctrlCli::start(const TGWCtrl_Info &info, bool paused)
{
    auto cli = std::make_unique<TGWCtrlCli>();
    cli->initself();
    cli->SetGZConnection(testdb::fbDef(QStringLiteral("gwctrl"), m_db.db().databaseName()));
    cli->StartSlaveServer(info);
    // Set before the thread starts: a pause sent afterwards could come too late to prevent a first
    // connection, and pauseAndResume expects none.
    if (paused)
        cli->停止更新阀门数据();
    cli->StartService();
    return cli;
}

// Takes raw register words. Temperatures and opening are in tenths (456 is stored as 45.6), and
// mode and group end up in one column as mode * 100 + group, so 2 and 3 give 203.
void TestGwctrlCli::setValve(int unit, quint16 mode, quint16 group, quint16 temp, quint16 opening, quint16 settemp,
                             quint16 state)
{
    m_peer->setRegister(unit, 601, mode);
    m_peer->setRegister(unit, 610, group);
    m_peer->setRegister(unit, 3, temp);
    m_peer->setRegister(unit, 30, opening);
    m_peer->setRegister(unit, 209, settemp);
    m_peer->setRegister(unit, 201, state);
}

void TestGwctrlCli::scalingAndRows()
{
    // 65535 is the largest word: read as signed it would be -1 and give -0.1 instead of 6553.5.
    setValve(5, 2, 3, 456, 1000, 65535, 7);
    setValve(9, 1, 0, 0, 5, 200, 0);
    QVERIFY(m_db.addValve(7, 5));
    QVERIFY(m_db.addValve(7, 9));
    QVERIFY(m_db.addValve(8, 5));  // another module's valve
    auto cli = start(gatewayInfo(7, m_peer->port()));
    // Waiting for valve 9 covers valve 5 as well, because the walk reaches 5 first.
    QTRY_VERIFY_WITH_TIMEOUT(m_db.polled(7, 9), 10000);
    cli->StopService();
    QCOMPARE(m_db.value(7, 5, "RTEMP").toDouble(), 45.6);
    QCOMPARE(m_db.value(7, 5, "OPENING").toDouble(), 100.0);
    QCOMPARE(m_db.value(7, 5, "SETRTEMP").toDouble(), 6553.5);  // words are unsigned
    QCOMPARE(m_db.value(7, 5, "GRCTRL").toInt(), 203);
    QCOMPARE(m_db.value(7, 5, "COMMSTAT").toInt(), 7);
    QCOMPARE(m_db.value(7, 9, "OPENING").toDouble(), 0.5);
    QCOMPARE(m_db.value(7, 9, "SETRTEMP").toDouble(), 20.0);
    QCOMPARE(m_db.value(7, 9, "GRCTRL").toInt(), 100);
    QVERIFY(!m_db.polled(8, 5));
    // Each valve's round: its image, the three values, 204, the group's state at the gateway, 201.
    QVERIFY(m_peer->requests().contains(gwmb::mbRequest(5, 3, 600, 16)));
    QVERIFY(m_peer->requests().contains(gwmb::mbRequest(253, 3, 403, 1)));
    QVERIFY(m_peer->requests().contains(gwmb::mbRequest(9, 3, 201, 1)));
}

void TestGwctrlCli::exceptionKeepsTheOthers()
{
    setValve(5, 2, 1, 456, 300, 500, 4);
    // Register 30 holds 300, so an OPENING of 30.0 would mean the exception was missed; the row
    // gets 0.0 there and keeps its other values.
    m_peer->setException(5, 30);
    QVERIFY(m_db.addValve(7, 5));
    auto cli = start(gatewayInfo(7, m_peer->port()));
    QTRY_VERIFY_WITH_TIMEOUT(m_db.polled(7, 5), 10000);
    cli->StopService();
    QCOMPARE(m_db.value(7, 5, "OPENING").toDouble(), 0.0);
    QCOMPARE(m_db.value(7, 5, "RTEMP").toDouble(), 45.6);
    QCOMPARE(m_db.value(7, 5, "SETRTEMP").toDouble(), 50.0);
    QCOMPARE(m_db.value(7, 5, "GRCTRL").toInt(), 201);
    QCOMPARE(m_db.value(7, 5, "COMMSTAT").toInt(), 4);
}

// The rows are added as 5, 8, 6 and walked in that order. Sorted by station, valve 6 would be
// polled before the silent valve 8 and the test would prove nothing.
void TestGwctrlCli::silentValveEndsTheWalk()
{
    setValve(5, 1, 0, 100, 0, 0, 0);
    setValve(6, 1, 0, 200, 0, 0, 0);
    m_peer->setSilent(8, true);
    QVERIFY(m_db.addValve(7, 5));
    QVERIFY(m_db.addValve(7, 8));
    QVERIFY(m_db.addValve(7, 6));
    auto cli = start(gatewayInfo(7, m_peer->port(), 200));
    // Round after round the walk ends at the silent valve: the one behind it waits.
    QTRY_VERIFY_WITH_TIMEOUT(cli->connects() >= 3, 15000);
    QVERIFY(m_db.polled(7, 5));
    QVERIFY(!m_db.polled(7, 8));
    QVERIFY(!m_db.polled(7, 6));
    QCOMPARE(m_peer->requestCount(6), 0);
    m_peer->setSilent(8, false);
    QTRY_VERIFY_WITH_TIMEOUT(m_db.polled(7, 6), 15000);
    cli->StopService();
    QCOMPARE(m_db.value(7, 6, "RTEMP").toDouble(), 20.0);
}

void TestGwctrlCli::refusedConnectionIsRetried()
{
    QVERIFY(m_db.addValve(7, 5));
    // Noted while the peer runs. After stop() nobody listens on this port, so a connect is refused
    // at once instead of timing out.
    const quint16 port = m_peer->port();
    m_peer->stop();
    auto cli = start(gatewayInfo(7, port));
    QTRY_VERIFY_WITH_TIMEOUT(cli->connects() >= 3, 10000);
    cli->StopService();
    QCOMPARE(cli->rounds(), 0);
    QVERIFY(!m_db.polled(7, 5));
}

void TestGwctrlCli::pauseAndResume()
{
    setValve(5, 1, 2, 310, 0, 0, 0);
    QVERIFY(m_db.addValve(7, 5));
    auto cli = start(gatewayInfo(7, m_peer->port()), true);
    // Two whole paused loops without a connection or a request.
    QTRY_VERIFY_WITH_TIMEOUT(cli->pausedLoops() >= 2, 10000);
    QCOMPARE(cli->connects(), 0);
    QCOMPARE(m_peer->requestCount(5), 0);
    cli->开始更新阀门数据();
    QTRY_VERIFY_WITH_TIMEOUT(m_db.polled(7, 5), 10000);
    QCOMPARE(m_db.value(7, 5, "GRCTRL").toInt(), 102);
    cli->StopService();
}

void TestGwctrlCli::stopIsBounded_data()
{
    QTest::addColumn<QString>("where");
    QTest::addRow("connecting") << "connect";
    QTest::addRow("waiting for a reply") << "reply";
    QTest::addRow("pausing after a refused connect") << "retry";
}

// Both waits are set to 60000 ms and the stop must return within 5000 ms, so a StopService that
// sat out a wait would fail clearly.
void TestGwctrlCli::stopIsBounded()
{
    QFETCH(QString, where);
    StuckListener stuck;
    QVERIFY(m_db.addValve(7, 5));
    TGWCtrl_Info info = gatewayInfo(7, m_peer->port(), 60000);
    info.重试连接超时 = 60000;
    if (where == QLatin1String("connect"))
        info.网关端口 = stuck.port();
    if (where == QLatin1String("reply"))
        m_peer->setSilent(5, true);
    // A refused connect returns quickly, so the thread is then in its 60000 ms retry pause; the
    // shorter connect time-out keeps the connect itself from being the long wait.
    if (where == QLatin1String("retry")) {
        m_peer->stop();
        info.TCPIP通讯超时 = 1000;
    }
    auto cli = start(info);
    QTRY_VERIFY_WITH_TIMEOUT(cli->connects() >= 1, 10000);
    // A counted connect does not yet mean that a request is out. Only when the peer has seen one
    // is the thread waiting for the reply.
    if (where == QLatin1String("reply"))
        QTRY_VERIFY_WITH_TIMEOUT(m_peer->requestCount(5) >= 1, 10000);
    QElapsedTimer t;
    t.start();
    cli->StopService();
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(cli->Finished());
    cli.reset();
}

QTEST_GUILESS_MAIN(TestGwctrlCli)
#include "tst_gwctrlcli.moc"
