#include <QSet>
#include <QTest>

#include "core/helpers/ansicodec.h"
#include "rservice/rsframe.h"

// The remote-service wire format: heads, bodies and the frames the server writes.
class TestRsFrame final : public QObject
{
    Q_OBJECT

private slots:
    void deviceHead_data();
    void deviceHead();
    void consoleHead_data();
    void consoleHead();
    void body_data();
    void body();
    void requestKeys_data();
    void requestKeys();
    void writtenFrame_data();
    void writtenFrame();
    void sequenceNumbers();
    void macFrame();
    void commandBodies_data();
    void commandBodies();
    void ansiLengthsCountBytes();
};

namespace {
QByteArray head(const QByteArray &cmd, const QByteArray &devuid, const QByteArray &jsonLen = "00000000",
                const QByteArray &attLen = "00000000")
{
    return "rservice;" + cmd + ';' + devuid + ';' + jsonLen + ';' + attLen + ";0000;";
}
} // namespace

void TestRsFrame::deviceHead_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("cmdId");
    QTest::addColumn<int>("jsonLen");

    QTest::addRow("login") << head("12AB0001", "DEV0000000000001", "00000012") << QString() << 1 << 12;
    QTest::addRow("report reply") << head("FFFD1002", "DEV0000000000001", "00000100", "00000007") << QString() << 1002 << 100;
    QTest::addRow("devuid of 15") << head("12AB0001", "DEV000000000001", "000000012") << "not RService data" << 0 << 0;
    QTest::addRow("extra semicolon") << head("12AB0001", "DEV00000;0000001") << "报文头错误" << 0 << 0;
    QTest::addRow("wrong tag") << QByteArray(head("12AB0001", "DEV0000000000001")).replace(0, 8, "rserxice")
                               << "not RService data" << 0 << 0;
    QTest::addRow("letters in length") << head("12AB0001", "DEV0000000000001", "0000001x") << "not RService data" << 0 << 0;
    QTest::addRow("negative length") << head("12AB0001", "DEV0000000000001", "-0000001") << "not RService data" << 0 << 0;
    QTest::addRow("oversized length") << head("12AB0001", "DEV0000000000001", "99999999")
                                      << "JSON length 99999999 over the limit of 262144 bytes" << 0 << 0;
    QTest::addRow("short") << head("12AB0001", "DEV0000000000001").left(57) << "报文头错误" << 0 << 0;
    QTest::addRow("empty") << QByteArray() << "报文头错误" << 0 << 0;
}

void TestRsFrame::deviceHead()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, error);
    T远程服务数据帧 f;
    QCOMPARE(rsParseDeviceHead(head, f), error);
    if (error.isEmpty()) {
        QCOMPARE(f.命令ID, QTest::currentDataTag() == QByteArray("login") ? 1 : 1002);
        QFETCH(int, jsonLen);
        QCOMPARE(f.json数据字节, jsonLen);
        QCOMPARE(f.devuid, QStringLiteral("DEV0000000000001"));
        QCOMPARE(f.附加参数, QStringLiteral("0000"));
        QCOMPARE(f.原始数据, head);
        QVERIFY(!f.JSON数据类);
        QCOMPARE(f.连接类型, 0);
    }
}

void TestRsFrame::consoleHead_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("jsonLen");
    QTest::addRow("good") << QByteArray("00000000;00000021;") << QString() << 21;
    QTest::addRow("two parts") << QByteArray("0000000000000021;;") << "不是控制台调试信息数据" << 0;
    QTest::addRow("four parts") << QByteArray("0000000;00000021;;") << "控制台数据报文头错误" << 0;
    QTest::addRow("short field") << QByteArray("000000;0000000021;") << "不是控制台调试信息数据" << 0;
    QTest::addRow("oversized") << QByteArray("00000000;99999999;") << "JSON length 99999999 over the limit of 262144 bytes" << 0;
}

void TestRsFrame::consoleHead()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, error);
    QFETCH(int, jsonLen);
    T远程服务数据帧 f;
    f.devuid = QStringLiteral("x");
    QCOMPARE(rsParseConsoleHead(head, f), error);
    if (error.isEmpty()) {
        QCOMPARE(f.json数据字节, jsonLen);
        QCOMPARE(f.连接类型, 1);
        QCOMPARE(f.命令ID, 21);
        QVERIFY(f.devuid.isEmpty());
    }
}

void TestRsFrame::body_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("type");
    QTest::addRow("object") << QByteArray(R"({"user":"a","type":2})") << QString() << 2;
    QTest::addRow("type as text") << QByteArray(R"({"type":"1"})") << QString() << 1;
    QTest::addRow("no type") << QByteArray(R"({"user":"a"})") << QString() << 0;
    QTest::addRow("array") << QByteArray(R"([1,2])") << "JOSN数据解析失败" << 0;
    QTest::addRow("garbage") << QByteArray("{\"a\":") << "JOSN数据解析失败" << 0;
    QTest::addRow("string") << QByteArray("\"x\"") << "JOSN数据解析失败" << 0;
    QTest::addRow("nested 64") << QByteArray(R"({"a":)") + QByteArray(63, '[') + QByteArray(63, ']') + "}" << QString() << 0;
    QTest::addRow("nested too deep") << QByteArray(R"({"a":)") + QByteArray(100000, '[') + QByteArray(100000, ']') + "}"
                                     << "JOSN数据解析失败" << 0;
    QTest::addRow("brackets in a string") << QByteArray(R"({"a":")") + QByteArray(1000, '[') + R"(\"["})" << QString() << 0;
}

void TestRsFrame::body()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(int, type);
    T远程服务数据帧 f;
    QCOMPARE(rsTakeBody(body, f), error);
    QCOMPARE(bool(f.JSON数据类), error.isEmpty());
    if (error.isEmpty()) {
        QCOMPARE(f.连接类型, type);
        QCOMPARE(f.JSON字符串, QString::fromUtf8(body));
        // The copy re-parses the text and keeps the key order.
        T远程服务数据帧 copy;
        复制外部远程服务数据帧(copy, f);
        QVERIFY(copy.JSON数据类);
        QCOMPARE(copy.JSON数据类->dump(), f.JSON数据类->dump());
    }
}

void TestRsFrame::requestKeys_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("cmd");
    QTest::addColumn<int>("transid");
    QTest::addRow("full") << QByteArray(R"({"cmd":"x","username":"u","userpwd":"p","transid":7})") << QString() << "x" << 7;
    QTest::addRow("no transid") << QByteArray(R"({"cmd":"y"})") << QString() << "y" << 0;
    QTest::addRow("no cmd") << QByteArray(R"({"username":"u"})") << "JOSN数据格式错误" << QString() << 0;
}

void TestRsFrame::requestKeys()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    T远程服务数据帧 f;
    QVERIFY(rsTakeBody(body, f).isEmpty());
    QCOMPARE(rsTakeRequestKeys(f), error);
    if (error.isEmpty()) {
        QFETCH(QString, cmd);
        QFETCH(int, transid);
        QCOMPARE(f.JSON_CMD, cmd);
        QCOMPARE(f.报文序列号, transid);
    }
}

void TestRsFrame::writtenFrame_data()
{
    QTest::addColumn<int>("cmdId");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("attachment");
    QTest::addRow("login reply") << 1 << QByteArray("0001") << QByteArray() << 0;
    QTest::addRow("code") << 1010 << QByteArray("1010") << QByteArray(R"({"cmd":"transvmcode"})") << 12345;
}

void TestRsFrame::writtenFrame()
{
    QFETCH(int, cmdId);
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, json);
    QFETCH(int, attachment);
    const QByteArray out = rsBuildFrame(0x00AB, cmdId, QStringLiteral("DEV0000000000001"), json, attachment);
    QCOMPARE(out.size(), 58 + json.size());
    QCOMPARE(out.left(18), "rservice;00AB" + field + ';');
    QCOMPARE(out.mid(44, 8), QByteArray::number(attachment).rightJustified(8, '0'));
    T远程服务数据帧 f;
    QCOMPARE(rsParseDeviceHead(out.left(58), f), QString());
    QCOMPARE(f.命令ID, cmdId);
    QCOMPARE(f.json数据字节, json.size());
    QCOMPARE(f.附件数据字节, attachment);
    QCOMPARE(out.mid(58), json);
}

void TestRsFrame::sequenceNumbers()
{
    QSet<quint16> seen;
    for (int i = 0; i < 200; ++i) {
        const quint16 s = rsNextSequence();
        QVERIFY(s >= 1 && s <= 0xFFFD);
        seen.insert(s);
    }
    QVERIFY(seen.size() > 1);
    QCOMPARE(rsBuildFrame(0xFFFD, 1, QStringLiteral("DEV0000000000001"), {}).mid(9, 4), QByteArray("FFFD"));
}

void TestRsFrame::macFrame()
{
    const QByteArray out = rsBuildMacFrame(QStringLiteral("DEV0000000000001"), QStringLiteral("0A0B0C0D0E0F"));
    QCOMPARE(out, QByteArray("rservice;88888888;DEV0000000000001;00000048;00000000;0000;"
                             R"({"cmd":"savemac_reboot","newmac":"0A0B0C0D0E0F"})"));
    QCOMPARE(out.size() - 58, 48);
}

void TestRsFrame::commandBodies_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected");
    QTest::addRow("keepalive") << rsKeepaliveJson() << R"({"cmd":"keepalive"})";
    QTest::addRow("reportinfo") << rsReportinfoJson() << R"({"cmd":"reportinfo"})";
    QTest::addRow("startsenddbgmsg") << rsStartDbgMsgJson(35334) << R"({"cmd":"startsenddbgmsg", "port":35334})";
    QTest::addRow("stopsenddbgmsg") << rsStopDbgMsgJson() << R"({"cmd":"stopsenddbgmsg"})";
    QTest::addRow("startrstelnet") << rsStartTelnetJson(35332) << R"({"cmd":"startrstelnet", "port":35332})";
    QTest::addRow("setparam") << rsSetParamJson("116.4", "39.9", "泵站", "{\"a\":1}")
                              << R"({"cmd":"setparam","jd":"116.4","wd":"39.9","devname":"泵站","devparam":"{\"a\":1}"})";
    QTest::addRow("transvmcode") << rsTransVmCodeJson(2, 5, 1) << R"({"cmd":"transvmcode","vmindex":2,"codevercnt":5,"codegrp":1})";
    QTest::addRow("savevmcode_reboot") << rsSaveVmCodeRebootJson(3, 5, 1)
                                       << R"({"cmd":"savevmcode_reboot","vmcount":3,"codevercnt":5,"codegrp":1})";
}

void TestRsFrame::commandBodies()
{
    QFETCH(QString, json);
    QFETCH(QString, expected);
    QCOMPARE(json, expected);
}

void TestRsFrame::ansiLengthsCountBytes()
{
    const QByteArray json = AnsiCodec::encode(QStringLiteral(R"({"devname":"泵站"})"));
    QCOMPARE(json.size(), 18); // two characters of two bytes each in the code page
    const QByteArray out = rsBuildFrame(1, 1007, QStringLiteral("DEV0000000000001"), json);
    QCOMPARE(out.mid(35, 8), QByteArray("00000018"));
    T远程服务数据帧 f;
    QVERIFY(rsTakeBody(out.mid(58), f).isEmpty());
    QCOMPARE(rsJsonText(*f.JSON数据类, "devname"), QStringLiteral("泵站"));
}

QTEST_APPLESS_MAIN(TestRsFrame)
#include "tst_rsframe.moc"
