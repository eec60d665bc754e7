#include <QDeadlineTimer>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "core/db/connectiondefs.h"
#include "core/db/consoleschema.h"
#include "rservice/rsdb.h"
#include "rsdevice.h"
#include "tests/fixtures/heldport.h"
#include "tests/fixtures/tarnexfolder.h"
#include "tests/fixtures/stopguard.h"
#include "tests/fixtures/testdb.h"

namespace {

constexpr int kModule = 2101;

bool run(QSqlDatabase db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning() << sql << q.lastError().text();
        return false;
    }
    return true;
}

} // namespace

// The console program with a remote-service module in its database: its server starts by
// itself, and a controller that logs in is online in the module's device list.
class TestRserviceConsole final : public QObject
{
    Q_OBJECT

private slots:
    void tarnexServesAController();
};

void TestRserviceConsole::tarnexServesAController()
{
    const testdb::MariaDbInfo maria = testdb::readMariaDbInfo();
    QVERIFY2(maria.error.isEmpty(), qPrintable(maria.error));
    QSqlDatabase rs = ConnectionDefs::open(maria.def(QStringLiteral("rs-console")), QStringLiteral("rs-console"));
    rsdbEnsureSchema(rs);
    for (const char *t : {"RSERVICECFG", "devlist", "usertab"})
        QVERIFY(run(rs, QStringLiteral("delete from %1 where parent = ?").arg(QLatin1String(t)), {kModule}));
    QVERIFY(run(rs, QStringLiteral("insert into usertab (username, userpwd, SERVICENAME, parent) values ('dev', 'secret', 'svc', ?)"),
                {kModule}));

    QTemporaryDir prog(QStringLiteral(BRIMLO_TEST_TMP "/rservice-tarnex-XXXXXX"));
    QVERIFY(prog.isValid());
    const QString program = tarnexfolder::make(prog.path());
    QVERIFY(!program.isEmpty());
    // The module's port is fixed in its row: held, so that no other program takes it first.
    const HeldPort held;
    QVERIFY(held.held());
    const quint16 port = held.port();
    const QString path = prog.filePath(QStringLiteral("brimlo.fdb"));
    createConsoleDatabase(path);
    {
        QSqlDatabase db = ConnectionDefs::open(testdb::fbDef(QStringLiteral("seed"), path), QStringLiteral("seed"));
        const QString params = QStringList{QStringLiteral("varnolMemo=远程"), QStringLiteral("maindb=1"),
                                           QStringLiteral("mysqlserver=") + maria.host,
                                           QStringLiteral("mysqlport=%1").arg(maria.port),
                                           QStringLiteral("mysqluser=") + maria.user,
                                           QStringLiteral("mysqlpwd=") + maria.password,
                                           QStringLiteral("mysqldatabase=") + maria.database,
                                           QStringLiteral("autostart=1"), QStringLiteral("Server_ListIP=127.0.0.1"),
                                           QStringLiteral("Server_ListPort=%1").arg(port),
                                           QStringLiteral("Server_ConsListPort=0"), QStringLiteral("Server_RStelnetListPort=0")}
                                   .join(QStringLiteral("\r\n"));
        QVERIFY(run(db, QStringLiteral("insert into UNITTREE (MAINID, NODENAME, NODEBIGCAT, PARENTID, SORTID, FULLTEXTSEARCH) "
                                       "values (1001, 'RS', '设备管理', 0, 1, '设备管理|RS')")));
        QVERIFY(run(db, QStringLiteral("insert into MODULE (MAINID, MODNAME, MODULE_HANDLE, MODULE_PARAMS, PARENTID, "
                                       "FULLTEXTSEARCH) values (?, 'rs', 'MT_RSERVICE', ?, 1001, '设备管理|RS')"),
                    {kModule, params}));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));

    QProcess tarnex;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tarnex.setProcessEnvironment(env);
    tarnex.setProcessChannelMode(QProcess::ForwardedChannels);
    StopGuard running([&] { endProgram(tarnex); });
    tarnex.start(program, {});
    QVERIFY(tarnex.waitForStarted(10000));
    RsDevicePeer::Identity id;
    id.devuid = "DEV0000000002101";
    // The server listens once the program has started its modules.
    std::unique_ptr<RsDevicePeer> dev;
    QDeadlineTimer deadline(30000);
    for (dev = std::make_unique<RsDevicePeer>(id); !dev->connectTo(port); dev = std::make_unique<RsDevicePeer>(id)) {
        QVERIFY(!deadline.hasExpired());
        QTest::qWait(50);
    }
    QVERIFY(dev->awaitLogin());
    // The window's list reads these rows.
    QTRY_COMPARE_WITH_TIMEOUT(testdb::scalarOf(rs, QStringLiteral("select ONLINE from devlist where DEVUID = ? and parent = ?"),
                                               {QString::fromLatin1(id.devuid), kModule})
                                  .toString(),
                              QString::fromUtf8(kRsOnline), 15000);
    dev.reset();

    // Ended from outside, it stops its modules: the port is free.
    tarnex.terminate();
    QVERIFY(tarnex.waitForFinished(30000));
    QCOMPARE(tarnex.exitStatus(), QProcess::NormalExit);
    RsDevicePeer after(id);
    QVERIFY(!after.connectTo(port));
    rs.close();
}

QTEST_MAIN(TestRserviceConsole)
#include "tst_rservice_console.moc"
