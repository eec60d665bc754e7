#include <QTest>

#include "core/helpers/inifile.h"
#include "core/helpers/namevaluelist.h"
#include "sqlgw/trtodbdef.h"

Q_DECLARE_METATYPE(TLinkKey)

namespace {

const QStringList kRequired = {QStringLiteral("MAINID=7"), QStringLiteral("PARENTID=3"),
                               QStringLiteral("ServerListPort=9700"), QStringLiteral("Mastertmo=20"),
                               QStringLiteral("Slavetmo=5"), QStringLiteral("SqlServerPort=3306")};

TLinkKey key(std::initializer_list<int> b)
{
    TLinkKey k{};
    size_t i = 0;
    for (int v : b)
        k[i++] = std::uint8_t(v);
    return k;
}

const TLinkKey kDefault = key({0xA7, 0xE2, 0x09, 0x3C, 0xF5, 0xD8, 0x1B, 0x6E});

} // namespace

class TestTrtodbdef : public QObject
{
    Q_OBJECT

private slots:
    void requiredOnlyGivesDefaults()
    {
        TTrtdb_Info info;
        QCOMPARE(tstotrtdbinfo(NameValueList(kRequired), info), 1);
        QCOMPARE(info.Mainid, 7);
        QCOMPARE(info.Parentid, 3);
        QCOMPARE(info.ServerListPort, 9700);
        QCOMPARE(info.TCPIP通讯超时, 5);
        QCOMPARE(info.数据库端口, 3306);
        QCOMPARE(info.MastertmoCntDisc, 50);
        QCOMPARE(info.MasterRTUPort, 9696);
        QCOMPARE(info.Imgindex, 1);
        QCOMPARE(info.SlaveSersh, 1);
        QCOMPARE(info.SlaveSershtmo, 1000);
        QCOMPARE(info.重置数据库连接阀值, 1000);
        QCOMPARE(info.WorkState, -1);
        QCOMPARE(info.SlaveSerSHkey, kDefault);
    }

    void keyText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("defaultKey");
        QTest::addColumn<TLinkKey>("expected");
        const QString builtIn = QString::fromLatin1(kDefaultLinkKey);
        QTest::addRow("16 digits in order") << "0102030405060708" << builtIn << key({1, 2, 3, 4, 5, 6, 7, 8});
        QTest::addRow("lower case") << "a1b2c3d4e5f60718" << builtIn << key({0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18});
        QTest::addRow("odd length") << "0102030405060" << builtIn << kDefault;
        QTest::addRow("not hex") << "01020304050607ZZ" << builtIn << kDefault;
        QTest::addRow("short fills the front") << "0A0B" << builtIn << key({0x0A, 0x0B});
        QTest::addRow("longer than 8 bytes") << "010203040506070809" << builtIn << kDefault;
        QTest::addRow("empty takes the setting") << "" << "1111111111111111" << key({0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11});
        QTest::addRow("bad text takes the setting") << "xyz" << "2222222222222222" << key({0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22});
        QTest::addRow("bad setting falls back") << "" << "nothex" << kDefault;
    }
    void keyText()
    {
        QFETCH(QString, text);
        QFETCH(QString, defaultKey);
        QFETCH(TLinkKey, expected);
        NameValueList lines(kRequired);
        lines.setValue(QStringLiteral("SlaveSershKey"), text);
        TTrtdb_Info info;
        QCOMPARE(tstotrtdbinfo(lines, info, defaultKey), 1);
        QCOMPARE(info.SlaveSerSHkey, expected);
    }

    void defaultKeySetting()
    {
        IniFile ini(QString{});
        QCOMPARE(linkCipherDefaultKey(ini), QString::fromLatin1(kDefaultLinkKey));
        QVERIFY(!ini.valueExists(QStringLiteral("SerCfg"), QStringLiteral("sqlgwkey")));
        ini.writeString(QStringLiteral("SerCfg"), QStringLiteral("sqlgwkey"), QStringLiteral("0011223344556677"));
        QCOMPARE(linkCipherDefaultKey(ini), QStringLiteral("0011223344556677"));
    }

    void stopsAtBadRequiredValue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("commProt"); // proves how far the reading went
        QTest::addColumn<int>("slaveTmo");
        QTest::addRow("Mastertmo not a number") << "Mastertmo" << "x" << 4 << -9;
        QTest::addRow("MAINID missing") << "MAINID" << "" << -9 << -9;
        QTest::addRow("SqlServerPort bad") << "SqlServerPort" << "33a" << 4 << 5;
    }
    void stopsAtBadRequiredValue()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(int, commProt);
        QFETCH(int, slaveTmo);
        NameValueList lines(kRequired);
        lines.append(QStringLiteral("CommProt=4"));
        lines.setValue(name, value);
        TTrtdb_Info info;
        info.CommProt = -9;
        info.TCPIP通讯超时 = -9;
        QCOMPARE(tstotrtdbinfo(lines, info), 0);
        QCOMPARE(info.CommProt, commProt);
        QCOMPARE(info.TCPIP通讯超时, slaveTmo);
    }

    void namesCaseInsensitiveAndNonNumericOptional()
    {
        NameValueList lines(kRequired);
        lines.append(QStringLiteral("mastertmocntdisc=12"));
        lines.append(QStringLiteral("MasterRTUPort=abc"));
        TTrtdb_Info info;
        QCOMPARE(tstotrtdbinfo(lines, info), 1);
        QCOMPARE(info.MastertmoCntDisc, 12);
        QCOMPARE(info.MasterRTUPort, 9696);
    }

    void writeThenReadGivesTheRecord()
    {
        TTrtdb_Info info;
        info.Mainid = 11;
        info.Parentid = 2;
        info.ServerListIP = QStringLiteral("127.0.0.1");
        info.ServerListPort = 9601;
        info.TCPIP通讯超时 = 30;
        info.CommProt = 2;
        info.加密方式 = 1;
        info.Mastertmo = 15;
        info.MastertmoCntDisc = 9;
        info.MasterRTUPort = 502;
        info.MirrowMemo = QStringLiteral("楼层网关");
        info.WorkState = 5;
        info.Imgindex = 8;
        info.TransMode = 1;
        info.SlaveSersh = 0;
        info.SlaveSerSHkey = key({0xDE, 0xAD, 0xBE, 0xEF, 0, 1, 2, 3});
        info.SlaveSershtmo = 700;
        info.数据库类型 = QStringLiteral("MYSQL");
        info.数据库IP = QStringLiteral("db.local");
        info.数据库端口 = 3307;
        info.数据库用户名 = QStringLiteral("gw");
        info.数据库口令 = QStringLiteral("p=w;d");
        info.数据库名称 = QStringLiteral("plant");
        info.数据库隔离级别 = 2;
        info.重置数据库连接阀值 = 400;

        NameValueList lines;
        lines.append(QStringLiteral("other=kept"));
        lines.append(QStringLiteral("SLAVETMO=99"));
        QCOMPARE(trtdbinfotots(info, lines), 1);
        QCOMPARE(lines.value(QStringLiteral("other")), QStringLiteral("kept"));
        QCOMPARE(lines.value(QStringLiteral("SlaveSershKey")), QStringLiteral("DEADBEEF00010203"));
        QVERIFY(!lines.contains(QStringLiteral("IMGINDEX")));

        TTrtdb_Info back;
        QCOMPARE(tstotrtdbinfo(lines, back), 1);
        info.Imgindex = 1;
        info.WorkState = -1;
        QCOMPARE(back, info);
    }

    void emptyTextLeavesNoLine()
    {
        NameValueList lines(QStringList{QStringLiteral("ModMemo=old"), QStringLiteral("sqlpwd=secret")});
        TTrtdb_Info info;
        trtdbinfotots(info, lines);
        QVERIFY(!lines.contains(QStringLiteral("ModMemo")));
        QVERIFY(!lines.contains(QStringLiteral("sqlpwd")));
        QCOMPARE(lines.value(QStringLiteral("MAINID")), QStringLiteral("0"));
    }
};

QTEST_APPLESS_MAIN(TestTrtodbdef)
#include "tst_trtodbdef.moc"
