#include <QTest>

#include "core/app/mainguicfg.h"
#include "core/helpers/inifile.h"

// The main window's settings, its restart schedule and the programs it starts.
class TestMainGuiCfg : public QObject
{
    Q_OBJECT

private slots:
    void parseRestartTimes_data();
    void parseRestartTimes();
    void scheduleFiresOncePerMinute();
    void scheduleNextDay();
    void readCfg();
    void shellExecFile();
    void neighbourFlush();
};

void TestMainGuiCfg::parseRestartTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QTime>>("times");
    QTest::addRow("empty") << QString() << QList<QTime>{};
    QTest::addRow("two") << "08:30;17:05" << QList<QTime>{QTime(8, 30), QTime(17, 5)};
    QTest::addRow("blanks, one digit hour") << " 3:00 ; 23:59 ;" << QList<QTime>{QTime(3, 0), QTime(23, 59)};
    QTest::addRow("bad ones left out") << "25:00;12:60;ab;12:30" << QList<QTime>{QTime(12, 30)};
    QTest::addRow("duplicates once") << "12:30;12:30" << QList<QTime>{QTime(12, 30)};
}

void TestMainGuiCfg::parseRestartTimes()
{
    QFETCH(QString, text);
    QFETCH(QList<QTime>, times);
    QCOMPARE(::parseRestartTimes(text), times);
}

void TestMainGuiCfg::scheduleFiresOncePerMinute()
{
    TRestartSchedule s;
    s.setTimes({QTime(8, 30)});
    const QDate d(2026, 5, 1);
    QVERIFY(!s.due(QDateTime(d, QTime(8, 29, 59, 500))));
    QVERIFY(s.due(QDateTime(d, QTime(8, 30, 0, 200))));
    QVERIFY(!s.due(QDateTime(d, QTime(8, 30, 0, 700))));
    QVERIFY(!s.due(QDateTime(d, QTime(8, 30, 59, 900))));
    QVERIFY(!s.due(QDateTime(d, QTime(8, 31, 0))));
}

void TestMainGuiCfg::scheduleNextDay()
{
    TRestartSchedule s;
    s.setTimes({QTime(0, 0), QTime(12, 0)});
    QVERIFY(s.due(QDateTime(QDate(2026, 5, 1), QTime(12, 0, 10))));
    QVERIFY(s.due(QDateTime(QDate(2026, 5, 2), QTime(0, 0, 1))));
    QVERIFY(s.due(QDateTime(QDate(2026, 5, 2), QTime(12, 0, 1))));
    QVERIFY(!s.due(QDateTime(QDate(2026, 5, 2), QTime(12, 0, 30))));
}

void TestMainGuiCfg::readCfg()
{
    IniFile ini(QString{});
    ini.setText(QStringLiteral("[GUICfg]\nstartmin=1\nresttimes=01:00;13:00\n[BindApp]\napp1=/opt/a/run\napp2=\napp3= /opt/b/go \n"));
    const TMainGuiCfg cfg = readMainGuiCfg(ini);
    QVERIFY(cfg.startMinimized);
    QCOMPARE(cfg.restartTimes, (QList<QTime>{QTime(1, 0), QTime(13, 0)}));
    QCOMPARE(cfg.bindApps, (QStringList{QStringLiteral("/opt/a/run"), QStringLiteral("/opt/b/go")}));
    QVERIFY(!readMainGuiCfg(IniFile(QString{})).startMinimized);
}

void TestMainGuiCfg::shellExecFile()
{
    QStringList calls;
    const ProcessStarter fake = [&](const QString &program, const QStringList &args, const QString &dir) {
        calls << program + QLatin1Char('|') + args.join(QLatin1Char(',')) + QLatin1Char('|') + dir;
        return program != QLatin1String("/opt/fails");
    };
    QVERIFY(!ShellExecFile(QString(), fake));
    QVERIFY(!ShellExecFile(QStringLiteral("  "), fake));
    QVERIFY(calls.isEmpty());
    QVERIFY(ShellExecFile(QStringLiteral("/opt/app dir/run me"), fake));
    QCOMPARE(calls.last(), QStringLiteral("/opt/app dir/run me||/opt/app dir"));
    QVERIFY(!ShellExecFile(QStringLiteral("/opt/fails"), fake));
}

void TestMainGuiCfg::neighbourFlush()
{
    QStringList calls;
    const ProcessStarter fake = [&](const QString &program, const QStringList &args, const QString &) {
        calls << program + QLatin1Char(' ') + args.join(QLatin1Char(' '));
        return true;
    };
    QVERIFY(!flushNeighbourTable(fake, [] { return false; }));
    QVERIFY(calls.isEmpty());
    QVERIFY(flushNeighbourTable(fake, [] { return true; }));
    QCOMPARE(calls, QStringList{QStringLiteral("ip neigh flush all")});
}

QTEST_APPLESS_MAIN(TestMainGuiCfg)
#include "tst_mainguicfg.moc"
