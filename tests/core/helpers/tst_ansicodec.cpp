#include <atomic>
#include <thread>
#include <vector>

#include <QTest>

#include "core/helpers/ansicodec.h"
#include "core/helpers/inifile.h"

class TestAnsiCodec : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(AnsiCodec::setCodePage(QStringLiteral("CP936"))); }

    void encode_data();
    void encode();
    void decode_data();
    void decode();
    void asciiInCodePages_data();
    void asciiInCodePages();
    void roundTripChinese();
    void unknownCodePage();
    void codePageSetting();
    void threadsConvertIndependently();
};

void TestAnsiCodec::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addRow("empty") << QString() << QByteArray();
    QTest::addRow("ascii") << QStringLiteral("abc 123") << QByteArray("abc 123");
    QTest::addRow("chinese") << QStringLiteral("中文") << QByteArray::fromHex("d6d0cec4");
    QTest::addRow("euro is 0x80 in CP936") << QStringLiteral("€") << QByteArray::fromHex("80");
    QTest::addRow("unmappable latin") << QStringLiteral("aöb") << QByteArray("a?b");
    QTest::addRow("unmappable outside BMP") << QStringLiteral("x\U0001F600y") << QByteArray("x?y");
    QTest::addRow("mixed") << QStringLiteral("设备ö1") << QByteArray::fromHex("c9e8b1b83f31");
}

void TestAnsiCodec::encode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(AnsiCodec::encode(text), bytes);
}

void TestAnsiCodec::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addRow("chinese") << QByteArray::fromHex("d6d0cec4") << QStringLiteral("中文");
    QTest::addRow("bad lead byte") << QByteArray::fromHex("41ff42") << QStringLiteral("A?B");
    QTest::addRow("truncated double byte") << QByteArray::fromHex("41d6") << QStringLiteral("A?");
    QTest::addRow("embedded zero kept") << QByteArray("a\0b", 3) << QString::fromUtf8("a\0b", 3);
}

void TestAnsiCodec::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(AnsiCodec::decode(bytes), text);
}

void TestAnsiCodec::asciiInCodePages_data()
{
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addRow("CP936 controls and zero") << "CP936" << QString::fromUtf8("a\0\t~\x7f", 5) << QByteArray("a\0\t~\x7f", 5);
    QTest::addRow("CP1252") << "CP1252" << "x=1 -- y" << QByteArray("x=1 -- y");
    // Code pages that do not keep ASCII as it is still convert every character.
    QTest::addRow("UTF-16LE") << "UTF-16LE" << "ab" << QByteArray("a\0b\0", 4);
    QTest::addRow("UTF-7 plus") << "UTF-7" << "a+b" << QByteArray("a+-b");
    QTest::addRow("EBCDIC") << "IBM037" << "A1" << QByteArray::fromHex("c1f1");
}

void TestAnsiCodec::asciiInCodePages()
{
    QFETCH(QString, codePage);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    bool ok = false;
    QCOMPARE(AnsiCodec::encode(text, codePage, &ok), bytes);
    QVERIFY(ok);
    // The same converter once more, after a text that needed converting.
    AnsiCodec::encode(QStringLiteral("中"), codePage);
    QCOMPARE(AnsiCodec::encode(text, codePage), bytes);
}

void TestAnsiCodec::roundTripChinese()
{
    const QString text = QStringLiteral("远程服务 监听端口:35333 代码上传成功，关闭连接，重启设备。");
    QCOMPARE(AnsiCodec::decode(AnsiCodec::encode(text)), text);
    // A long text exercises the output buffer growing.
    const QString longText = text.repeated(500);
    QCOMPARE(AnsiCodec::decode(AnsiCodec::encode(longText)), longText);
}

void TestAnsiCodec::unknownCodePage()
{
    bool ok = true;
    QVERIFY(AnsiCodec::encode(QStringLiteral("abc"), QStringLiteral("NO-SUCH-CP"), &ok).isEmpty());
    QVERIFY(!ok);
    QVERIFY(AnsiCodec::decode("abc", QString(), &ok).isEmpty());
    QVERIFY(!ok);
    QVERIFY(!AnsiCodec::setCodePage(QStringLiteral("NO-SUCH-CP")));
    QVERIFY(!AnsiCodec::setCodePage(QString()));
    QCOMPARE(AnsiCodec::codePage(), QStringLiteral("CP936"));
}

void TestAnsiCodec::codePageSetting()
{
    QVERIFY(AnsiCodec::setCodePage(QStringLiteral("CP1252")));
    QCOMPARE(AnsiCodec::codePage(), QStringLiteral("CP1252"));
    QCOMPARE(AnsiCodec::encode(QStringLiteral("ö中")), QByteArray("\xf6?"));
    bool ok = false;
    QCOMPARE(AnsiCodec::encode(QStringLiteral("中"), QStringLiteral("GBK"), &ok), QByteArray::fromHex("d6d0"));
    QVERIFY(ok);

    IniFile ini(QString{});
    QVERIFY(AnsiCodec::setCodePageFromIni(ini)); // no setting: the default
    QCOMPARE(AnsiCodec::codePage(), QStringLiteral("CP936"));
    QVERIFY(!ini.isModified());
    ini.setText(QStringLiteral("[GlobalCfg]\ncodepage=NO-SUCH-CP\n"));
    QVERIFY(!AnsiCodec::setCodePageFromIni(ini));
    QCOMPARE(AnsiCodec::codePage(), QStringLiteral("CP936"));
    ini.setText(QStringLiteral("[globalcfg]\nCODEPAGE=CP950\n"));
    QVERIFY(AnsiCodec::setCodePageFromIni(ini));
    QCOMPARE(AnsiCodec::encode(QStringLiteral("中")), QByteArray::fromHex("a4a4")); // Big5
}

void TestAnsiCodec::threadsConvertIndependently()
{
    // Each thread keeps its own converter; interleaved use from several threads must not mix states.
    const QString text = QStringLiteral("中文ö测试");
    const QByteArray expected = AnsiCodec::encode(text);
    std::atomic_int bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                if (AnsiCodec::encode(text) != expected || AnsiCodec::decode(expected) != QStringLiteral("中文?测试"))
                    ++bad;
        });
    for (auto &th : threads)
        th.join();
    QCOMPARE(bad.load(), 0);
}

QTEST_APPLESS_MAIN(TestAnsiCodec)
#include "tst_ansicodec.moc"
