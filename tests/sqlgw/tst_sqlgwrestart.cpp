// The gateway while its MariaDB server restarts: a private server of our own (not the shared
// fixture), stopped and started again on the same port and data while devices keep sending.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTest>

#include "gwdevice.h"
#include "gwtestenv.h"
#include "tests/fixtures/stopguard.h"

using namespace gwtest;

namespace {

const QString kScripts = QStringLiteral(BRIMLO_SOURCE_DIR "/tests/fixtures");

bool runScript(const QString &script, const QString &dir)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BRIMLO_MARIADB_DIR"), dir);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), {kScripts + u'/' + script});
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

} // namespace

class TestSqlGWRestart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void restartWhileDevicesSend();

private:
    void stopServer();
    void startServer();

    QString m_dir;
    QStringList m_serverArgs;
    QString m_socket;
    testdb::MariaDbInfo m_maria;
};

void TestSqlGWRestart::initTestCase()
{
    m_dir = testdb::tempDir(QStringLiteral("mariadb-restart"));
    QVERIFY(runScript(QStringLiteral("mariadb-start.sh"), m_dir));
    qputenv("BRIMLO_MARIADB_DIR", m_dir.toLocal8Bit());
    m_maria = testdb::readMariaDbInfo();
    QVERIFY2(m_maria.error.isEmpty(), qPrintable(m_maria.error));
    m_socket = m_maria.socket;
    // The running server's own command line starts it again with the same data and port.
    QFile pidFile(m_dir + QStringLiteral("/mariadbd.pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pidFile.readAll().trimmed())));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    for (const QByteArray &a : cmdline.readAll().split('\0'))
        if (!a.isEmpty())
            m_serverArgs << QString::fromLocal8Bit(a);
    QVERIFY(m_serverArgs.size() > 1);
}

void TestSqlGWRestart::cleanupTestCase()
{
    runScript(QStringLiteral("mariadb-stop.sh"), m_dir);
}

void TestSqlGWRestart::stopServer()
{
    QFile pidFile(m_dir + QStringLiteral("/mariadbd.pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const QString pid = QString::fromLatin1(pidFile.readAll().trimmed());
    QCOMPARE(QProcess::execute(QStringLiteral("kill"), {pid}), 0);
    // Gone before it is started again on the same files and port.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/") + pid), 60000);
}

void TestSqlGWRestart::startServer()
{
    QStringList args = m_serverArgs;
    const QString program = args.takeFirst();
    QVERIFY(QProcess::startDetached(program, args));
    const auto answers = [&] {
        QProcess p;
        p.start(QStringLiteral("mariadb-admin"), {"--no-defaults", "--host=127.0.0.1", "--port=" + QString::number(m_maria.port),
                                                   "-u" + m_maria.user, "-p" + m_maria.password, "ping"});
        return p.waitForFinished(10000) && p.exitCode() == 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(answers(), 60000);
}

void TestSqlGWRestart::restartWhileDevicesSend()
{
    testdb::ConsoleDb console(QStringLiteral("sqlgw-restart"));
    ConnectionDefs defs;
    {
        QSqlDatabase db = mariadb(m_maria);
        QVERIFY(run(db, "create table gw_seq (id int auto_increment primary key, note varchar(40) not null)"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("gwtest-direct"));
    Gateway gw(defs, console.def(QStringLiteral("fb1")), record(m_maria, 21, false));
    constexpr int kDevices = 4;
    for (int d = 0; d < kDevices; ++d) {
        QSqlQuery q(console.db());
        q.prepare("insert into TDTDB_UID (PARENTID, UID, DBTABLE, ATSRVPORT) values (21, ?, 'gw_seq', ?)");
        q.addBindValue(QStringLiteral("%1").arg(d, 16, 10, QLatin1Char('0')));
        q.addBindValue(int(gw.port));
        QVERIFY(q.exec());
    }

    // The devices send until they are told to stop, so the gap always falls while they send,
    // however fast the machine is; the guard stops and joins them on every way out.
    std::atomic_int failures{0};
    std::atomic_bool gap{false}, stop{false};
    std::vector<std::atomic_int> ackedOf(kDevices);
    std::vector<QSet<QString>> ackedNotes(kDevices);
    const auto acked = [&] {
        int n = 0;
        for (const auto &a : ackedOf)
            n += a;
        return n;
    };
    const auto eachAcked = [&](int atLeast) {
        return std::all_of(ackedOf.begin(), ackedOf.end(), [&](const auto &a) { return a >= atLeast; });
    };
    StopGuard devices([&] { stop = true; });
    for (int d = 0; d < kDevices; ++d)
        devices.start([&, d] {
            const QString uid = QStringLiteral("%1").arg(d, 16, 10, QLatin1Char('0'));
            std::unique_ptr<GwDevice> dev;
            for (int i = 0; !stop;) {
                if (!dev) {
                    dev = std::make_unique<GwDevice>();
                    if (!dev->connect(gw.port)) {
                        dev.reset();
                        continue;
                    }
                }
                // The same frame again after a failure: the device only moves on when acknowledged.
                const QString note = QStringLiteral("d%1-%2").arg(d).arg(i);
                const auto r = dev->send(false, uid, "&&sqlcmd=insert;note=" + note) ? dev->reply() : std::nullopt;
                if (r && *r == QStringLiteral("sqlgw;%1;ok;").arg(uid)) {
                    ackedNotes[size_t(d)].insert(note);
                    ++ackedOf[size_t(d)];
                    ++i;
                    continue;
                }
                if (gap)
                    ++failures;
                dev.reset(); // an error ends the session; the device connects again
                if (!gap)
                    std::this_thread::yield();
            }
        });

    QTRY_VERIFY_WITH_TIMEOUT(eachAcked(5), 60000);
    gap = true;
    stopServer();
    QVERIFY(!QTest::currentTestFailed());
    QTRY_VERIFY_WITH_TIMEOUT(failures >= kDevices, 60000);
    gap = false;
    startServer();
    QVERIFY(!QTest::currentTestFailed());
    // Every device gets through again once the server is back.
    const int perDevice = *std::max_element(ackedOf.begin(), ackedOf.end());
    QTRY_VERIFY_WITH_TIMEOUT(eachAcked(perDevice + 5), 60000);
    devices.stop();
    const int total = acked();

    // Every acknowledged frame is in the table. A frame whose write reached the server just as
    // it went down may be there twice: its answer was an error, so the device sent it again.
    // A device stopped while it retried a frame may have left that one unacknowledged in the table.
    QSqlDatabase db = mariadb(m_maria);
    const int distinct = scalar(db, "select count(distinct note) from gw_seq").toInt();
    QVERIFY2(distinct >= total && distinct <= total + kDevices, qPrintable(QStringLiteral("%1 of %2").arg(distinct).arg(total)));
    for (const auto &notes : ackedNotes)
        for (const QString &n : notes)
            QVERIFY2(scalar(db, "select count(*) from gw_seq where note = ?", {n}).toInt() >= 1, qPrintable(n));
    QVERIFY(scalar(db, "select count(*) from gw_seq").toInt() <= distinct + kDevices);
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("gwtest-direct"));
}

QTEST_GUILESS_MAIN(TestSqlGWRestart)
#include "tst_sqlgwrestart.moc"
