#include "devcomm/musterdefc.h"

#include <QTest>

namespace {

QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// One field set on an all-zero record.
void setField(TMusterCmdInfo &r, const QString &field, const QVariant &v)
{
    const QStringList parts = field.split(u'[');
    const QString name = parts[0];
    const int idx = parts.size() > 1 ? parts[1].chopped(1).toInt() : 0;
    if (name == u"xid") r.xid = v.toUInt();
    else if (name == u"msg_type") r.msg_type = quint8(v.toUInt());
    else if (name == u"muster_ver") r.muster_ver = quint8(v.toUInt());
    else if (name == u"net_hostname") r.net_hostname = v.toByteArray();
    else if (name == u"net_mac") r.net_mac = v.toByteArray();
    else if (name == u"net_ip_addr") r.net_ip_addr = v.toUInt();
    else if (name == u"net_ip_mask") r.net_ip_mask = v.toUInt();
    else if (name == u"net_gateway") r.net_gateway = v.toUInt();
    else if (name == u"devmodel") r.devmodel = v.toUInt();
    else if (name == u"workmodel") r.workmodel = v.toUInt();
    else if (name == u"portnum") r.portnum = v.toUInt();
    else if (name == u"firstport") r.firstport = v.toUInt();
    else if (name == u"firmware") r.firmware = v.toByteArray();
    else if (name == u"cfgpwd") r.cfgpwd = v.toByteArray();
    else if (name == u"mapip") r.mapip[idx] = v.toUInt();
    else if (name == u"mapport") r.mapport[idx] = v.toUInt();
    else QFAIL(qPrintable(QStringLiteral("unknown field ") + field));
}

QByteArray zerosWith(int offset, const QByteArray &bytes)
{
    QByteArray out(MUSTER_RECORD_SIZE, '\0');
    out.replace(offset, bytes.size(), bytes);
    return out;
}

quint32 ip(const char *text)
{
    quint32 v = 0;
    if (!musterIPFromText(QString::fromLatin1(text), v))
        qFatal("bad test address %s", text);
    return v;
}

} // namespace

class TestMusterdefc : public QObject
{
    Q_OBJECT

private slots:
    void encodeField_data();
    void encodeField();
    void decodeLengthMustBeExact_data();
    void decodeLengthMustBeExact();
    void decodeTextEndsAtZero();
    void decodeFullWidthText();
    void roundTrip();
    void ansiTextField_data();
    void ansiTextField();
    void macText_data();
    void macText();
    void ipText();
    void workmodelConversions_data();
    void workmodelConversions();
    void broadcastByIP_data();
    void broadcastByIP();
    void searchAndConfigTargets();
    void searchRecordIsZero();
    void configRecordBytes();
    void configRecordRejectsBadAddress_data();
    void configRecordRejectsBadAddress();
    void acceptFilter_data();
    void acceptFilter();
    void checkIP_data();
    void checkIP();
    void netIntfLines_data();
    void netIntfLines();
    void networkDeviceInfo();
    void selfIpHasNoLoopback();
};

void TestMusterdefc::encodeField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");

    QTest::addRow("xid") << "xid" << QVariant(0x12345678u) << 0 << hex("78563412");
    QTest::addRow("msg_type") << "msg_type" << QVariant(2u) << 4 << hex("02");
    QTest::addRow("muster_ver") << "muster_ver" << QVariant(7u) << 5 << hex("07");
    QTest::addRow("hostname") << "net_hostname" << QVariant(QByteArray("dev01")) << 6 << hex("6465763031");
    QTest::addRow("hostname cut to 12") << "net_hostname" << QVariant(QByteArray("ABCDEFGHIJKLM")) << 6
                                        << hex("4142434445464748494a4b4c");
    QTest::addRow("mac") << "net_mac" << QVariant(hex("00010203040b")) << 18 << hex("00010203040b");
    QTest::addRow("ip first octet lowest") << "net_ip_addr" << QVariant(ip("192.168.1.20")) << 24 << hex("c0a80114");
    QTest::addRow("mask") << "net_ip_mask" << QVariant(ip("255.255.255.0")) << 28 << hex("ffffff00");
    QTest::addRow("gateway") << "net_gateway" << QVariant(ip("10.0.0.1")) << 32 << hex("0a000001");
    QTest::addRow("devmodel") << "devmodel" << QVariant(0x01020304u) << 36 << hex("04030201");
    QTest::addRow("workmodel") << "workmodel" << QVariant(4u) << 40 << hex("04000000");
    QTest::addRow("portnum") << "portnum" << QVariant(2u) << 44 << hex("02000000");
    QTest::addRow("firstport") << "firstport" << QVariant(5001u) << 48 << hex("89130000");
    QTest::addRow("firmware") << "firmware" << QVariant(QByteArray("V1.2")) << 52 << hex("56312e32");
    QTest::addRow("firmware cut to 24") << "firmware" << QVariant(QByteArray(30, 'F')) << 52 << QByteArray(24, 'F');
    QTest::addRow("cfgpwd") << "cfgpwd" << QVariant(QByteArray("12345678")) << 76 << hex("3132333435363738");
    QTest::addRow("mapip 0") << "mapip[0]" << QVariant(ip("192.168.1.100")) << 88 << hex("c0a80164");
    QTest::addRow("mapip 31") << "mapip[31]" << QVariant(0xaabbccddu) << 212 << hex("ddccbbaa");
    QTest::addRow("mapport 0") << "mapport[0]" << QVariant(502u) << 216 << hex("f6010000");
    QTest::addRow("mapport 31") << "mapport[31]" << QVariant(0x10000u) << 340 << hex("00000100");
}

void TestMusterdefc::encodeField()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);

    TMusterCmdInfo r;
    setField(r, field, value);
    const QByteArray wire = musterToBytes(r);
    QCOMPARE(wire.size(), MUSTER_RECORD_SIZE);
    QCOMPARE(wire.toHex(), zerosWith(offset, bytes).toHex());

    TMusterCmdInfo back;
    QVERIFY(musterFromBytes(wire, back));
    QCOMPARE(musterToBytes(back), wire);
}

void TestMusterdefc::decodeLengthMustBeExact_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("ok");
    QTest::addRow("empty") << 0 << false;
    QTest::addRow("343") << 343 << false;
    QTest::addRow("344") << 344 << true;
    QTest::addRow("345") << 345 << false;
}

void TestMusterdefc::decodeLengthMustBeExact()
{
    QFETCH(int, length);
    QFETCH(bool, ok);
    TMusterCmdInfo r;
    r.xid = 99;
    QCOMPARE(musterFromBytes(QByteArray(length, '\x01'), r), ok);
    if (!ok)
        QCOMPARE(r.xid, 99u);
}

void TestMusterdefc::decodeTextEndsAtZero()
{
    QByteArray wire(MUSTER_RECORD_SIZE, '\0');
    wire.replace(6, 12, QByteArray("ab\0cdefghijk", 12));
    TMusterCmdInfo r;
    QVERIFY(musterFromBytes(wire, r));
    QCOMPARE(r.net_hostname, QByteArray("ab"));
    QCOMPARE(musterBytesText(r.net_hostname), QStringLiteral("ab"));
}

void TestMusterdefc::decodeFullWidthText()
{
    // No terminating zero: the field is its whole width, the next field is not read into it.
    QByteArray wire(MUSTER_RECORD_SIZE, '\0');
    wire.replace(52, 24, QByteArray(24, 'x'));
    wire.replace(76, 12, QByteArray(12, 'y'));
    TMusterCmdInfo r;
    QVERIFY(musterFromBytes(wire, r));
    QCOMPARE(r.firmware, QByteArray(24, 'x'));
    QCOMPARE(r.cfgpwd, QByteArray(12, 'y'));
}

void TestMusterdefc::roundTrip()
{
    QByteArray wire(MUSTER_RECORD_SIZE, '\0');
    for (int i = 0; i < wire.size(); ++i)
        wire[i] = char((i * 7 + 1) | 0x01); // no zero bytes, every text field full width
    TMusterCmdInfo r;
    QVERIFY(musterFromBytes(wire, r));
    QCOMPARE(musterToBytes(r).toHex(), wire.toHex());
}

void TestMusterdefc::ansiTextField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("expected");
    // "设备" in the default code page (GBK) is C9 E8 B1 B8.
    QTest::addRow("fits") << QStringLiteral("设备") << 12 << QByteArray("c9e8b1b8");
    QTest::addRow("no half character") << QStringLiteral("设备") << 3 << QByteArray("c9e8");
    QTest::addRow("one byte is no character") << QStringLiteral("设备") << 1 << QByteArray("");
    // "A阀门阀门阀门" is 13 bytes: the 12-byte host name field ends before the last character.
    QTest::addRow("host name field") << QStringLiteral("A阀门阀门阀门") << 12 << QByteArray("41b7a7c3c5b7a7c3c5b7a7");
    QTest::addRow("mixed") << QStringLiteral("ab设c") << 4 << QByteArray("6162c9e8");
}

void TestMusterdefc::ansiTextField()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QByteArray, expected);
    const QByteArray bytes = musterTextBytes(text, width);
    QCOMPARE(bytes.toHex(), expected);
    // What goes out decodes to a beginning of the text, never to a broken character.
    QVERIFY(text.startsWith(musterBytesText(bytes)));
    QCOMPARE(musterBytesText(hex("c9e8b1b8")), QStringLiteral("设备"));
}

void TestMusterdefc::macText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::addRow("five bytes") << hex("0001020304") << false << QString();
    QTest::addRow("six bytes") << hex("00010203040b") << true << "00-01-02-03-04-0B";
    QTest::addRow("upper hex") << hex("a1b2c3d4e5ff") << true << "A1-B2-C3-D4-E5-FF";
    QTest::addRow("seven bytes: first six") << hex("01020304050607") << true << "01-02-03-04-05-06";
}

void TestMusterdefc::macText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QString out = QStringLiteral("left over");
    QCOMPARE(CnvStrtoMAC(bytes, out), ok);
    QCOMPARE(out, text);
}

void TestMusterdefc::ipText()
{
    QString out;
    QVERIFY(CnvLongwordtoIP(0x1401a8c0u, out));
    QCOMPARE(out, QStringLiteral("192.168.1.20"));
    QVERIFY(CnvLongwordtoIP(0xffffffffu, out));
    QCOMPARE(out, QStringLiteral("255.255.255.255"));
}

void TestMusterdefc::workmodelConversions_data()
{
    QTest::addColumn<quint32>("workmodel");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("runmode");
    QTest::addColumn<int>("netmode");
    QTest::addRow("0") << 0u << "Unknown" << int(rm_none) << int(dnm_unknow);
    QTest::addRow("1 server") << 1u << "Server" << int(rm_master) << int(dnm_client);
    QTest::addRow("2 client") << 2u << "Client" << int(rm_slave) << int(dnm_server);
    QTest::addRow("3 broadcast") << 3u << "UDP_BC" << int(rm_udpb) << int(dnm_udpbc);
    QTest::addRow("4 point-to-point") << 4u << "UDP_BC" << int(rm_udpb) << int(dnm_udpp2p);
    QTest::addRow("5") << 5u << "Unknown" << int(rm_none) << int(dnm_unknow);
    QTest::addRow("high") << 0x80000001u << "Unknown" << int(rm_none) << int(dnm_unknow);
}

void TestMusterdefc::workmodelConversions()
{
    QFETCH(quint32, workmodel);
    QFETCH(QString, text);
    QFETCH(int, runmode);
    QFETCH(int, netmode);
    QString t;
    TRunMode rm = rm_master;
    TDevNetworkmod dnm = dnm_server;
    QVERIFY(CnvLongwordtoworkmodel(workmodel, t));
    QVERIFY(CnvLongwordtoBRMMWorkmodel(workmodel, rm));
    QVERIFY(CnvLongwordtoDeviceNetWorkmod(workmodel, dnm));
    QCOMPARE(t, text);
    QCOMPARE(int(rm), runmode);
    QCOMPARE(int(dnm), netmode);
}

void TestMusterdefc::broadcastByIP_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("broadcast");
    QTest::addRow("class A") << "10.1.2.3" << true << "10.255.255.255";
    QTest::addRow("class A low") << "1.0.0.1" << true << "1.255.255.255";
    QTest::addRow("class A high") << "126.9.9.9" << true << "126.255.255.255";
    QTest::addRow("loopback") << "127.0.0.1" << false << QString();
    QTest::addRow("class B") << "172.16.5.9" << true << "172.16.255.255";
    QTest::addRow("class B low") << "128.0.0.1" << true << "128.0.255.255";
    QTest::addRow("class B high") << "191.255.1.1" << true << "191.255.255.255";
    QTest::addRow("class B parts as written") << "172.016.5.9" << true << "172.016.255.255";
    QTest::addRow("class C") << "192.168.1.20" << true << "192.168.1.255";
    QTest::addRow("class C high") << "223.1.2.3" << true << "223.1.2.255";
    QTest::addRow("multicast") << "224.0.0.1" << false << QString();
    QTest::addRow("255") << "255.255.255.255" << false << QString();
    QTest::addRow("zero") << "0.0.0.0" << false << QString();
    QTest::addRow("three parts") << "10.1.2" << false << QString();
    QTest::addRow("empty") << "" << false << QString();
    QTest::addRow("first part not a number") << "a.1.2.3" << false << QString();
    QTest::addRow("first part above 255") << "300.1.2.3" << false << QString();
    QTest::addRow("first part negative") << "-1.1.2.3" << false << QString();
}

void TestMusterdefc::broadcastByIP()
{
    QFETCH(QString, ip);
    QFETCH(bool, ok);
    QFETCH(QString, broadcast);
    QString out;
    QCOMPARE(getBroadcastByIP(ip, out), ok);
    if (ok)
        QCOMPARE(out, broadcast);
}

void TestMusterdefc::searchAndConfigTargets()
{
    const QStringList local{"10.1.2.3", "127.0.0.1", "192.168.1.20", "0.0.0.0"};
    QCOMPARE(musterSearchTargets(local),
             QStringList({"10.255.255.255", "192.168.1.255", "255.255.255.255"}));
    QCOMPARE(musterConfigTargets(local), QStringList({"10.255.255.255", "192.168.1.255"}));
    QCOMPARE(musterSearchTargets({}), QStringList({"255.255.255.255"}));
    QVERIFY(musterConfigTargets({"127.0.0.1"}).isEmpty());
}

void TestMusterdefc::searchRecordIsZero()
{
    QCOMPARE(musterToBytes(musterSearchRecord()), QByteArray(MUSTER_RECORD_SIZE, '\0'));
}

void TestMusterdefc::configRecordBytes()
{
    TMusterConfigEdits e;
    e.cfg_ip = "192.168.1.77";
    e.cfg_mask = "255.255.0.0";
    e.cfg_gateway = "192.168.1.1";
    e.cfg_hostname = "node07";
    e.cfg_cfgpwd = "pw123456";
    TMusterCmdInfo r;
    QVERIFY(musterConfigRecord(hex("a1b2c3d4e5f6"), e, r));

    QByteArray expected(MUSTER_RECORD_SIZE, '\0');
    expected[4] = 3;
    expected.replace(6, 6, "node07");
    expected.replace(18, 6, hex("a1b2c3d4e5f6"));
    expected.replace(24, 4, hex("c0a8014d"));
    expected.replace(28, 4, hex("ffff0000"));
    expected.replace(32, 4, hex("c0a80101"));
    expected.replace(76, 8, "pw123456");
    QCOMPARE(musterToBytes(r).toHex(), expected.toHex());

    e.cfg_gateway.clear();
    QVERIFY(musterConfigRecord(hex("a1b2c3d4e5f6"), e, r));
    QCOMPARE(r.net_gateway, 0u);
}

void TestMusterdefc::configRecordRejectsBadAddress_data()
{
    QTest::addColumn<QString>("ipText");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("gateway");
    QTest::addRow("ip three parts") << "10.0.1" << "255.0.0.0" << "";
    QTest::addRow("ip empty") << "" << "255.0.0.0" << "";
    QTest::addRow("mask octet 256") << "10.0.0.1" << "255.256.0.0" << "";
    QTest::addRow("gateway letters") << "10.0.0.1" << "255.0.0.0" << "gw";
}

void TestMusterdefc::configRecordRejectsBadAddress()
{
    QFETCH(QString, ipText);
    QFETCH(QString, mask);
    QFETCH(QString, gateway);
    TMusterCmdInfo r;
    r.xid = 5;
    QVERIFY(!musterConfigRecord(hex("010203040506"), {ipText, mask, gateway, "h", "p"}, r));
    QCOMPARE(r.xid, 5u);
}

void TestMusterdefc::acceptFilter_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("msgType");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("accepted");
    QTest::addRow("announce") << 344 << 2 << "10.0.0.5" << true;
    QTest::addRow("343 bytes") << 343 << 2 << "10.0.0.5" << false;
    QTest::addRow("345 bytes") << 345 << 2 << "10.0.0.5" << false;
    QTest::addRow("empty") << 0 << 2 << "10.0.0.5" << false;
    QTest::addRow("request") << 344 << 0 << "10.0.0.5" << false;
    QTest::addRow("respond") << 344 << 1 << "10.0.0.5" << false;
    QTest::addRow("config") << 344 << 3 << "10.0.0.5" << false;
    QTest::addRow("type 200") << 344 << 200 << "10.0.0.5" << false;
    QTest::addRow("from the binding's own address") << 344 << 2 << "10.0.0.1" << false;
}

void TestMusterdefc::acceptFilter()
{
    QFETCH(int, length);
    QFETCH(int, msgType);
    QFETCH(QString, sender);
    QFETCH(bool, accepted);
    QByteArray d(length, '\0');
    if (length > 4)
        d[4] = char(msgType);
    TMusterCmdInfo r;
    QCOMPARE(musterAccept(d, sender, QStringLiteral("10.0.0.1"), r), accepted);
    if (accepted)
        QCOMPARE(int(r.msg_type), msgType);
}

void TestMusterdefc::checkIP_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("ok");
    QTest::addRow("ip") << "192.168.1.2" << int(cipt_ip) << true;
    QTest::addRow("ip five parts") << "1.2.3.4.5" << int(cipt_ip) << false;
    QTest::addRow("ip empty part") << "1..3.4" << int(cipt_ip) << false;
    QTest::addRow("ip space") << " 1.2.3.4" << int(cipt_ip) << false;
    QTest::addRow("mask /24") << "255.255.255.0" << int(cipt_mask) << true;
    QTest::addRow("mask /0") << "0.0.0.0" << int(cipt_mask) << true;
    QTest::addRow("mask /32") << "255.255.255.255" << int(cipt_mask) << true;
    QTest::addRow("mask /20") << "255.255.240.0" << int(cipt_mask) << true;
    QTest::addRow("mask with hole") << "255.0.255.0" << int(cipt_mask) << false;
    QTest::addRow("mask reversed") << "0.255.255.255" << int(cipt_mask) << false;
}

void TestMusterdefc::checkIP()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(bool, ok);
    QCOMPARE(CheckIPStr(text, TCheckIPType(kind)), ok);
}

void TestMusterdefc::netIntfLines_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<quint32>("portnum");
    QTest::addColumn<QString>("firstLocal");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("lines");

    QTest::addRow("server, no ports") << int(dnm_server) << 0u << "10.0.0.2" << true << QStringList();
    QTest::addRow("server, two ports") << int(dnm_server) << 2u << "" << true
                                       << QStringList{"192.168.1.100:502", "192.168.1.101:503"};
    QTest::addRow("client, one port") << int(dnm_client) << 1u << "" << true << QStringList{"192.168.1.100:502"};
    QTest::addRow("udp broadcast") << int(dnm_udpbc) << 2u << "10.0.0.2" << true
                                   << QStringList{"10.0.0.2:502;255.255.255.255:503"};
    QTest::addRow("udp broadcast without local address") << int(dnm_udpbc) << 2u << "" << false << QStringList();
    QTest::addRow("udp point-to-point") << int(dnm_udpp2p) << 2u << "10.0.0.2" << true
                                        << QStringList{"10.0.0.2:502;192.168.1.9:1677830336",
                                                       "10.0.0.2:503;192.168.1.9:1694607552"};
    QTest::addRow("udp point-to-point without local address") << int(dnm_udpp2p) << 1u << "" << false << QStringList();
    QTest::addRow("unknown") << int(dnm_unknow) << 2u << "10.0.0.2" << true << QStringList();
}

void TestMusterdefc::netIntfLines()
{
    QFETCH(int, mode);
    QFETCH(quint32, portnum);
    QFETCH(QString, firstLocal);
    QFETCH(bool, ok);
    QFETCH(QStringList, lines);

    TMusterCmdInfo r;
    r.net_ip_addr = ip("192.168.1.9");
    r.portnum = portnum;
    r.mapip[0] = ip("192.168.1.100"); // 0x6401a8c0 = 1677830336
    r.mapip[1] = ip("192.168.1.101"); // 0x6501a8c0 = 1694607552
    r.mapport[0] = 502;
    r.mapport[1] = 503;
    QStringList out{"stale"};
    QCOMPARE(musterNetIntfLines(r, TDevNetworkmod(mode), firstLocal, out), ok);
    if (ok)
        QCOMPARE(out, lines);
}

void TestMusterdefc::networkDeviceInfo()
{
    TMusterCmdInfo r;
    r.net_ip_addr = ip("172.16.5.9");
    r.workmodel = 1; // device is a server: the console is its client
    r.portnum = 40;  // more ports than the record has entries for
    r.firmware = QByteArray("FW 2.0");
    for (int i = 0; i < MUSTER_MAPCOUNT; ++i) {
        r.mapip[i] = ip("10.0.0.1") + (quint32(i) << 24);
        r.mapport[i] = 4000 + quint32(i);
    }
    TNetworkDeviceInfo info;
    QVERIFY(musterToNetworkDeviceInfo(r, QString(), info));
    QCOMPARE(info.ADevNetworkmod, dnm_client);
    QCOMPARE(info.DevIP, QStringLiteral("172.16.5.9"));
    QCOMPARE(info.PortCount, 40);
    QCOMPARE(info.firewarename, QStringLiteral("FW 2.0"));
    QCOMPARE(info.netintfcount, 32);
    const QStringList lines = info.netintflist.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 32);
    QCOMPARE(lines.first(), QStringLiteral("10.0.0.1:4000"));
    QCOMPARE(lines.last(), QStringLiteral("10.0.0.32:4031"));

    r.workmodel = 3;
    QVERIFY(!musterToNetworkDeviceInfo(r, QString(), info));
}

void TestMusterdefc::selfIpHasNoLoopback()
{
    QStringList list;
    QVERIFY(getselfip(list));
    for (const QString &a : list) {
        QVERIFY2(!a.startsWith(QStringLiteral("127.")), qPrintable(a));
        QVERIFY(CheckIPStr(a, cipt_ip));
    }
    QString first;
    QCOMPARE(GetFirstLocalIP(first), !list.isEmpty());
    if (!list.isEmpty())
        QCOMPARE(first, list.first());
}

QTEST_APPLESS_MAIN(TestMusterdefc)
#include "tst_musterdefc.moc"
