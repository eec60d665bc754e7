#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "core/app/globals.h"
#include "core/db/cashDbservice.h"
#include "core/db/consoleschema.h"
#include "core/gui/brimlow.h"
#include "core/gui/cashDbListView_ModuleByunit.h"
#include "core/gui/cashDbTreeView.h"
#include "core/gui/consolestartup.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "core/modules/Moduledistc.h"
#include "core/modules/basemodulebindc.h"
#include "devcomm/tcpclient.h"
#include "fixtures/testdb.h"
#include "gwdevice.h"
#include "sqlgw/gwtestenv.h"
#include "sqlgw/gui/mantdtdbw.h"
#include "sqlgw/gui/trtdbkind.h"
#include "sqlgw/module_trtdbc.h"
#include "sqlgw/sqlgwserver.h"
#include "tests/fixtures/heldport.h"
#include "tests/fixtures/stopguard.h"
#include "tests/fixtures/tarnexfolder.h"

namespace {

const QString kUid = QStringLiteral("00112233aabbccdd");
constexpr int kModule = 2001;

} // namespace

// The console as tarnex starts it (offscreen) with a gateway module row in its database: the
// module listens, a simulated device is recorded as unknown, registered through the device
// window, and its insert reaches MariaDB while the module's state shows in the module list.
class TestTrtdbConsole : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void deviceRegisteredThroughTheWindowWritesToMariaDb();
    void tarnexServesARegisteredDevice();

private:
    bool seedConsole(const QString &path, quint16 port, bool withDevice) const;

    QTemporaryDir m_dir{QStringLiteral(BRIMLO_TEST_TMP "/trtdb-console-XXXXXX")};
    testdb::MariaDbInfo m_maria;
    ScriptedPrompter m_prompter;
    QSqlDatabase m_target;
};

void TestTrtdbConsole::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources")));
    setPrompter(&m_prompter);
    m_maria = testdb::readMariaDbInfo();
    QVERIFY2(m_maria.error.isEmpty(), qPrintable(m_maria.error));
    m_target = ConnectionDefs::open(m_maria.def(QStringLiteral("trtdb-target")), QStringLiteral("trtdb-target"));
    QVERIFY(gwtest::run(m_target, QStringLiteral("drop table if exists gw17_data")));
    QVERIFY(gwtest::run(m_target, QStringLiteral("create table gw17_data (id int auto_increment primary key, note varchar(32), "
                                          "temp double)")));

    // The console database as an earlier run left it: one node and one gateway module.
    QVERIFY(seedConsole(m_dir.filePath(QStringLiteral("brimlo.fdb")), 0, false));
    registerTrtdbKind();
}

bool TestTrtdbConsole::seedConsole(const QString &path, quint16 port, bool withDevice) const
{
    createConsoleDatabase(path);
    bool ok = false;
    {
        QSqlDatabase db = ConnectionDefs::open(testdb::fbDef(QStringLiteral("seed"), path), QStringLiteral("seed"));
        const QString params = QStringList{QStringLiteral("ServerListIP=127.0.0.1"), QStringLiteral("ServerListPort=%1").arg(port),
                                           QStringLiteral("Mastertmo=0"), QStringLiteral("Slavetmo=20"),
                                           QStringLiteral("ModMemo=一号"), QStringLiteral("encrymode=0"),
                                           QStringLiteral("SqlType=MySQL"), QStringLiteral("SqlServerIP=") + m_maria.host,
                                           QStringLiteral("SqlServerPort=%1").arg(m_maria.port),
                                           QStringLiteral("sqluser=") + m_maria.user,
                                           QStringLiteral("sqlpwd=") + m_maria.password,
                                           QStringLiteral("dbname=") + m_maria.database}
                                   .join(QStringLiteral("\r\n"));
        ok = gwtest::run(db, QStringLiteral("insert into UNITTREE (MAINID, NODENAME, NODEBIGCAT, PARENTID, SORTID, FULLTEXTSEARCH) "
                                     "values (1001, 'GW', '设备管理', 0, 1, '设备管理|GW')"))
             && gwtest::run(db, QStringLiteral("insert into MODULE (MAINID, MODNAME, MODULE_HANDLE, MODULE_PARAMS, PARENTID, "
                                        "FULLTEXTSEARCH) values (?, 'gw', 'MT_TRTDB', ?, 1001, '设备管理|GW')"),
                     {kModule, params})
             && (!withDevice
                 || gwtest::run(db, QStringLiteral("insert into TDTDB_UID (PARENTID, UID, DBTABLE, ATSRVPORT, CONNCNT) "
                                            "values (?, ?, 'gw17_data', ?, 0)"),
                         {kModule, kUid, int(port)}));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    return ok;
}

void TestTrtdbConsole::cleanupTestCase()
{
    setTrtdbDialogRunner({});
    setModuleObjCreator(mt_trtdb, {});
    m_target.close();
    m_target = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("trtdb-target"));
    setPrompter(nullptr);
}

void TestTrtdbConsole::deviceRegisteredThroughTheWindowWritesToMariaDb()
{
    ConsoleStartupOptions o;
    o.globals.programDir = m_dir.path();
    o.trayAvailable = [] { return false; };
    o.starter = [](const QString &, const QStringList &, const QString &) { return true; };
    o.mayFlushNeighbours = [] { return false; };
    TConsoleStartup startup;
    QVERIFY(startup.start(o));
    QVERIFY2(m_prompter.texts().isEmpty(), qPrintable(m_prompter.texts().join(u'|')));
    Tbrimlow *window = startup.mainWindow();
    QVERIFY(window);

    TBaseModulesBindClass *binding = nullptr;
    QVERIFY(GModuleDist()->FindModule(binding, kModule));
    auto *module = dynamic_cast<TModule_trtdb *>(binding->ModuleObj.get());
    QVERIFY(module);
    QVERIFY(module->server());
    const quint16 port = module->server()->listenPort();
    QVERIFY(port != 0);

    // The module's row under its node shows its state.
    auto *tree = window->findChild<TCashDbTreeView *>();
    auto *list = window->findChild<TCashDbListView_ModulebyUnit *>();
    QVERIFY(tree && list);
    QTreeWidgetItem *root = tree->topLevelItem(0);
    QVERIFY(root && root->childCount() == 1);
    tree->setCurrentItem(root->child(0));
    QTRY_COMPARE(list->topLevelItemCount(), 1);
    // Its settings say port 0: the row shows the port the system chose.
    QTRY_COMPARE(list->topLevelItem(0)->text(1), QStringLiteral("监听端口:%1").arg(port));
    QTRY_COMPARE(window->lastModuleState(kModule).rtmsg, QStringLiteral("监听端口:%1").arg(port));
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("一号  SQL数据库网关"));

    // Unknown yet: recorded, not answered.
    const QSqlDatabase console = GCashDbserivce()->SqlConnection();
    GwDevice dev;
    QVERIFY(dev.connect(port));
    QVERIFY(dev.sendText(kUid, QStringLiteral("&&sqlcmd=insert;devid=d1;temp=20.5")));
    QTRY_COMPARE(gwtest::scalar(console, QStringLiteral("select count(*) from TDTDB_UNREGUID where PARENTID = 2001")).toInt(), 1);
    QVERIFY(!dev.reply(300));
    QCOMPARE(gwtest::scalar(m_target, QStringLiteral("select count(*) from gw17_data")).toInt(), 0);

    // Registered through the device window of the module's extended function.
    bool shown = false;
    setTrtdbDialogRunner([&](QDialog &d) {
        auto *w = qobject_cast<Tmantdtdbw *>(&d);
        if (!w)
            return int(QDialog::Rejected);
        shown = true;
        [&] {
            QCOMPARE(w->unregistered->rowCount(), 1);
            QCOMPARE(w->unregistered->item(0, 0)->text(), kUid);
            w->unregistered->selectRow(0);
            w->tableName->setText(QStringLiteral("gw17_data"));
            w->approveButton->click();
            QCOMPARE(w->registered->rowCount(), 1);
        }();
        return int(QDialog::Accepted);
    });
    TModuleHandleInfo row = binding->GModuleHandleInfo;
    QVERIFY(GModuleDist()->ExecModeExtfunc(row, window));
    QVERIFY(shown);
    QVERIFY2(m_prompter.texts().isEmpty(), qPrintable(m_prompter.texts().join(u'|')));

    // The same connection's next insert is written and acknowledged.
    QVERIFY(dev.sendText(kUid, QStringLiteral("&&sqlcmd=insert;devid=d1;temp=21.5;note=hello")));
    const std::optional<QString> reply = dev.reply();
    QVERIFY(reply);
    QCOMPARE(*reply, QStringLiteral("sqlgw;%1;ok;").arg(kUid));
    QCOMPARE(gwtest::scalar(m_target, QStringLiteral("select count(*) from gw17_data where note = 'hello' and temp = 21.5")).toInt(), 1);
    dev.close();

    // Stopped with the console: the port is free.
    startup.finish();
    TcpClient probe;
    QVERIFY(!probe.connect(QStringLiteral("127.0.0.1"), port, 2000).ok());
}

// The program itself, offscreen in a program folder of its own: its start-up builds the gateway
// module of the row, which serves a device registered before.
void TestTrtdbConsole::tarnexServesARegisteredDevice()
{
    QTemporaryDir prog(QStringLiteral(BRIMLO_TEST_TMP "/trtdb-tarnex-XXXXXX"));
    QVERIFY(prog.isValid());
    const QString program = tarnexfolder::make(prog.path());
    QVERIFY(!program.isEmpty());
    // The module's port is fixed in its row: held, so that no other program takes it first.
    const HeldPort held;
    QVERIFY(held.held());
    const quint16 port = held.port();
    QVERIFY(seedConsole(prog.filePath(QStringLiteral("brimlo.fdb")), port, true));
    QVERIFY(gwtest::run(m_target, QStringLiteral("delete from gw17_data")));

    QProcess tarnex;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tarnex.setProcessEnvironment(env);
    tarnex.setProcessChannelMode(QProcess::ForwardedChannels);
    StopGuard running([&] { endProgram(tarnex); });
    tarnex.start(program, {});
    QVERIFY(tarnex.waitForStarted(10000));
    GwDevice dev;
    QTRY_VERIFY_WITH_TIMEOUT(dev.connect(port), 30000);
    QVERIFY(dev.sendText(kUid, QStringLiteral("&&sqlcmd=insert;devid=d2;temp=22.5;note=tarnex")));
    const std::optional<QString> reply = dev.reply();
    QVERIFY(reply);
    QCOMPARE(*reply, QStringLiteral("sqlgw;%1;ok;").arg(kUid));
    QCOMPARE(gwtest::scalar(m_target, QStringLiteral("select count(*) from gw17_data where note = 'tarnex' and temp = 22.5")).toInt(), 1);
    dev.close();

    // Ended from outside, it stops its modules: the port is free.
    tarnex.terminate();
    QVERIFY(tarnex.waitForFinished(30000));
    QCOMPARE(tarnex.exitStatus(), QProcess::NormalExit);
    TcpClient after;
    QVERIFY(!after.connect(QStringLiteral("127.0.0.1"), port, 2000).ok());
}

QTEST_MAIN(TestTrtdbConsole)
#include "tst_trtdb_console.moc"
