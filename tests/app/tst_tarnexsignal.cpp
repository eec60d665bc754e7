#include <csignal>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "tests/fixtures/stopguard.h"
#include "tests/fixtures/tarnexfolder.h"

// The console program itself, ended by a termination signal while start-up waits in the
// "database error." box of an unreachable database server: it ends promptly, shows no further
// box, and frees its globals in their order.
class TestTarnexSignal final : public QObject
{
    Q_OBJECT

private slots:
    void endsFromTheStartupBox_data();
    void endsFromTheStartupBox();
};

void TestTarnexSignal::endsFromTheStartupBox_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addRow("SIGTERM") << int(SIGTERM);
    QTest::addRow("SIGINT") << int(SIGINT);
    QTest::addRow("SIGHUP") << int(SIGHUP);
}

void TestTarnexSignal::endsFromTheStartupBox()
{
    QFETCH(int, signalNumber);
    QTemporaryDir dir(QStringLiteral(BRIMLO_TEST_TMP "/tarnexsignal-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString program = tarnexfolder::make(dir.path());
    QVERIFY(!program.isEmpty());
    QFile ini(dir.filePath(QStringLiteral("brimlo.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // Port 1 on loopback refuses at once.
    ini.write("[firebird]\nfbserver=127.0.0.1/1\nfdbfilename=/nowhere.fdb\n");
    ini.close();

    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(dir.path());
    QByteArray log;
    connect(&p, &QProcess::readyRead, this, [&] { log += p.readAll(); });
    // Ended before the log it writes into goes.
    StopGuard running([&] { endProgram(p); });
    p.start(program, {});
    QVERIFY(p.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("message shown: database error."), 60000);
    QCOMPARE(::kill(pid_t(p.processId()), signalNumber), 0);
    QVERIFY2(p.waitForFinished(30000), log.constData());
    log += p.readAll();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    // The box with the driver's text that would have followed is not shown.
    QCOMPARE(log.count("shown:"), 1);
    qsizetype at = 0;
    for (const char *line : {"freed bindings", "freed registry", "freed database service", "freed main connection",
                             "freed data-access manager", "freed global lock", "freed message pool",
                             "freed configuration file"}) {
        const qsizetype next = log.indexOf(line, at);
        QVERIFY2(next >= 0, qPrintable(QStringLiteral("\"%1\" missing or out of order in:\n%2")
                                           .arg(QLatin1String(line), QString::fromUtf8(log))));
        at = next;
    }
}

QTEST_GUILESS_MAIN(TestTarnexSignal)
#include "tst_tarnexsignal.moc"
