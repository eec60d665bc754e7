#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/helpers/ansicodec.h"
#include "core/helpers/inifile.h"
#include "tools/upload/packagecoding.h"

class TestPackageCoding final : public QObject
{
    Q_OBJECT

private slots:
    void coding_data();
    void coding();
    void codingPositionWrapsAt256();
    void codingTwiceRestores();
    void hexConversion_data();
    void hexConversion();
    void hexIntoBufferCountsBytes();
    void wrapper_data();
    void wrapper();
    void joinedLines_data();
    void joinedLines();
    void decodeFile();
    void encodeFileThenDecode();
    void encodeUtf8FileAsAnsi();
    void encodeEmptyFileStaysEmpty();
    void encodeWithBadKeyKeepsTarget();
    void keySetting();
};

// Vectors worked out by hand from the coding rule: every byte is XORed with the XOR of all key
// bytes and with (key length + position) mod 256.
void TestPackageCoding::coding_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("coded");
    // Default key: XOR of its bytes is 0x77, length 8.
    QTest::addRow("default key abc") << QByteArray::fromHex("C4A17F09E3B25D68") << QByteArray("abc")
                                     << QByteArray::fromHex("1E1C1E");
    QTest::addRow("equal bytes differ by position") << QByteArray::fromHex("C4A17F09E3B25D68")
                                                    << QByteArray("aaaa") << QByteArray::fromHex("1E1F1C1D");
    QTest::addRow("two-byte key") << QByteArray::fromHex("0102") << QByteArray(2, '\0')
                                  << QByteArray::fromHex("0100");
    QTest::addRow("key bytes cancel") << QByteArray::fromHex("5A5A") << QByteArray::fromHex("FF00")
                                      << QByteArray::fromHex("FD03");
    QTest::addRow("empty data") << QByteArray::fromHex("01") << QByteArray() << QByteArray();
}

void TestPackageCoding::coding()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, coded);
    QByteArray data = plain;
    doency_xorv2(data, key);
    QCOMPARE(data.toHex(), coded.toHex());
}

void TestPackageCoding::codingPositionWrapsAt256()
{
    QByteArray data(300, '\0');
    doency_xorv2(data, QByteArray::fromHex("00"));
    for (int i = 0; i < data.size(); ++i)
        QCOMPARE(quint8(data[i]), quint8((1 + i) % 256));
    QCOMPARE(quint8(data[255]), quint8(0));
    QCOMPARE(quint8(data[256]), quint8(1));
}

void TestPackageCoding::codingTwiceRestores()
{
    QByteArray original;
    for (int i = 0; i < 1000; ++i)
        original.append(char(i * 7 + 3));
    QByteArray data = original;
    const QByteArray key = QByteArray::fromHex("C4A17F09E3B25D68");
    doency_xorv2(data, key);
    QVERIFY(data != original);
    doency_xorv2(data, key);
    QCOMPARE(data, original);
}

void TestPackageCoding::hexConversion_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::addRow("default key") << QString(kDefaultPackageKey) << QByteArray::fromHex("C4A17F09E3B25D68") << QString();
    QTest::addRow("lower case") << "c4a1" << QByteArray::fromHex("C4A1") << QString();
    QTest::addRow("empty") << "" << QByteArray() << QString();
    QTest::addRow("odd length") << "ABC" << QByteArray() << QString(kHexLengthError);
    QTest::addRow("not hex") << "12zz" << QByteArray() << "'$zz' is not a valid hex byte.";
    QTest::addRow("half hex") << "0g" << QByteArray() << "'$0g' is not a valid hex byte.";
    QTest::addRow("blank") << "  " << QByteArray() << "'$  ' is not a valid hex byte.";
    QTest::addRow("non-ascii digit") << QString::fromUtf8("１２") << QByteArray()
                                     << QString::fromUtf8("'$１２' is not a valid hex byte.");
}

void TestPackageCoding::hexConversion()
{
    QFETCH(QString, hex);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const HexBytes r = convstrtohex(hex);
    QCOMPARE(r.error, error);
    QCOMPARE(r.ok(), error.isEmpty());
    QCOMPARE(r.bytes.toHex(), bytes.toHex());
}

void TestPackageCoding::hexIntoBufferCountsBytes()
{
    std::uint8_t buf[8] = {};
    const HexConversion r = convstrtohexbyte(QStringLiteral("0AFF"), buf);
    QVERIFY(r.ok());
    QCOMPARE(r.count, 2);
    QCOMPARE(buf[0], std::uint8_t(0x0A));
    QCOMPARE(buf[1], std::uint8_t(0xFF));
    QCOMPARE(buf[2], std::uint8_t(0));

    const HexConversion tooLong = convstrtohexbyte(QStringLiteral("00112233445566778899"), buf);
    QVERIFY(!tooLong.ok());
    QCOMPARE(tooLong.count, -1);
}

void TestPackageCoding::wrapper_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("result");
    const QByteArray untouched("untouched");
    QTest::addRow("empty data") << QByteArray() << QString(kDefaultPackageKey) << 1 << untouched;
    QTest::addRow("three hex digits") << QByteArray("abc") << "ABC" << -1 << untouched;
    QTest::addRow("empty key") << QByteArray("abc") << "" << -1 << untouched;
    QTest::addRow("key not hex") << QByteArray("abc") << "ZZ" << -1 << untouched;
    QTest::addRow("coded") << QByteArray("abc") << QString(kDefaultPackageKey) << 3 << QByteArray::fromHex("1E1C1E");
}

void TestPackageCoding::wrapper()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, key);
    QFETCH(int, answer);
    QFETCH(QByteArray, result);
    QByteArray out("untouched");
    const QByteArray before = data;
    QCOMPARE(加密字符串(data, key, out), answer);
    QCOMPARE(out.toHex(), result.toHex());
    QCOMPARE(data, before);
}

void TestPackageCoding::joinedLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("joined");
    QTest::addRow("empty") << QByteArray() << QByteArray();
    QTest::addRow("no break at end") << QByteArray("a") << QByteArray("a\r\n");
    QTest::addRow("crlf kept") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n");
    QTest::addRow("lf") << QByteArray("a\nb") << QByteArray("a\r\nb\r\n");
    QTest::addRow("lone cr") << QByteArray("a\rb\n") << QByteArray("a\r\nb\r\n");
    QTest::addRow("empty lines") << QByteArray("a\n\n") << QByteArray("a\r\n\r\n");
    QTest::addRow("lf cr is two breaks") << QByteArray("a\n\rb") << QByteArray("a\r\n\r\nb\r\n");
    QTest::addRow("gbk bytes") << QByteArray("\xC4\xE3\xBA\xC3\n") << QByteArray("\xC4\xE3\xBA\xC3\r\n");
}

void TestPackageCoding::joinedLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, joined);
    QCOMPARE(joinedTextLines(text), joined);
}

static void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(content), content.size());
}

static QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

void TestPackageCoding::decodeFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("vm0.txt");

    const DecodedFile missing = 解密文件(path);
    QCOMPARE(missing.answer, -1);
    QVERIFY(missing.error.contains(path));

    writeFile(path, QByteArray::fromHex("1E1C1E"));
    const DecodedFile ok = 解密文件(path);
    QCOMPARE(ok.answer, 1);
    QCOMPARE(ok.text, QByteArray("abc"));

    // A refused key must not pass for a decoded (empty) text.
    const DecodedFile badKey = 解密文件(path, QStringLiteral("ABC"));
    QCOMPARE(badKey.answer, -1);
    QCOMPARE(badKey.error, QString(kHexLengthError));
    QVERIFY(badKey.text.isEmpty());
}

void TestPackageCoding::encodeFileThenDecode()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString src = dir.filePath("abc0.txt");
    const QString dst = dir.filePath("out/abc0.txt");
    QVERIFY(QDir(dir.path()).mkdir("out"));
    writeFile(src, "print(1)\nprint(2)");
    writeFile(dst, "an older, longer package member");

    QString error;
    QVERIFY2(加密文件(src, dst, QString(kDefaultPackageKey), &error), qPrintable(error));
    QByteArray expected("print(1)\r\nprint(2)\r\n");
    const QByteArray plain = expected;
    doency_xorv2(expected, QByteArray::fromHex(kDefaultPackageKey));
    QCOMPARE(readFile(dst).toHex(), expected.toHex());

    const DecodedFile back = 解密文件(dst);
    QCOMPARE(back.answer, 1);
    QCOMPARE(back.text, plain);
}

// A source saved as UTF-8 with a byte-order mark is coded as the ANSI text, without the mark.
void TestPackageCoding::encodeUtf8FileAsAnsi()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString src = dir.filePath("utf8.txt");
    const QString dst = dir.filePath("coded.txt");
    writeFile(src, QByteArray("\xEF\xBB\xBF") + QStringLiteral("print(\"设备\")\n").toUtf8());
    QVERIFY(加密文件(src, dst));
    const DecodedFile back = 解密文件(dst);
    QCOMPARE(back.answer, 1);
    QCOMPARE(back.text, AnsiCodec::encode(QStringLiteral("print(\"设备\")\r\n")));
}

void TestPackageCoding::encodeEmptyFileStaysEmpty()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString src = dir.filePath("empty.txt");
    const QString dst = dir.filePath("coded.txt");
    writeFile(src, {});
    writeFile(dst, "old");
    QVERIFY(加密文件(src, dst));
    QCOMPARE(readFile(dst), QByteArray());
    const DecodedFile back = 解密文件(dst);
    QCOMPARE(back.answer, 1);
    QVERIFY(back.text.isEmpty());
}

void TestPackageCoding::encodeWithBadKeyKeepsTarget()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString src = dir.filePath("abc0.txt");
    const QString dst = dir.filePath("coded.txt");
    writeFile(src, "print(1)\n");
    writeFile(dst, "keep me");
    QString error;
    QVERIFY(!加密文件(src, dst, QStringLiteral("C4A"), &error));
    QCOMPARE(error, QString(kHexLengthError));
    QCOMPARE(readFile(dst), QByteArray("keep me"));

    QVERIFY(!加密文件(dir.filePath("missing.txt"), dst, QString(kDefaultPackageKey), &error));
    QVERIFY(error.contains("missing.txt"));
    QCOMPARE(readFile(dst), QByteArray("keep me"));
}

void TestPackageCoding::keySetting()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("pelorn.ini");
    {
        IniFile ini(path);
        QCOMPARE(packageKeySetting(ini), QString(kDefaultPackageKey));
    }
    IniFile saved(path);
    QCOMPARE(saved.readString(kPackageKeySection, kPackageKeyName), QString(kDefaultPackageKey));
    saved.writeString(kPackageKeySection, kPackageKeyName, "0102");
    QCOMPARE(packageKeySetting(saved), QStringLiteral("0102"));
}

QTEST_APPLESS_MAIN(TestPackageCoding)
#include "tst_packagecoding.moc"
