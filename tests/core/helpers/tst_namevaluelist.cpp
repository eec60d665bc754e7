/*
 * Tests NameValueList, an ordered list of "name=value" lines looked up by name without regard to
 * case. Each test builds its own list, calls one group of operations and compares the resulting
 * lines, so the tests share no state. Lines without an equals sign have no name but keep their
 * place and survive edits.
 */
#include <QTest>

#include "core/helpers/namevaluelist.h"

class TestNameValueList : public QObject
{
    Q_OBJECT

private slots:
    void lookup_data();
    void lookup();
    void setValueReplacesFirst();
    void valueWBAppendsMissing();
    void removeFirstOnly();
    void textRoundTrip_data();
    void textRoundTrip();
};

void TestNameValueList::lookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("index");
    // The index is the position among all lines, with -1 for not found. "[VARNOLPARAMS]" has no
    // name but still takes position 5, which puts the Chinese name at 6.
    QTest::addRow("as written") << "mainid" << "12" << 0;
    QTest::addRow("other case") << "MAINID" << "12" << 0;
    QTest::addRow("first of duplicates") << "parentid" << "1" << 1;
    QTest::addRow("value with equals") << "sql" << "a=b" << 3;
    QTest::addRow("empty value") << "memo" << "" << 4;
    QTest::addRow("chinese name") << "数据库类型" << "MSSQL" << 6;
    // The stored name is " spaced " with its blanks, so "spaced" does not match it.
    QTest::addRow("names are not trimmed") << "spaced" << "<def>" << -1;
    QTest::addRow("line without equals has no name") << "section line" << "<def>" << -1;
    QTest::addRow("missing") << "nothere" << "<def>" << -1;
}

void TestNameValueList::lookup()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QFETCH(int, index);
    const NameValueList list(QStringList{"mainid=12", "PARENTID=1", "parentid=2", "sql=a=b", "memo=",
                                         "[VARNOLPARAMS]", "数据库类型=MSSQL", " spaced =x", "section line"});
    QCOMPARE(list.value(name, QStringLiteral("<def>")), expected);
    QCOMPARE(list.indexOfName(name), index);
    QCOMPARE(list.contains(name), index >= 0);
}

void TestNameValueList::setValueReplacesFirst()
{
    NameValueList list(QStringList{"A=1", "a=2"});
    list.setValue(QStringLiteral("a"), QStringLiteral("3"));
    list.setValue(QStringLiteral("b"), QStringLiteral("4"));
    // The first match is replaced as a whole line, so its name takes the caller's spelling: "A=1"
    // becomes "a=3". The second "a" stays, and the unknown "b" is appended.
    QCOMPARE(list.lines(), (QStringList{"a=3", "a=2", "b=4"}));
}

void TestNameValueList::valueWBAppendsMissing()
{
    NameValueList list(QStringList{"varnolMemo=x"});
    QCOMPARE(list.valueWB(QStringLiteral("VARNOLMEMO"), QStringLiteral("None")), QStringLiteral("x"));
    QCOMPARE(list.valueWB(QStringLiteral("setupmodpwd"), QString()), QString());
    // The missing name was appended even though its default is empty, so it now counts as present.
    // The existing line kept its value and spelling.
    QCOMPARE(list.lines(), (QStringList{"varnolMemo=x", "setupmodpwd="}));
    QVERIFY(list.contains(QStringLiteral("setupmodpwd")));
}

void TestNameValueList::removeFirstOnly()
{
    NameValueList list(QStringList{"k=1", "x", "K=2"});
    QVERIFY(list.remove(QStringLiteral("k")));
    // Removing the first match uncovers the duplicate behind it, so a name may need more than one
    // remove before it is gone.
    QCOMPARE(list.value(QStringLiteral("k")), QStringLiteral("2"));
    QVERIFY(list.remove(QStringLiteral("K")));
    QVERIFY(!list.remove(QStringLiteral("k")));
    QCOMPARE(list.lines(), QStringList{"x"});
}

void TestNameValueList::textRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("crlfText");
    QTest::addRow("crlf") << "a=1\r\nb=2\r\n" << QStringList{"a=1", "b=2"} << "a=1\r\nb=2\r\n";
    // Input may use either break, but toText writes \r\n after every line, the last one included.
    QTest::addRow("lf without final break") << "a=1\nb=2" << QStringList{"a=1", "b=2"} << "a=1\r\nb=2\r\n";
    QTest::addRow("blank line kept") << "a=1\n\nb=2\n" << QStringList{"a=1", "", "b=2"} << "a=1\r\n\r\nb=2\r\n";
    // An empty text gives no lines rather than one empty line, and so no stray break on the way
    // back.
    QTest::addRow("empty") << "" << QStringList{} << "";
}

void TestNameValueList::textRoundTrip()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QFETCH(QString, crlfText);
    const NameValueList list = NameValueList::fromText(text);
    QCOMPARE(list.lines(), lines);
    QCOMPARE(list.toText(), crlfText);
    // Reading the written text again must give the same lines; the final break must not turn into
    // an extra empty line.
    QCOMPARE(NameValueList::fromText(list.toText()).lines(), lines);
}

QTEST_APPLESS_MAIN(TestNameValueList)
#include "tst_namevaluelist.moc"
