/*
 * Feeds tables of port texts and register values to portOf and wordOf and checks the accepted
 * number as well as the wording of a refusal. Qt Test calls each _data slot before the slot it is
 * named after, which then runs once per row and reads its columns with QFETCH. An expected value
 * of -1 stands for a refusal.
 */
#include <QTest>

#include "core/helpers/langtext.h"
#include "core/helpers/portrange.h"

// Ports and register words: what fits is taken as it is, what does not is refused with the
// range, never cut to 16 bits.
class TestPortRange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ports_data();
    void ports();
    void words_data();
    void words();
};

void TestPortRange::initTestCase()
{
    // When this check fails, Qt Test runs none of the table slots.
    QVERIFY(loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources")));
}

void TestPortRange::ports_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("systemPicks");
    QTest::addColumn<int>("want"); // -1: refused
    QTest::addRow("lowest") << "1" << false << 1;
    QTest::addRow("highest") << " 65535 " << false << 65535;
    QTest::addRow("zero refused") << "0" << false << -1;
    QTest::addRow("zero lets the system pick") << "0" << true << 0;
    QTest::addRow("one past the top") << "65536" << true << -1;
    // A plain cast to 16 bits would give 70000 - 65536 = 4464, a valid looking port.
    QTest::addRow("70000 is not 4464") << "70000" << false << -1;
    QTest::addRow("debug port 9999999") << "9999999" << false << -1;
    QTest::addRow("negative") << "-1" << true << -1;
    QTest::addRow("letters") << "abc" << true << -1;
    QTest::addRow("empty") << "" << false << -1;
    QTest::addRow("decimal") << "502.5" << false << -1;
}

void TestPortRange::ports()
{
    QFETCH(QString, text);
    QFETCH(bool, systemPicks);
    QFETCH(int, want);
    const PortZero zero = systemPicks ? PortZero::SystemPicks : PortZero::Refused;
    QString refusal;
    const std::optional<quint16> p = portOf(text, zero, &refusal);
    // The test is >= 0, not > 0, because port 0 is an accepted result when the system may pick.
    QCOMPARE(p.has_value(), want >= 0);
    if (p) {
        QCOMPARE(int(*p), want);
        QVERIFY(refusal.isEmpty());
    } else {
        // An empty text is contained in every string, so for the "empty" row only the 65535 half
        // decides.
        QVERIFY2(refusal.contains(u"65535") && refusal.contains(text.trimmed()), qPrintable(refusal));
        QVERIFY(refusal.contains(systemPicks ? u"0 到" : u"1 到"));
    }
    // The number form agrees with the text form.
    bool isNumber = false;
    // "abc", "502.5" and the empty text do not convert, so those rows skip the number overload.
    const qint64 n = text.trimmed().toLongLong(&isNumber);
    if (isNumber)
        QCOMPARE(portOf(n, zero).has_value(), want >= 0);
}

void TestPortRange::words_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<int>("want"); // the word, -1: refused
    QTest::addRow("unsigned top") << qint64(65535) << false << 65535;
    QTest::addRow("6000 x10") << qint64(60000) << false << 60000;
    QTest::addRow("unsigned over") << qint64(65536) << false << -1;
    QTest::addRow("unsigned negative") << qint64(-1) << false << -1;
    // Two's complement: 65536 - 50 = 65486 = 0xffce.
    QTest::addRow("signed -50") << qint64(-50) << true << 0xffce;
    QTest::addRow("signed bottom") << qint64(-32768) << true << 0x8000;
    QTest::addRow("signed top") << qint64(32767) << true << 32767;
    QTest::addRow("signed 70000") << qint64(70000) << true << -1;
    // It would fit in 16 bits as 0x8000, but that word already means -32768 when signed.
    QTest::addRow("signed 32768") << qint64(32768) << true << -1;
}

void TestPortRange::words()
{
    QFETCH(qint64, value);
    QFETCH(bool, isSigned);
    QFETCH(int, want);
    QString refusal;
    const std::optional<quint16> w = wordOf(value, isSigned ? WordKind::Signed : WordKind::Unsigned, &refusal);
    QCOMPARE(w.has_value(), want >= 0);
    if (w)
        QCOMPARE(int(*w), want);
    else
        QVERIFY2(refusal.contains(isSigned ? u"-32768" : u"65535") && refusal.contains(QString::number(value)),
                 qPrintable(refusal));
}

QTEST_APPLESS_MAIN(TestPortRange)
#include "tst_portrange.moc"
