/*
 * Checks the two conversions between TGWCtrl_Info and name=value lines: tstogwctrlinfo reads the
 * lines into the record, gwctrlinfotots writes them. The tests start from the lines of required(),
 * then drop, spoil or add one and look at the result code, 1 for success and 0 for a stopped
 * reading, and at the fields. Neither a database nor an event loop is needed.
 */
#include <QTest>

#include "core/helpers/namevaluelist.h"
#include "gwctrl/gwctrldef.h"

// The valve gateway's settings record and its name=value lines.
class TestGwctrlDef : public QObject
{
    Q_OBJECT

private slots:
    void requiredKeysOnly();
    void stopsAtMissingRequired_data();
    void stopsAtMissingRequired();
    void roundTrip();
    void keyText_data();
    void keyText();
};

namespace {

// Apart from the two zeros the values all differ, so a key that is read into the wrong field fails
// a comparison.
QStringList required()
{
    return {QStringLiteral("MAINID=7"),        QStringLiteral("PARENTID=3"),   QStringLiteral("ServerListPort=0"),
            QStringLiteral("Mastertmo=0"),     QStringLiteral("Slavetmo=800"), QStringLiteral("Recntinv=2500"),
            QStringLiteral("queryinv=9000"),   QStringLiteral("Cli_ConnectPort=502")};
}

} // namespace

void TestGwctrlDef::requiredKeysOnly()
{
    TGWCtrl_Info info;
    QCOMPARE(tstogwctrlinfo(NameValueList(required()), info), 1);
    QCOMPARE(info.Mainid, 7);
    QCOMPARE(info.Parentid, 3);
    QCOMPARE(info.TCPIP通讯超时, 800);
    QCOMPARE(info.重试连接超时, 2500);
    QCOMPARE(info.总轮询间隔, 9000);
    QCOMPARE(info.网关端口, 502);
    // From here on the fields have no line in required(), so the expected values are the defaults
    // that the reading leaves for absent keys.
    QCOMPARE(info.MastertmoCntDisc, 50);
    QCOMPARE(info.MasterRTUPort, 9696);
    QCOMPARE(info.Imgindex, 1);
    QCOMPARE(info.SlaveSersh, 1);
    QCOMPARE(info.SlaveSershtmo, 1000);
    QCOMPARE(info.重置数据库连接阀值, 1000);
    QCOMPARE(info.WorkState, -1);
    QCOMPARE(linkKeyToHex(info.SlaveSerSHkey), QStringLiteral("A7E2093CF5D81B6E"));
}

// The reading goes in a fixed order, Slavetmo, Recntinv, queryinv, Cli_ConnectPort, and ends at
// the first bad line. With a bad Slavetmo the retry time is still 0; with a bad queryinv it
// already holds 2500. The extra error flag is set for queryinv alone.
void TestGwctrlDef::stopsAtMissingRequired_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("queryinvError");
    QTest::addColumn<int>("retryAfter");  // 重试连接超时 after the reading stopped
    QTest::addRow("Slavetmo not a number") << "Slavetmo" << "x" << false << 0;
    QTest::addRow("Recntinv missing") << "Recntinv" << "" << false << 0;
    QTest::addRow("queryinv not a number") << "queryinv" << "10s" << true << 2500;
    QTest::addRow("queryinv missing") << "queryinv" << "" << true << 2500;
    QTest::addRow("Cli_ConnectPort not a number") << "Cli_ConnectPort" << "p" << false << 2500;
}

void TestGwctrlDef::stopsAtMissingRequired()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, queryinvError);
    QFETCH(int, retryAfter);
    NameValueList lines(required());
    // An empty value in the data row stands for a missing line, so the key is removed instead of
    // being set to an empty text.
    if (value.isEmpty())
        lines.remove(key);
    else
        lines.setValue(key, value);
    TGWCtrl_Info info;
    bool qerr = false;
    QCOMPARE(tstogwctrlinfo(lines, info, &qerr), 0);
    QCOMPARE(qerr, queryinvError);
    QCOMPARE(info.Mainid, 7);  // what came before stays set
    QCOMPARE(info.重试连接超时, retryAfter);
}

void TestGwctrlDef::roundTrip()
{
    TGWCtrl_Info info;
    QCOMPARE(tstogwctrlinfo(NameValueList(required()), info), 1);
    info.网关IP = QStringLiteral("10.1.2.3");
    info.群控网关说明 = QStringLiteral("一号楼");
    info.数据库口令 = QStringLiteral("pw");
    info.Imgindex = 9;
    NameValueList lines;
    QCOMPARE(gwctrlinfotots(info, lines), 1);
    QVERIFY(!lines.contains(QStringLiteral("IMGINDEX")));
    QVERIFY(!lines.contains(QStringLiteral("sqluser")));  // an empty text leaves no line
    QCOMPARE(lines.value(QStringLiteral("Cli_ConnectHost")), QStringLiteral("10.1.2.3"));
    TGWCtrl_Info back;
    QCOMPARE(tstogwctrlinfo(lines, back), 1);
    info.Imgindex = 1;  // not written: read back as its default
    // The whole record is compared, which is why Imgindex had to be put back to 1 first: 9 was
    // never written.
    QCOMPARE(back, info);
}

// A key text of odd length, with other characters than hex digits, or empty is replaced by the
// default key. It does not make the reading fail: the result stays 1.
void TestGwctrlDef::keyText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addRow("16 digits") << "0011223344556677" << "0011223344556677";
    QTest::addRow("odd length") << "123" << "A7E2093CF5D81B6E";
    QTest::addRow("not hex") << "zz11223344556677" << "A7E2093CF5D81B6E";
    QTest::addRow("empty") << "" << "A7E2093CF5D81B6E";
}

void TestGwctrlDef::keyText()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    NameValueList lines(required());
    // required() has no line for this key, so setValue adds one here.
    lines.setValue(QStringLiteral("SlaveSershKey"), text);
    TGWCtrl_Info info;
    QCOMPARE(tstogwctrlinfo(lines, info), 1);
    QCOMPARE(linkKeyToHex(info.SlaveSerSHkey), key);
}

QTEST_APPLESS_MAIN(TestGwctrlDef)
#include "tst_gwctrldef.moc"
