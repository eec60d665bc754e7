#include <csignal>

#include <QSignalSpy>
#include <QTest>

#include "core/app/termsignal.h"

// A termination signal arrives as an event of the main thread instead of ending the process.
class TestTermSignal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { blockTerminationSignals(); }
    void signalBecomesEvent_data();
    void signalBecomesEvent();
};

void TestTermSignal::signalBecomesEvent_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addRow("SIGTERM") << int(SIGTERM);
    QTest::addRow("SIGINT") << int(SIGINT);
    QTest::addRow("SIGHUP") << int(SIGHUP);
}

void TestTermSignal::signalBecomesEvent()
{
    QFETCH(int, signalNumber);
    TermSignalNotifier n;
    QVERIFY(n.isValid());
    QSignalSpy spy(&n, &TermSignalNotifier::terminationRequested);
    QCOMPARE(::raise(signalNumber), 0); // directed at this thread, where the signalfd reads it
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), signalNumber);
}

QTEST_GUILESS_MAIN(TestTermSignal)
#include "tst_termsignal.moc"
