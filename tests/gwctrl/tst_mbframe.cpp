/*
 * Checks the Modbus TCP code at three levels: the bytes mbRequest builds, the verdict of
 * mbCheckReply and mbDecodeRead on given reply bytes, and whole exchanges through a TcpClient with
 * a ValveGatewayPeer. The byte tests open no connection; the others take the peer's port from
 * info(). init() runs before each data row as well, so registers, exceptions, raw replies and the
 * request log do not carry over from one row to the next.
 */
#include <QTest>

#include "devcomm/tcpclient.h"
#include "gwctrl/gwctrldef.h"
#include "gwctrl/mbframe.h"
#include "valvegateway.h"

using namespace gwmb;

// The Modbus transactions towards the valve gateway: frames byte for byte, reply checks, and
// the exchanges against a libmodbus server on 127.0.0.1.
class TestMbFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void requestFrames_data();
    void requestFrames();
    void badReplies_data();
    void badReplies();
    void readAgainstPeer();
    void replyOnTheWire_data();
    void replyOnTheWire();
    void indirectWrite();
    void resultRegisterWaits_data();
    void resultRegisterWaits();
    void oneShotWrite_data();
    void oneShotWrite();

private:
    TGWCtrl_Info info(int timeoutMs = 2000) const;
    std::unique_ptr<ValveGatewayPeer> m_peer;
};

// Reads the port from m_peer, so it may be called only after init() has made the peer. The fields
// not set here keep the record's own defaults.
TGWCtrl_Info TestMbFrame::info(int timeoutMs) const
{
    TGWCtrl_Info i;
    i.网关IP = QStringLiteral("127.0.0.1");
    i.网关端口 = m_peer->port();
    i.TCPIP通讯超时 = timeoutMs;
    return i;
}

void TestMbFrame::initTestCase() {}

void TestMbFrame::init()
{
    m_peer = std::make_unique<ValveGatewayPeer>();
    QVERIFY(m_peer->start());
}

void TestMbFrame::requestFrames_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("word");
    QTest::addColumn<QByteArray>("frame");
    // The frame is transaction id, protocol id and length with two bytes each, then unit,
    // function, address and word, high byte first. The length 6 counts from the unit to the end;
    // 600 is 0258 and 16 is 0010. fromHex skips the blanks in the texts.
    QTest::addRow("read 600 x 16 from unit 5") << 5 << 3 << 600 << 16 << QByteArray::fromHex("000000000006050302580010");
    QTest::addRow("write 501 := 24 on unit 5") << 5 << 6 << 501 << 24 << QByteArray::fromHex("0000000000060506 01f50018");
    QTest::addRow("gateway block") << 253 << 3 << 295 << 13 << QByteArray::fromHex("0000000000 06fd030127000d");
    // 60000 is ea60, above the signed 16-bit limit of 32767, so the word has to be carried as
    // unsigned.
    QTest::addRow("60000 fits the value field") << 9 << 6 << 500 << 60000 << QByteArray::fromHex("00000000000609 0601f4ea60");
}

void TestMbFrame::requestFrames()
{
    QFETCH(int, unit);
    QFETCH(int, function);
    QFETCH(int, address);
    QFETCH(int, word);
    QFETCH(QByteArray, frame);
    QCOMPARE(mbRequest(quint8(unit), quint8(function), quint16(address), quint16(word)).toHex(' '), frame.toHex(' '));
}

// The replies answer a read of two registers, function 3, on unit 5. In the good one the length 7
// covers unit, function, byte count and four data bytes; the other rows depart from it.
void TestMbFrame::badReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("check");  // mbCheckReply
    QTest::addColumn<int>("read");   // mbDecodeRead for 2 registers
    const QByteArray good = QByteArray::fromHex("00000000000705030400110022");
    QTest::addRow("good") << good << MB_OK << MB_OK;
    // An exception reply has the request's function with the top bit set, 83 for 3, followed by a
    // code. It gets a result of its own, apart from a malformed frame.
    QTest::addRow("exception reply") << QByteArray::fromHex("000000000003058302") << MB_WRONGFUNC << MB_WRONGFUNC;
    QTest::addRow("wrong transaction id") << QByteArray::fromHex("00010000000705030400110022") << MB_MALFORMED << MB_MALFORMED;
    QTest::addRow("wrong protocol id") << QByteArray::fromHex("00000001000705030400110022") << MB_MALFORMED << MB_MALFORMED;
    QTest::addRow("wrong unit") << QByteArray::fromHex("00000000000706030400110022") << MB_MALFORMED << MB_MALFORMED;
    QTest::addRow("byte count not 2 x count") << QByteArray::fromHex("000000000007050306001100") << MB_MALFORMED << MB_MALFORMED;
    // The length 5 agrees with the bytes that follow, so mbCheckReply accepts the frame. The byte
    // count says 6 where four are expected and two are present, which mbDecodeRead finds.
    QTest::addRow("byte count beyond the frame") << QByteArray::fromHex("000000000005050306 0011") << MB_OK << MB_MALFORMED;
    QTest::addRow("length shorter than the frame") << QByteArray::fromHex("00000000000605030400110022") << MB_MALFORMED << MB_MALFORMED;
    QTest::addRow("length without a function") << QByteArray::fromHex("00000000000105") << MB_MALFORMED << MB_MALFORMED;
    QTest::addRow("header only") << QByteArray::fromHex("000000000000") << MB_MALFORMED << MB_MALFORMED;
    QTest::addRow("empty") << QByteArray() << MB_MALFORMED << MB_MALFORMED;
    // The low byte alone gives the length: ff07 is taken as 7.
    QTest::addRow("high length byte is ignored") << QByteArray::fromHex("00000000ff0705030400110022") << MB_OK << MB_OK;
}

void TestMbFrame::badReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, check);
    QFETCH(int, read);
    const QByteArray request = mbRequest(5, FuncReadHolding, 3, 2);
    QCOMPARE(mbCheckReply(request, reply), check);
    // Filled beforehand with three words, so that a decode which appends to old content, or leaves
    // it standing after an error, is noticed.
    Words words{1, 2, 3};
    QCOMPARE(mbDecodeRead(request, reply, 2, words), read);
    if (read == MB_OK)
        QCOMPARE(words, (Words{0x11, 0x22}));
    else
        QVERIFY(words.empty());
}

void TestMbFrame::readAgainstPeer()
{
    m_peer->setRegister(5, 3, 456);
    m_peer->setRegister(5, 4, 65535);
    m_peer->setException(6, 30);
    TcpClient client;
    QVERIFY(client.connect(QStringLiteral("127.0.0.1"), m_peer->port(), 2000));
    Words w;
    QCOMPARE(mbreadregs(5, 3, 2, client, info(), w), MB_OK);
    QCOMPARE(w, (Words{456, 65535}));
    // An exception reply is its own result, and the connection stays usable.
    QCOMPARE(mbreadregs(6, 30, 1, client, info(), w), MB_WRONGFUNC);
    QVERIFY(w.empty());
    QVERIFY(client.isConnected());
    QCOMPARE(mbreadregs(5, 3, 1, client, info(), w), MB_OK);
    QCOMPARE(w, (Words{456}));
    // The peer logged the very bytes that mbRequest builds, which ties the frame tests above to
    // what goes over the wire.
    QCOMPARE(m_peer->requests().first().toHex(), mbRequest(5, 3, 3, 2).toHex());
}

void TestMbFrame::replyOnTheWire_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("stillConnected");
    // The header's length counts more than the peer sends: the read waits for it and times out.
    QTest::addRow("length beyond what comes") << QByteArray::fromHex("0000000000ff0503020001") << MB_CONN << false;
    // A header that is not the request's: its body is not read, the stream is given up.
    QTest::addRow("wrong transaction id") << QByteArray::fromHex("00070000000505030200 01") << MB_MALFORMED << false;
    // A whole frame with a bad byte count leaves the stream in step.
    QTest::addRow("byte count wrong") << QByteArray::fromHex("000000000005050304 0001") << MB_MALFORMED << true;
    QTest::addRow("wrong unit") << QByteArray::fromHex("00000000000509030200 01") << MB_MALFORMED << true;
    QTest::addRow("wrong function") << QByteArray::fromHex("00000000000505040200 01") << MB_WRONGFUNC << true;
}

void TestMbFrame::replyOnTheWire()
{
    QFETCH(QByteArray, raw);
    QFETCH(int, result);
    QFETCH(bool, stillConnected);
    m_peer->setRawReply(5, raw);
    TcpClient client;
    QVERIFY(client.connect(QStringLiteral("127.0.0.1"), m_peer->port(), 2000));
    Words w;
    // In the first row the length ff announces 255 bytes and 5 arrive, so that row lasts for the
    // full time-out; 300 ms keeps it short.
    QCOMPARE(mbreadregs(5, 3, 1, client, info(300), w), result);
    QVERIFY(w.empty());
    QCOMPARE(client.isConnected(), stillConnected);
}

// A parameter is written indirectly: the value goes to register 500, then the number of the target
// to 501, here 24 for the group, and the value appears in 610. MB_SENT says no more than that the
// writes were echoed, as the refused target shows; the outcome has to be fetched with
// waitfmparamstate.
void TestMbFrame::indirectWrite()
{
    TcpClient client;  // not connected: the first write connects it
    QCOMPARE(writefmparam(5, fmt_group, 4, info(), 2000, client), MB_SENT);
    QCOMPARE(m_peer->registerValue(5, 610), quint16(4));
    Words w;
    QCOMPARE(waitfmparamstate(5, RegParamState, info(), 0, client, w), MB_OK);
    QCOMPARE(m_peer->writes(), (QList<ValveGatewayPeer::Write>{{5, 500, 4}, {5, 501, 24}}));
    // A target the valve refuses shows 2 in the result register.
    m_peer->setRefusedTarget(5, fmt_deadzone);
    QCOMPARE(writefmparam(5, fmt_deadzone, 15, info(), 2000, client), MB_SENT);
    QCOMPARE(waitfmparamstate(5, RegParamState, info(), 0, client, w), -1);
    // A gateway that does not answer: the echo does not come.
    m_peer->setSilent(5, true);
    QCOMPARE(writefmparam(5, fmt_mode, 1, info(), 200, client), MB_CONN);
}

// A result register of 0 means no result yet, and each such read is followed by a pause. Five
// zeros and then a result make five pauses; six zeros make six pauses and end in -1.
void TestMbFrame::resultRegisterWaits_data()
{
    QTest::addColumn<int>("zeroReads");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("pauses");
    QTest::addRow("answers at once") << 0 << MB_OK << 0;
    QTest::addRow("answers on the sixth read") << 5 << MB_OK << 5;
    QTest::addRow("0 six times") << 6 << -1 << 6;
}

void TestMbFrame::resultRegisterWaits()
{
    QFETCH(int, zeroReads);
    QFETCH(int, result);
    QFETCH(int, pauses);
    m_peer->setStateDelay(5, zeroReads);
    TcpClient client;
    QCOMPARE(writefmparam(5, fmt_step, 100, info(), 2000, client), MB_SENT);
    Words w;
    QList<int> waited;
    // The pause is handed to this callback, which merely notes its length; six real pauses of 3000
    // ms would take 18 s.
    QCOMPARE(waitfmparamstate(5, RegParamState, info(), 3000, client, w, nullptr, [&](int ms) { waited << ms; }),
             result);
    QCOMPARE(waited, QList<int>(pauses, 3000));
}

// An empty raw reply leaves the peer to answer by itself. The second row echoes register 300
// (012c) with the value 2 where 1 was sent. An exception counts as malformed here, unlike in
// mbreadregs, which reports MB_WRONGFUNC.
void TestMbFrame::oneShotWrite_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("result");
    QTest::addRow("echo") << QByteArray() << MB_OK;
    QTest::addRow("echo with another value") << QByteArray::fromHex("000000000006fd06012c0002") << MB_MALFORMED;
    QTest::addRow("exception") << QByteArray::fromHex("000000000003fd8602") << MB_MALFORMED;
}

void TestMbFrame::oneShotWrite()
{
    QFETCH(QByteArray, raw);
    QFETCH(int, result);
    m_peer->setRawReply(wgw_unitid, raw);
    QCOMPARE(wgwwriteparam(wgw_unitid, 300, 1, info()), result);
    if (raw.isEmpty())
        QCOMPARE(m_peer->registerValue(wgw_unitid, 300), quint16(1));
    QString error;
    // With the peer stopped the connect itself fails, and that path has to supply an error text
    // too.
    m_peer->stop();
    QCOMPARE(wgwwriteregonce(wgw_unitid, 300, 1, info(), &error), MB_CONN);
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestMbFrame)
#include "tst_mbframe.moc"
