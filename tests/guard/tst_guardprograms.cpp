/*
 * Runs the built guard programs as separate processes and judges them by exit status, standard
 * error and the log their children write. The environment carries the log path, the child's life
 * and the restart delay from the test through the guard to the child. The test process first makes
 * itself a subreaper, so children orphaned by a guard's exit are handed to it and can be waited
 * for. Each test starts a guard, waits for log lines or messages, stops it and only then checks
 * the collected results.
 */
#include <sys/prctl.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "guard/guardloop.h"
#include "guardtestutil.h"

// ombrith and skellan as the service manager runs them: started, signalled, watched from outside.
class TestGuardPrograms final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void skellanRestartsItsProgram();
    void ombrithStartsTarnexFromItsFolder();
    void realDelayIsAboutTwoSeconds();
    void signalStopsGuardNotProgram_data();
    void signalStopsGuardNotProgram();
    void missingProgramDoesNotStopGuard();
    void skellanWithoutArgumentWaits();

private:
    // A negative delayMs leaves the delay variable unset, so the guard uses its built-in delay.
    void startGuard(const QString &program, const QStringList &args, int delayMs, int childLifeMs = 0);
    void stopGuard(int signal = SIGTERM);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_log;
    std::unique_ptr<QProcess> m_guard;
    // Collects standard error from both the ready signal and stopGuard, so it is complete only
    // after the guard has been stopped.
    QByteArray m_stderr;
};

static const QString kChild = QStringLiteral(BRIMLO_TEST_CHILD);
static const QString kBin = QStringLiteral(BRIMLO_BIN_DIR);

void TestGuardPrograms::initTestCase()
{
    // Programs the guards leave behind become ours, so the test can reap what it ends.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

void TestGuardPrograms::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_log = m_dir->filePath(QStringLiteral("starts.log"));
    m_stderr.clear();
}

void TestGuardPrograms::cleanup()
{
    // Still running here means the test ended early. The guard must go before its children, or it
    // would start new ones while they are being ended.
    if (m_guard && m_guard->state() != QProcess::NotRunning) {
        m_guard->kill();
        m_guard->waitForFinished(5000);
    }
    m_guard.reset();
    // The log names each child that got as far as writing its line, including those long gone,
    // hence the check for life before killing.
    for (const ChildStart &s : readChildStarts(m_log)) {
        if (processAlive(s.pid))
            endProcess(s.pid);
    }
    // Reap whatever ended on its own after being left to us.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

void TestGuardPrograms::startGuard(const QString &program, const QStringList &args, int delayMs, int childLifeMs)
{
    m_guard = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GUARD_CHILD_LOG"), m_log);
    // The life goes through the environment because the test does not build the child's command
    // line; the child reads this variable when it has no argument.
    env.insert(QStringLiteral("GUARD_CHILD_LIFE_MS"), QString::number(childLifeMs));
    if (delayMs >= 0)
        env.insert(QString::fromLatin1(kGuardRestartDelayEnv), QString::number(delayMs));
    else
        env.remove(QString::fromLatin1(kGuardRestartDelayEnv));
    m_guard->setProcessEnvironment(env);
    // Connected before the start so that early output is caught. It is delivered while the event
    // loop turns, as it does inside the QTRY macros.
    connect(m_guard.get(), &QProcess::readyReadStandardError, this,
            [this] { m_stderr += m_guard->readAllStandardError(); });
    m_guard->start(program, args);
    QVERIFY2(m_guard->waitForStarted(5000), qPrintable(m_guard->errorString()));
}

void TestGuardPrograms::stopGuard(int signal)
{
    QElapsedTimer timer;
    timer.start();
    // The pid must be read while the guard runs: processId gives 0 after the end, and kill on 0
    // would signal the test's own process group.
    QCOMPARE(::kill(pid_t(m_guard->processId()), signal), 0);
    QVERIFY(m_guard->waitForFinished(5000));
    // A stop must not wait out a restart delay or the program's life.
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    // A guard killed by the signal would count as CrashExit; NormalExit with code 0 shows that it
    // handled the signal and left by itself.
    QCOMPARE(m_guard->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_guard->exitCode(), 0);
    m_stderr += m_guard->readAllStandardError();
}

static void checkGaps(const QList<ChildStart> &starts, qint64 low, qint64 high)
{
    // Three starts give two gaps. With fewer than two starts nothing is compared, so callers first
    // wait for enough of them.
    for (qsizetype i = 1; i < starts.size(); ++i) {
        const qint64 gap = starts[i].ms - starts[i - 1].ms;
        QVERIFY2(gap >= low && gap <= high, qPrintable(QStringLiteral("gap %1 ms").arg(gap)));
    }
}

void TestGuardPrograms::skellanRestartsItsProgram()
{
    // The argument names the program relative to skellan's folder.
    const QString relative = QDir(kBin).relativeFilePath(kChild);
    startGuard(kBin + QStringLiteral("/skellan"), {relative}, 150);
    QTRY_VERIFY_WITH_TIMEOUT(readChildStarts(m_log).size() >= 3, 10000);
    stopGuard();
    const QList<ChildStart> starts = readChildStarts(m_log);
    // The child lives 0 ms, so the gap is the delay of 150 ms plus up to 400 ms for checking and
    // process start-up.
    checkGaps(starts, 150, 150 + 400);
    // The child must run in its program's folder, not in the one the guard was started from.
    QCOMPARE(starts.first().folder, QFileInfo(kChild).absolutePath());
    QVERIFY2(m_stderr.contains("started"), m_stderr.constData());
}

void TestGuardPrograms::ombrithStartsTarnexFromItsFolder()
{
    const QString folder = m_dir->filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(kBin + QStringLiteral("/ombrith"), folder + QStringLiteral("/ombrith")));
    // ombrith gets no argument and has to find tarnex beside itself, so the logging child is
    // copied there under that name.
    QVERIFY(QFile::copy(kChild, folder + QStringLiteral("/tarnex")));
    startGuard(folder + QStringLiteral("/ombrith"), {}, 150);
    QTRY_VERIFY_WITH_TIMEOUT(readChildStarts(m_log).size() >= 2, 10000);
    stopGuard();
    const QList<ChildStart> starts = readChildStarts(m_log);
    checkGaps(starts, 150, 150 + 400);
    // getcwd in the child reports a path with links resolved, so the expected folder is made
    // canonical as well.
    QCOMPARE(starts.first().folder, QFileInfo(folder).canonicalFilePath());
}

void TestGuardPrograms::realDelayIsAboutTwoSeconds()
{
    startGuard(kBin + QStringLiteral("/skellan"), {QDir(kBin).relativeFilePath(kChild)}, -1);
    QTRY_VERIFY_WITH_TIMEOUT(readChildStarts(m_log).size() >= 2, 15000);
    stopGuard();
    // The first two starts give the single gap wanted; a third may or may not have been logged by
    // the time of the stop.
    checkGaps(readChildStarts(m_log).mid(0, 2), kGuardRestartDelayMs, kGuardRestartDelayMs + 1500);
}

void TestGuardPrograms::signalStopsGuardNotProgram_data()
{
    QTest::addColumn<int>("signal");
    QTest::addRow("SIGTERM") << int(SIGTERM);
    QTest::addRow("SIGINT") << int(SIGINT);
}

void TestGuardPrograms::signalStopsGuardNotProgram()
{
    QFETCH(int, signal);
    // A life of 60 s outlasts the test, so a second log line could not come from a normal restart.
    startGuard(kBin + QStringLiteral("/skellan"), {QDir(kBin).relativeFilePath(kChild)}, 100, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(readChildStarts(m_log).size() == 1, 10000);
    const pid_t child = readChildStarts(m_log).first().pid;
    stopGuard(signal);
    QVERIFY(processAlive(child));
    QCOMPARE(waitpid(child, nullptr, WNOHANG), pid_t(0));   // left to us, still running
    QCOMPARE(readChildStarts(m_log).size(), 1);
    endProcess(child);
}

void TestGuardPrograms::missingProgramDoesNotStopGuard()
{
    startGuard(kBin + QStringLiteral("/skellan"), {QStringLiteral("no-such-console")}, 100);
    // Three messages mean the guard went on trying after the first failure, with 100 ms between
    // attempts.
    QTRY_VERIFY_WITH_TIMEOUT(m_stderr.count("cannot start") >= 3, 5000);
    QCOMPARE(m_guard->state(), QProcess::Running);
    stopGuard();
    QVERIFY(m_stderr.contains("no-such-console"));
}

void TestGuardPrograms::skellanWithoutArgumentWaits()
{
    startGuard(kBin + QStringLiteral("/skellan"), {}, 100);
    QTRY_VERIFY_WITH_TIMEOUT(m_stderr.contains("no program to start"), 5000);
    QCOMPARE(m_guard->state(), QProcess::Running);
    stopGuard();
    // No child ever ran, so the log file does not exist, which readChildStarts reports as an empty
    // list.
    QVERIFY(readChildStarts(m_log).isEmpty());
}

QTEST_GUILESS_MAIN(TestGuardPrograms)
#include "tst_guardprograms.moc"
