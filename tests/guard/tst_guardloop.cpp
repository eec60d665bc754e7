/*
 * Runs the restart loop on a thread inside the test process and judges it by what its children
 * write to a log. The child is a small program whose first argument sets its life in milliseconds,
 * so a test picks life and delay, then reads pids and start times back. The log's path travels in
 * the environment, so it must be set before a loop starts. Stopping the loop leaves its child
 * alive, which is why the tests end that child themselves afterwards.
 */
#include <mutex>

#include <QElapsedTimer>

#include <QTemporaryDir>
#include <QTest>

#include "guard/guardloop.h"
#include "guardtestutil.h"
#include "tests/fixtures/stopguard.h"

class TestGuardLoop final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void restartsAfterDelay_data();
    void restartsAfterDelay();
    void missingProgramKeepsTrying();
    void stopLeavesChildRunning();
    void childInOwnSession();
    void stopWithoutProgram();
    void restartDelaySetting_data();
    void restartDelaySetting();

private:
    GuardConfig childConfig(int lifeMs, int delayMs) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_log;
};

static const QString kChild = QStringLiteral(BRIMLO_TEST_CHILD);

void TestGuardLoop::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_log = m_dir->filePath(QStringLiteral("starts.log"));
    qputenv("GUARD_CHILD_LOG", QFile::encodeName(m_log));
}

GuardConfig TestGuardLoop::childConfig(int lifeMs, int delayMs) const
{
    GuardConfig c;
    c.program = kChild;
    // The child prefers its first argument over GUARD_CHILD_LIFE_MS, so a value left in the
    // environment cannot change its life here.
    c.arguments = {QString::number(lifeMs)};
    c.workingFolder = m_dir->path();
    c.restartDelayMs = delayMs;
    return c;
}

// Runs the loop on a thread for the duration of a test; at the end, however the test ends, the
// loop is stopped and the child it left running is ended.
struct LoopThread {
    GuardLoop loop;
    // Declared after loop and so destroyed before it: the thread's work and the stop request both
    // use loop.
    StopGuard thread{[this] { loop.requestStop(); }};
    explicit LoopThread(GuardConfig c) : loop(std::move(c)) { thread.start([this] { loop.run(); }); }
    ~LoopThread()
    {
        // The stop has to come first, since a running loop would replace the child ended on the
        // next line. Without a child the pid is not positive and endProcess does nothing.
        stop();
        endProcess(loop.childPid());
    }
    void stop() { thread.stop(); }
};

void TestGuardLoop::restartsAfterDelay_data()
{
    QTest::addColumn<int>("lifeMs");
    QTest::addColumn<int>("delayMs");
    // Life 0 and delay 150 allow gaps of 150 to 550 ms; the next row, 200 and 100, allows 300 to
    // 700.
    QTest::addRow("short-lived child") << 0 << 150;
    QTest::addRow("child lives a while") << 200 << 100;
}

void TestGuardLoop::restartsAfterDelay()
{
    QFETCH(int, lifeMs);
    QFETCH(int, delayMs);
    LoopThread t(childConfig(lifeMs, delayMs));
    QTRY_VERIFY_WITH_TIMEOUT(readChildStarts(m_log).size() >= 4, 10000);
    t.stop();
    const QList<ChildStart> starts = readChildStarts(m_log);
    for (qsizetype i = 1; i < starts.size(); ++i) {
        const qint64 gap = starts[i].ms - starts[i - 1].ms;
        // The child's life plus the delay, plus the 50 ms check and process start-up.
        QVERIFY2(gap >= lifeMs + delayMs, qPrintable(QString::number(gap)));
        QVERIFY2(gap <= lifeMs + delayMs + 400, qPrintable(QString::number(gap)));
        // A new pid shows a new process, not a second line from the same one.
        QVERIFY(starts[i].pid != starts[i - 1].pid);
    }
}

void TestGuardLoop::missingProgramKeepsTrying()
{
    GuardConfig c = childConfig(0, 100);
    c.program = m_dir->filePath(QStringLiteral("no-such-program"));
    QStringList logged;
    std::mutex m;
    // The callback may run on the loop's thread while the test reads the list, hence the lock on
    // both sides. List and mutex are declared earlier so that they outlive the loop.
    GuardLoop loop(c, [&](const QString &text) {
        std::lock_guard lock(m);
        logged.append(text);
    });
    StopGuard thread([&] { loop.requestStop(); });
    thread.start([&] { loop.run(); });
    QTRY_VERIFY_WITH_TIMEOUT(loop.startAttempts() >= 3, 5000);
    QCOMPARE(loop.childPid(), pid_t(-1));

    // Once the program is there, the next attempt starts it.
    QVERIFY(QFile::copy(kChild, c.program));
    QTRY_VERIFY_WITH_TIMEOUT(!readChildStarts(m_log).isEmpty(), 5000);
    thread.stop();
    std::lock_guard lock(m);
    // Three attempts had been made before the program was copied in, so the first message belongs
    // to a failed one.
    QVERIFY2(logged.first().startsWith(QStringLiteral("cannot start ")), qPrintable(logged.first()));
    QVERIFY(logged.first().contains(QStringLiteral("No such file")));
    endProcess(loop.childPid());
}

void TestGuardLoop::stopLeavesChildRunning()
{
    LoopThread t(childConfig(60000, 100));
    QTRY_VERIFY_WITH_TIMEOUT(readChildStarts(m_log).size() == 1, 5000);
    const pid_t child = t.loop.childPid();
    QVERIFY(child > 0);
    QCOMPARE(readChildStarts(m_log).first().pid, child);
    QElapsedTimer timer;
    timer.start();
    t.stop();
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(processAlive(child));
    int status = 0;
    // Signal 0 also reaches a zombie, so processAlive alone proves too little. An ended child
    // would give its pid here, a running one gives 0.
    QCOMPARE(waitpid(child, &status, WNOHANG), pid_t(0));   // still running, not a zombie
}

void TestGuardLoop::childInOwnSession()
{
    LoopThread t(childConfig(60000, 100));
    // A log line means the child's own code is running, so the session set up for it is already in
    // place.
    QTRY_VERIFY_WITH_TIMEOUT(t.loop.childPid() > 0 && !readChildStarts(m_log).isEmpty(), 5000);
    const pid_t child = t.loop.childPid();
    // A process whose session id equals its pid leads that session; getsid(0) is the test's own.
    QCOMPARE(getsid(child), child);
    QVERIFY(getsid(child) != getsid(0));
}

void TestGuardLoop::stopWithoutProgram()
{
    GuardConfig c;
    LoopThread t(c);
    // Gives the thread time to enter run, so that the stop meets a loop that is already waiting.
    QTest::qWait(50);
    QElapsedTimer timer;
    timer.start();
    t.stop();
    QVERIFY(timer.elapsed() < 1000);
    QCOMPARE(t.loop.startAttempts(), 0);
}

void TestGuardLoop::restartDelaySetting_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("delay");
    QTest::addRow("unset") << QByteArray() << kGuardRestartDelayMs;
    QTest::addRow("test delay") << QByteArray("150") << 150;
    QTest::addRow("zero") << QByteArray("0") << 0;
    QTest::addRow("negative") << QByteArray("-5") << kGuardRestartDelayMs;
    QTest::addRow("not a number") << QByteArray("soon") << kGuardRestartDelayMs;
}

void TestGuardLoop::restartDelaySetting()
{
    QFETCH(QByteArray, value);
    QFETCH(int, delay);
    // Only a null array stands for an unset variable. Zero is a valid delay, while negative
    // numbers and text fall back to the default.
    if (value.isNull())
        qunsetenv(kGuardRestartDelayEnv);
    else
        qputenv(kGuardRestartDelayEnv, value);
    QCOMPARE(guardRestartDelayMs(), delay);
    qunsetenv(kGuardRestartDelayEnv);
}

QTEST_GUILESS_MAIN(TestGuardLoop)
#include "tst_guardloop.moc"
