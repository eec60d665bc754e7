#include <QTest>

#include "lua/luaidedebugger.h"

class TestLuaideDebugger : public QObject
{
    Q_OBJECT

private slots:
    void lineParsers_data();
    void lineParsers();
    void errorLineMapping_data();
    void errorLineMapping();
    void errorLines();
};

void TestLuaideDebugger::lineParsers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("vm");
    QTest::addRow("vm and line") << "lvm02:17.attempt to call a nil value" << 17 << 2;
    QTest::addRow("single digit vm") << "lvm3 :5.bad argument" << 5 << 3;
    QTest::addRow("spaces around the number") << "lvm01: 42 .x" << 42 << 1;
    QTest::addRow("no lvm: line only") << "string:9.error" << 9 << -1;
    QTest::addRow("no colon") << "lvm01 error." << -1 << -1;
    QTest::addRow("no dot after the colon") << "lvm01:12 error" << -1 << -1;
    QTest::addRow("not a number") << "lvm01:abc.error" << -1 << -1;
    QTest::addRow("lvm without a vm number") << "xxlvm:4.error" << 4 << -1;
    QTest::addRow("one digit right before the colon") << "lvm2:6.boom" << 6 << 2;
    QTest::addRow("empty") << "" << -1 << -1;
}

void TestLuaideDebugger::lineParsers()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(int, vm);
    QCOMPARE(getluaerrline(text), line);
    int v = 99, l = 99;
    QCOMPARE(getluaerrvmline(text, v, l), vm >= 0 && line >= 0);
    QCOMPARE(v, vm >= 0 && line >= 0 ? vm : -1);
    QCOMPARE(l, vm >= 0 && line >= 0 ? line : -1);
}

void TestLuaideDebugger::errorLineMapping_data()
{
    QTest::addColumn<QString>("commlib");
    QTest::addColumn<int>("reported");
    QTest::addColumn<int>("vmindex");
    QTest::addColumn<int>("atline");
    QTest::addColumn<int>("tag");
    // c is the Common Lib editor's line count; a final line break gives it an empty last line,
    // which is the payload's line c before the VM's first.
    const QString three = QStringLiteral("a=1\r\nb=2\r\nc=3");
    const QString ended = three + QStringLiteral("\r\n");
    QTest::addRow("no common lib: VM line as reported") << "" << 5 << 2 << 5 << 0;
    QTest::addRow("open end: first common lib line") << three << 1 << 100 << 1 << 100;
    QTest::addRow("open end: last common lib line") << three << 3 << 100 << 3 << 100;
    QTest::addRow("open end: first VM line is c + 1") << three << 4 << 2 << 1 << 0;
    QTest::addRow("open end: VM line n - c") << three << 14 << 2 << 11 << 0;
    QTest::addRow("ended: last text line") << ended << 3 << 100 << 3 << 100;
    QTest::addRow("ended: the empty last line") << ended << 4 << 100 << 4 << 100;
    QTest::addRow("ended: first VM line is c + 1") << ended << 5 << 2 << 1 << 0;
    QTest::addRow("ended: VM line n - c") << ended << 14 << 2 << 10 << 0;
    QTest::addRow("LF-only common lib") << "a\nb" << 3 << 2 << 1 << 0;
    QTest::addRow("CR-only line ends") << "a\rb\r" << 4 << 2 << 1 << 0;
    QTest::addRow("line 0") << three << 0 << -1 << 0 << 0;
    QTest::addRow("parse failure") << three << -1 << -1 << 0 << 0;
}

void TestLuaideDebugger::errorLineMapping()
{
    QFETCH(QString, commlib);
    QFETCH(int, reported);
    QFETCH(int, vmindex);
    QFETCH(int, atline);
    QFETCH(int, tag);
    const TLuaErrPlace p = mapluaerrline(reported, 2, commlib);
    QCOMPARE(p.vmindex, vmindex);
    QCOMPARE(p.atline, atline);
    QCOMPARE(p.tag, tag);
}

void TestLuaideDebugger::errorLines()
{
    TLuaideDebugger dbg;
    QCOMPARE(dbg.adderrline(1, 10, "first", 0), 0);
    QCOMPARE(dbg.adderrline(100, 3, "lib", 100), 1);
    QCOMPARE(dbg.adderrline(1, 10, "again", 0), 2);
    QCOMPARE(dbg.iserrline(1, 10), 0);
    QCOMPARE(dbg.item(0).obj.dbmsg, QStringLiteral("first"));
    QCOMPARE(dbg.iserrline(100, 3), 1);
    QCOMPARE(dbg.item(1).obj.tag, 100);
    QCOMPARE(dbg.iserrline(1, 3), -1);
    dbg.clearerrline();
    QCOMPARE(dbg.count(), 0);
    QCOMPARE(dbg.iserrline(1, 10), -1);
}

QTEST_APPLESS_MAIN(TestLuaideDebugger)
#include "tst_luaidedebugger.moc"
