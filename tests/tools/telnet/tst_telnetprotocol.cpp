#include <QTest>

#include "core/helpers/ansicodec.h"
#include "tools/telnet/telnetprotocol.h"

using namespace telnet;

static QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

class TestTelnetProtocol final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void negotiation_data();
    void negotiation();
    void negotiationSplitAtEveryByte();
    void repeatedRequestsAnsweredOnce();
    void optionTurnedOffAgain();
    void terminalTypeOnlyAfterWill();
    void oversizedSubnegotiationIsDropped();
    void lines_data();
    void lines();
    void crAndLfInDifferentReads();
    void editForTheMemo();
    void decoderHoldsCutCharacter_data();
    void decoderHoldsCutCharacter();
    void decoderTextIndependentOfSplit_data();
    void decoderTextIndependentOfSplit();
    void keys_data();
    void keys();
};

void TestTelnetProtocol::initTestCase()
{
    QVERIFY(AnsiCodec::setCodePage(QStringLiteral("CP936")));
}

void TestTelnetProtocol::negotiation_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("reply");
    QTest::addRow("plain text") << QByteArray("login: ") << QByteArray("login: ") << QByteArray();
    QTest::addRow("escaped IAC is data") << bytes({'a', IAC, IAC, 'b'}) << bytes({'a', IAC, 'b'}) << QByteArray();
    QTest::addRow("server will echo") << bytes({IAC, WILL, OptEcho}) << QByteArray() << bytes({IAC, DO, OptEcho});
    QTest::addRow("server will sga") << bytes({IAC, WILL, OptSuppressGoAhead}) << QByteArray()
                                     << bytes({IAC, DO, OptSuppressGoAhead});
    QTest::addRow("server will other") << bytes({IAC, WILL, 37}) << QByteArray() << bytes({IAC, DONT, 37});
    QTest::addRow("do terminal type") << bytes({IAC, DO, OptTerminalType}) << QByteArray()
                                      << bytes({IAC, WILL, OptTerminalType});
    QTest::addRow("do window size refused") << bytes({IAC, DO, 31}) << QByteArray() << bytes({IAC, WONT, 31});
    QTest::addRow("do binary refused") << bytes({IAC, DO, 0}) << QByteArray() << bytes({IAC, WONT, 0});
    QTest::addRow("dont while off") << bytes({IAC, DONT, 31}) << QByteArray() << QByteArray();
    QTest::addRow("wont while off") << bytes({IAC, WONT, OptEcho}) << QByteArray() << QByteArray();
    QTest::addRow("terminal type asked")
        << bytes({IAC, DO, OptTerminalType, IAC, SB, OptTerminalType, TtypeSend, IAC, SE})
        << QByteArray()
        << bytes({IAC, WILL, OptTerminalType}) + bytes({IAC, SB, OptTerminalType, TtypeIs}) + "dumb" + bytes({IAC, SE});
    QTest::addRow("other subnegotiation dropped") << bytes({'x', IAC, SB, 32, 1, IAC, SE, 'y'}) << QByteArray("xy")
                                                  << QByteArray();
    QTest::addRow("commands dropped") << bytes({'a', IAC, 241, 'b', IAC, 249, 'c'}) << QByteArray("abc")
                                      << QByteArray();
    QTest::addRow("what telnetd opens with")
        << bytes({IAC, WILL, 37, IAC, WILL, 38, IAC, DO, 24, IAC, DO, 32, IAC, DO, 35, IAC, DO, 39, IAC, DO, 36})
        << QByteArray()
        << bytes({IAC, DONT, 37, IAC, DONT, 38, IAC, WILL, 24, IAC, WONT, 32, IAC, WONT, 35, IAC, WONT, 39, IAC, WONT, 36});
    QTest::addRow("text around negotiation") << bytes({'h', 'i', IAC, WILL, OptEcho, '\r', '\n'})
                                             << QByteArray("hi\r\n") << bytes({IAC, DO, OptEcho});
}

void TestTelnetProtocol::negotiation()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, reply);
    TelnetNegotiator n;
    const TelnetNegotiator::Output out = n.feed(input);
    QCOMPARE(out.display.toHex(' '), display.toHex(' '));
    QCOMPARE(out.reply.toHex(' '), reply.toHex(' '));
}

void TestTelnetProtocol::negotiationSplitAtEveryByte()
{
    const QByteArray input = bytes({'a', IAC, DO, OptTerminalType, 'b', IAC, IAC, IAC, SB, OptTerminalType,
                                    TtypeSend, IAC, SE, IAC, WILL, OptEcho, 'c'});
    TelnetNegotiator whole;
    const TelnetNegotiator::Output expected = whole.feed(input);
    TelnetNegotiator n;
    QByteArray display, reply;
    for (char c : input) {
        const TelnetNegotiator::Output out = n.feed(QByteArray(1, c));
        display += out.display;
        reply += out.reply;
    }
    QCOMPARE(display, bytes({'a', 'b', IAC, 'c'}));
    QCOMPARE(display, expected.display);
    QCOMPARE(reply.toHex(' '), expected.reply.toHex(' '));
    QVERIFY(reply.contains("dumb"));
}

void TestTelnetProtocol::repeatedRequestsAnsweredOnce()
{
    TelnetNegotiator n;
    QCOMPARE(n.feed(bytes({IAC, WILL, OptEcho})).reply, bytes({IAC, DO, OptEcho}));
    QVERIFY(n.remoteEnabled(OptEcho));
    QVERIFY(n.feed(bytes({IAC, WILL, OptEcho})).reply.isEmpty());
    QCOMPARE(n.feed(bytes({IAC, DO, OptTerminalType})).reply, bytes({IAC, WILL, OptTerminalType}));
    QVERIFY(n.feed(bytes({IAC, DO, OptTerminalType})).reply.isEmpty());
}

void TestTelnetProtocol::optionTurnedOffAgain()
{
    TelnetNegotiator n;
    n.feed(bytes({IAC, WILL, OptEcho, IAC, DO, OptSuppressGoAhead}));
    QCOMPARE(n.feed(bytes({IAC, WONT, OptEcho})).reply, bytes({IAC, DONT, OptEcho}));
    QVERIFY(!n.remoteEnabled(OptEcho));
    QCOMPARE(n.feed(bytes({IAC, DONT, OptSuppressGoAhead})).reply, bytes({IAC, WONT, OptSuppressGoAhead}));
    QVERIFY(!n.localEnabled(OptSuppressGoAhead));
    // And on again.
    QCOMPARE(n.feed(bytes({IAC, WILL, OptEcho})).reply, bytes({IAC, DO, OptEcho}));
}

void TestTelnetProtocol::terminalTypeOnlyAfterWill()
{
    TelnetNegotiator n;
    QVERIFY(n.feed(bytes({IAC, SB, OptTerminalType, TtypeSend, IAC, SE})).reply.isEmpty());
    n.feed(bytes({IAC, DO, OptTerminalType}));
    QVERIFY(n.feed(bytes({IAC, SB, OptTerminalType, TtypeSend, IAC, SE})).reply.contains("dumb"));
}

void TestTelnetProtocol::oversizedSubnegotiationIsDropped()
{
    TelnetNegotiator n;
    n.feed(bytes({IAC, DO, OptTerminalType}));
    const TelnetNegotiator::Output out =
        n.feed(bytes({IAC, SB}) + QByteArray(100000, 'x') + bytes({IAC, SE}) + "after");
    QCOMPARE(out.display, QByteArray("after"));
    QVERIFY(out.reply.isEmpty());
}

void TestTelnetProtocol::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::addRow("a CR LF b") << "a\r\nb" << QStringList{"a", "b"};
    QTest::addRow("text stays on the last line") << "abc" << QStringList{"abc"};
    QTest::addRow("CR at the end opens a line") << "ready\r\n" << QStringList{"ready", ""};
    QTest::addRow("two CRs") << "a\r\rb" << QStringList{"a", "", "b"};
    QTest::addRow("CR LF CR LF") << "a\r\n\r\nb" << QStringList{"a", "", "b"};
    QTest::addRow("LF before CR is not skipped-as-pair") << "a\n\rb" << QStringList{"a", "b"};
    QTest::addRow("lone LF is no line end") << "a\nb" << QStringList{"ab"};
    QTest::addRow("bare CR pad") << QString("a\r") + QChar(0) + "b" << QStringList{"a", "b"};
    QTest::addRow("empty") << "" << QStringList{""};
}

void TestTelnetProtocol::lines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    TelnetScreen screen;
    screen.receive(text);
    QCOMPARE(screen.lines(), lines);
}

void TestTelnetProtocol::crAndLfInDifferentReads()
{
    TelnetScreen screen;
    QCOMPARE(screen.receive(QStringLiteral("a\r")), QStringLiteral("a\n"));
    QCOMPARE(screen.receive(QStringLiteral("\nb")), QStringLiteral("b"));
    QCOMPARE(screen.lines(), (QStringList{"a", "b"}));
    screen.receive(QStringLiteral("\r"));
    screen.receive(QStringLiteral("\n"));
    screen.receive(QStringLiteral("c"));
    QCOMPARE(screen.lines(), (QStringList{"a", "b", "c"}));
    screen.clear();
    QVERIFY(screen.lines().isEmpty());
    screen.receive(QStringLiteral("d"));
    QCOMPARE(screen.lines(), QStringList{"d"});
}

void TestTelnetProtocol::editForTheMemo()
{
    TelnetScreen screen;
    QCOMPARE(screen.receive(QStringLiteral("hello\r\nready\r\n")), QStringLiteral("hello\nready\n"));
    QCOMPARE(screen.receive(QStringLiteral("$ ")), QStringLiteral("$ "));
}

void TestTelnetProtocol::decoderHoldsCutCharacter_data()
{
    QTest::addColumn<int>("charset");
    QTest::addColumn<QByteArray>("encoded");
    const QString text = QStringLiteral("状态: 正常 ok");
    QTest::addRow("ansi") << int(TelnetCharset::Ansi) << AnsiCodec::encode(text);
    QTest::addRow("utf-8") << int(TelnetCharset::Utf8) << text.toUtf8();
}

void TestTelnetProtocol::decoderHoldsCutCharacter()
{
    QFETCH(int, charset);
    QFETCH(QByteArray, encoded);
    const QString text = QStringLiteral("状态: 正常 ok");
    // Every cut point, in two reads.
    for (qsizetype cut = 0; cut <= encoded.size(); ++cut) {
        TelnetTextDecoder d;
        QString joined = d.decode(encoded.left(cut), TelnetCharset(charset));
        joined += d.decode(encoded.mid(cut), TelnetCharset(charset));
        QCOMPARE(joined, text);
    }
    // Byte by byte.
    TelnetTextDecoder d;
    QString joined;
    for (char c : encoded)
        joined += d.decode(QByteArray(1, c), TelnetCharset(charset));
    QCOMPARE(joined, text);
}

void TestTelnetProtocol::decoderTextIndependentOfSplit_data()
{
    QTest::addColumn<int>("charset");
    QTest::addColumn<QByteArray>("encoded");
    const int ansi = int(TelnetCharset::Ansi);
    const int utf8 = int(TelnetCharset::Utf8);
    // 0xA1 0x81 is no GBK character, and its trail 0x81 leads the valid pair 0x81 0x40.
    QTest::addRow("ansi bad pair, trail is a lead") << ansi << bytes({0xA1, 0x81, 0x40, 0x41});
    QTest::addRow("ansi bad pairs in a row") << ansi << bytes({0xA1, 0xA1, 0x81, 0xA1, 0x81, 0x81, 0x40});
    QTest::addRow("ansi lead before ascii") << ansi << bytes({0x81, 0x20, 0xB0, 0xA1, 0x30});
    QTest::addRow("ansi lead at the end") << ansi << bytes({0x41, 0xA1, 0x81});
    QTest::addRow("ansi 0x80 and 0xff") << ansi << bytes({0x80, 0xFF, 0xB0, 0xA1, 0xFF, 0x81});
    QTest::addRow("utf-8 cut and bad sequences")
        << utf8 << bytes({0xE2, 0x28, 0xA1, 0xC3, 0xC3, 0xA9, 0xF0, 0x90, 0x80, 0xE6, 0x80, 0x81, 0x80});
    QTest::addRow("utf-8 beyond the code range") << utf8 << bytes({0xF4, 0x90, 0x80, 0x80, 0xF8, 0x88, 0x41});
}

// The screen shows the same text however the stream was cut into reads.
void TestTelnetProtocol::decoderTextIndependentOfSplit()
{
    QFETCH(int, charset);
    QFETCH(QByteArray, encoded);
    const auto cs = TelnetCharset(charset);
    const QString whole = TelnetTextDecoder().decode(encoded, cs);
    for (qsizetype cut = 0; cut <= encoded.size(); ++cut) {
        for (qsizetype cut2 = cut; cut2 <= encoded.size(); ++cut2) {
            TelnetTextDecoder d;
            QString joined = d.decode(encoded.left(cut), cs);
            joined += d.decode(encoded.mid(cut, cut2 - cut), cs);
            joined += d.decode(encoded.mid(cut2), cs);
            QCOMPARE(joined, whole);
        }
    }
}

void TestTelnetProtocol::keys_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("charset");
    QTest::addColumn<QByteArray>("sent");
    QTest::addRow("letter") << "x" << int(TelnetCharset::Ansi) << QByteArray("x");
    QTest::addRow("enter goes as LF") << "\r" << int(TelnetCharset::Ansi) << QByteArray("\n");
    QTest::addRow("backspace") << "\b" << int(TelnetCharset::Ansi) << QByteArray("\b");
    QTest::addRow("ctrl-c") << "\x03" << int(TelnetCharset::Ansi) << QByteArray("\x03");
    QTest::addRow("chinese ansi") << QString::fromUtf8("中") << int(TelnetCharset::Ansi) << QByteArray("\xD6\xD0");
    QTest::addRow("chinese utf-8") << QString::fromUtf8("中") << int(TelnetCharset::Utf8) << QByteArray("\xE4\xB8\xAD");
}

void TestTelnetProtocol::keys()
{
    QFETCH(QString, typed);
    QFETCH(int, charset);
    QFETCH(QByteArray, sent);
    QCOMPARE(telnetKeyBytes(typed, TelnetCharset(charset)).toHex(' '), sent.toHex(' '));
}

QTEST_APPLESS_MAIN(TestTelnetProtocol)
#include "tst_telnetprotocol.moc"
