#include <atomic>
#include <condition_variable>
#include <mutex>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include "core/db/connectiondefs.h"
#include "core/db/dberror.h"
#include "core/helpers/ansicodec.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "core/types/typedefvclc.h"
#include "devcomm/serverreaper.h"
#include "lua/gui/luaidew.h"
#include "lua/luadatapoll.h"
#include "lua/luaidedebugger.h"
#include "rservice/gui/rsenv.h"
#include "rservice/gui/rsoperatorjobs.h"
#include "rservice/gui/rsrelayw.h"
#include "rservice/gui/rservicew.h"
#include "rservice/rsdbworkers.h"
#include "rservice/rserviceserver.h"
#include "rsdevice.h"
#include "rswindowstart.h"
#include "tests/fixtures/testdb.h"
#include "tests/fixtures/testgate.h"
#include "tests/fixtures/wholevalues.h"
#include "tests/rservice/rsrowhold.h"

namespace {

RsDevicePeer::Identity device(int n, int type = 0)
{
    RsDevicePeer::Identity id;
    id.devuid = QByteArray("DEV") + QByteArray::number(n).rightJustified(13, '0');
    id.type = type;
    return id;
}

// Short passes; closed, a device's next pass waits until the test opens it again.
class FastClock final : public RsPassClock
{
public:
    bool waitNextPass(TcpConnection &c) override
    {
        if (!c.pause(5))
            return false;
        while (m_closed.load()) {
            m_parked = true;
            if (!c.pause(5))
                return false;
        }
        m_parked = false;
        return true;
    }
    void close() { m_closed = true; }
    void open() { m_closed = false; }
    // A pass waits at the closed gate.
    bool parked() const { return m_parked.load(); }

private:
    std::atomic_bool m_closed{false};
    std::atomic_bool m_parked{false};
};

// After its first pass (the report query) a device connection only waits: nothing but the
// operator's commands goes to the device.
class IdleClock final : public RsPassClock
{
public:
    bool waitNextPass(TcpConnection &c) override
    {
        while (c.pause(60000)) {
        }
        return false;
    }
};

} // namespace

// The remote-service window against simulated controllers on 127.0.0.1, its database on
// embedded Firebird.
class TestRservicew final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void startAndStopWithConfirmation();
    void startAndApplyDoNotWaitForTheDatabase_data();
    void startAndApplyDoNotWaitForTheDatabase();
    void lateSettingsKeepWhatWasTyped();
    void closingLeavesABusySessionToTheReaper();
    void portFieldsRefuseWhatIsNoPort_data();
    void portFieldsRefuseWhatIsNoPort();
    void windowShowsWholeValues();
    void deviceListFollowsLogins();
    void deviceListUpdatesInPlace();
    void gridsShowFieldAndValue_data();
    void gridsShowFieldAndValue();
    void deviceCellEdges();
    void operatorActionsDoNotWait_data();
    void operatorActionsDoNotWait();
    void editDevice_data();
    void editDevice();
    void consoleWindow();
    void telnetWindow();
    void remoteProgramming();
    void consoleErrorReachesTheIde_data();
    void consoleErrorReachesTheIde();
    void telnetLines_data();
    void telnetLines();
    void consoleClearsAfterManyLines();

private:
    void startServer();
    // Starts the server, logs dev in and selects its row; false (with a failure) when that did not happen.
    bool selectOnline(RsDevicePeer &dev);
    quint16 port(int i) const;
    int rowOf(const QString &devuid) const;
    // Asks the window for its lists and waits until the rows have reached the grids.
    bool refreshList();
    QVariant scalar(const QString &sql, const QVariantList &values = {});

    ConnectionDef m_def;
    QTemporaryDir m_programDir{QStringLiteral(BRIMLO_TEST_TMP "/rservicew-XXXXXX")};
    ScriptedPrompter m_prompter;
    NameValueList m_settings;
    std::unique_ptr<T远程服务主窗体> m_w;
    std::shared_ptr<FastClock> m_clock;
    std::function<int(QDialog &)> m_answer;
};

void TestRservicew::initTestCase()
{
    QVERIFY(loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources")));
    QVERIFY(m_programDir.isValid());
    initProgramFolders(m_programDir.path());
    setPrompter(&m_prompter);
    m_def = testdb::fbDef(QStringLiteral("rservice1"), testdb::freshFbPath(QStringLiteral("rservicew")));
    ConnectionDefs::global().define(m_def);
    TRserviceEnv env;
    env.runDialog = [this](QDialog &d) { return m_answer ? m_answer(d) : int(QDialog::Rejected); };
    setRserviceEnv(env);
}

void TestRservicew::cleanupTestCase()
{
    setRserviceEnv({});
    ConnectionDefs::global().remove(m_def.name);
    setPrompter(nullptr);
    QFile::remove(m_def.database);
}

void TestRservicew::init()
{
    m_prompter.clear();
    m_settings = NameValueList(QStringList{QStringLiteral("mainid=1"), QStringLiteral("PARENTID=0"),
                                           QStringLiteral("project=泵站"), QStringLiteral("Server_ListIP=127.0.0.1"),
                                           QStringLiteral("Server_ListPort=0"), QStringLiteral("Server_ConsListPort=0"),
                                           QStringLiteral("Server_RStelnetListPort=0"), QStringLiteral("ClientTimeout=5")});
    m_w = std::make_unique<T远程服务主窗体>();
    m_w->initself();
    // Short passes: reports and keep-alives come soon, and a gone device is seen soon.
    m_clock = std::make_shared<FastClock>();
    m_w->server()->setPassClock(m_clock);
    // A clean database for each case, before the window reads its settings group.
    rsdbCreateFileIfMissing(m_def);
    RsDbWorkers db(m_def, 1);
    db.start();
    db.callVoid(QString(), [](QSqlDatabase c) {
        rsdbEnsureSchema(c);
        for (const char *t : {"RSERVICECFG", "devlist", "DEVLOG", "usertab", "maclist"}) {
            QSqlQuery q(c);
            q.exec(QStringLiteral("delete from %1").arg(QLatin1String(t)));
        }
        QSqlQuery q(c);
        q.exec(QStringLiteral("insert into usertab (username, userpwd, SERVICENAME, parent) values ('dev', 'secret', 'svc', 1)"));
    }, 10000);
    db.stop();
    TRsCfgPair pair{nullptr, &m_settings};
    QCOMPARE(m_w->ConfigFrmObject(nullptr, 5011, &pair, 8), -1);
    QCOMPARE(m_w->ConfigFrmObject(nullptr, 5011, &pair, SIZE_OBJPAIR), 0);
}

void TestRservicew::cleanup()
{
    m_w.reset();
    m_answer = nullptr;
    // A closed window's server ends on the reaper's thread: gone before the next case's database.
    QVERIFY(ServerReaper::global().waitIdle(30000));
}

void TestRservicew::startServer()
{
    QVERIFY2(startOnHeldPorts(*m_w, m_prompter), qPrintable(m_prompter.texts().join(u'|')));
}

void TestRservicew::portFieldsRefuseWhatIsNoPort_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    const char *const fields[] = {"device", "console", "telnet"};
    for (int f = 0; f < 3; ++f)
        for (const char *text : {"0", "70000", "65536", "abc", "-1", ""})
            QTest::addRow("%s %s", fields[f], text) << f << QString::fromLatin1(text);
}

void TestRservicew::portFieldsRefuseWhatIsNoPort()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    startServer();
    const T远程服务配置 running = m_w->server()->config();
    QLineEdit *fields[] = {m_w->LE监听端口, m_w->LE控制台信息监听端口, m_w->LE远程telnet监听端口};
    fields[field]->setText(text);
    const char *const keys[] = {"Server_ListPort", "Server_ConsListPort", "Server_RStelnetListPort"};
    const QString savedSql = QStringLiteral("select CFGDATA from RSERVICECFG where CFGNAME = ? and parent = 1");
    const QVariantList key{QString::fromLatin1(keys[field])};
    const QString saved = scalar(savedSql, key).toString();
    QVERIFY(!saved.isEmpty());
    // Applying and restarting are both refused with the range; the running server keeps its ports.
    m_prompter.clear();
    m_prompter.queueConfirm(true);
    m_w->bt保存服务器参数->click();
    m_prompter.queueConfirm(true);
    m_w->Button2->click();
    const QStringList texts = m_prompter.texts();
    QCOMPARE(texts.size(), 2);
    for (const QString &t : texts)
        QVERIFY2(t.contains(u"1 到 65535") && t.contains(text), qPrintable(t));
    QVERIFY(!m_w->M运行消息->toPlainText().contains(QStringLiteral("应用并保存运行参数成功")));
    QVERIFY(m_w->server()->isRunning());
    QCOMPARE(m_w->server()->config().服务器监听端口, running.服务器监听端口);
    QCOMPARE(m_w->server()->config().控制台监听端口, running.控制台监听端口);
    QCOMPARE(scalar(savedSql, key).toString(), saved);
}

bool TestRservicew::selectOnline(RsDevicePeer &dev)
{
    startServer();
    if (QTest::currentTestFailed())
        return false;
    if (!dev.connectTo(port(0)) || !dev.awaitLogin() || !dev.waitFor(1002, 1)) // the session is kept
        return false;
    if (!refreshList())
        return false;
    m_w->设备列表->selectRow(0);
    return m_w->devices().size() == 1;
}

bool TestRservicew::refreshList()
{
    const int before = m_w->listGeneration();
    m_w->Button1->click();
    return QTest::qWaitFor([&] { return m_w->listGeneration() > before && !m_w->listPending(); }, 15000);
}

quint16 TestRservicew::port(int i) const
{
    const T远程服务配置 c = m_w->server()->config();
    return quint16(i == 0 ? c.服务器监听端口 : i == 1 ? c.控制台监听端口 : c.远程telnet监听端口);
}

int TestRservicew::rowOf(const QString &devuid) const
{
    for (int r = 0; r < m_w->devices().size(); ++r)
        if (m_w->devices().at(r).value(QStringLiteral("devuid")).toString() == devuid)
            return r;
    return -1;
}

QVariant TestRservicew::scalar(const QString &sql, const QVariantList &values)
{
    return m_w->server()->database()->call<QVariant>(
        QString(), [=](QSqlDatabase db) { return testdb::scalarOf(db, sql, values); }, 10000);
}

void TestRservicew::startAndStopWithConfirmation()
{
    // Defaults of the settings group fill the window; the project names the device page.
    QCOMPARE(m_w->LE加密密钥->text(), QStringLiteral("A7E2093CF5D81B6E"));
    QCOMPARE(m_w->LE轮询终端信息周期->text(), QStringLiteral("180"));
    QCOMPARE(m_settings.value(QStringLiteral("querycycle")), QStringLiteral("180"));
    QVERIFY(!m_w->cb自动启动服务器->isChecked());

    // A stopped server starts at once, without a question.
    startServer();
    QCOMPARE(m_prompter.shown().size(), size_t(0));
    QCOMPARE(m_w->LE当前状态->text(), QStringLiteral("运行"));
    QVERIFY(m_w->M运行消息->toPlainText().contains(QStringLiteral("服务器启动成功")));
    const quint16 first = port(0);
    QCOMPARE(m_w->LE监听端口->text(), QString::number(first));
    // The saved group holds the server's keys only.
    QCOMPARE(scalar(QStringLiteral("select count(*) from RSERVICECFG where PARENT = 1 and CFGNAME = 'ClientTimeout'")).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("select count(*) from RSERVICECFG where CFGNAME = 'project'")).toInt(), 0);

    // A running one asks; refused, it keeps running on the same port.
    m_prompter.queueConfirm(false);
    m_w->Button2->click();
    QCOMPARE(m_prompter.shown().size(), size_t(1));
    QCOMPARE(m_prompter.shown().front().text, QStringLiteral("重启服务器操作将中断所有客户端连接，确认重启吗?"));
    QCOMPARE(m_prompter.shown().front().caption, QStringLiteral("启动RService服务器"));
    QVERIFY(m_w->server()->isRunning());
    // Applying the parameters asks under its own caption.
    m_prompter.queueConfirm(false);
    m_w->bt保存服务器参数->click();
    QCOMPARE(m_prompter.shown().back().text, QStringLiteral("将应用新的运行参数，确认吗?"));
    QCOMPARE(m_prompter.shown().back().caption, QStringLiteral("应用运行参数"));

    // Stop asks too; refused, nothing happens; confirmed, the listener is gone.
    m_prompter.queueConfirm(false);
    m_w->Button3->click();
    QCOMPARE(m_prompter.shown().back().caption, QStringLiteral("停止服务器"));
    QVERIFY(m_w->server()->isRunning());
    m_prompter.queueConfirm(true);
    m_w->Button3->click();
    QVERIFY(!m_w->server()->isRunning());
    QCOMPARE(m_w->LE当前状态->text(), QStringLiteral("停止"));
    QVERIFY(m_w->M运行消息->toPlainText().contains(QStringLiteral("服务器停止成功")));
    RsDevicePeer dev(device(1));
    QVERIFY(!dev.connectTo(first) || dev.waitClosed());
}

void TestRservicew::startAndApplyDoNotWaitForTheDatabase_data()
{
    QTest::addColumn<bool>("apply");
    QTest::addColumn<QString>("held");
    QTest::addColumn<bool>("stopMeanwhile");
    const QString marks = QStringLiteral("update devlist set FWVER = FWVER where parent = 1");
    const QString settings = QStringLiteral("update RSERVICECFG set CFGDATA = CFGDATA where parent = 1");
    QTest::addRow("start, offline marks held") << false << marks << false;
    QTest::addRow("start, settings held") << false << settings << false;
    QTest::addRow("apply, settings held") << true << settings << false;
    QTest::addRow("start, offline marks held, stopped meanwhile") << false << marks << true;
    QTest::addRow("start, settings held, stopped meanwhile") << false << settings << true;
}

void TestRservicew::startAndApplyDoNotWaitForTheDatabase()
{
    // A second connection holds the rows that the start's offline marks or the saved settings
    // write: "启动服务器" and apply return at once with both buttons busy, the window's event
    // loop keeps turning, and the outcome reaches the window when the rows are let go. A stop
    // meanwhile wins over the start it overtook.
    QFETCH(bool, apply);
    QFETCH(QString, held);
    QFETCH(bool, stopMeanwhile);
    startServer(); // the settings group is stored and the ports are known to be free
    m_w->server()->database()->callVoid(QString(), [](QSqlDatabase db) {
        RsDeviceLogin login;
        login.devuid = QStringLiteral("DEV0000000000001");
        login.sn = QStringLiteral("svc");
        rs_registerdev(db, login, 1);
    }, 10000);
    m_prompter.queueConfirm(true);
    m_w->Button3->click();
    QVERIFY(!m_w->server()->isRunning());
    const quint16 devicePort = m_w->LE监听端口->text().toUShort();
    m_prompter.clear();

    RsRowHold blocker(m_def);
    QVERIFY(blocker.hold(held));
    if (apply)
        m_prompter.queueConfirm(true);
    (apply ? m_w->bt保存服务器参数 : m_w->Button2)->click();
    QVERIFY(m_w->jobs()->isRunning(QString::fromLatin1(kRsActServer)));
    QVERIFY(!m_w->Button2->isEnabled());
    QVERIFY(!m_w->bt保存服务器参数->isEnabled());
    QCOMPARE(m_w->LE当前状态->text(), QString::fromUtf8(kRsServerStopped));
    bool firedWhileHeld = false;
    QTimer timer; // on this stack: it cannot fire after the test has returned
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout,
                     [&] { firedWhileHeld = m_w->jobs()->isRunning(QString::fromLatin1(kRsActServer)); });
    timer.start(10);
    QTRY_VERIFY(firedWhileHeld);
    if (QTest::currentDataTag() == QByteArray("start, offline marks held")) {
        m_w->resize(1000, 600);
        m_w->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
        const QString shot = QStringLiteral(BRIMLO_TEST_TMP "/rservicew-starting.png");
        QVERIFY(m_w->grab().save(shot));
        qInfo("screenshot: %s", qPrintable(shot));
    }
    if (stopMeanwhile) {
        m_prompter.queueConfirm(true);
        m_w->Button3->click();
        QVERIFY(!m_w->server()->isRunning());
    }
    blocker.release();
    QTRY_VERIFY_WITH_TIMEOUT(!m_w->jobs()->isRunning(QString::fromLatin1(kRsActServer)), 15000);
    QVERIFY(m_w->Button2->isEnabled());
    QVERIFY(m_w->bt保存服务器参数->isEnabled());
    const QString messages = m_w->M运行消息->toPlainText();
    if (apply) {
        QCOMPARE(m_prompter.texts(), QStringList{QStringLiteral("应用并保存运行参数成功")});
        QVERIFY(!m_w->server()->isRunning());
        return;
    }
    QVERIFY2(m_prompter.texts().isEmpty(), qPrintable(m_prompter.texts().join(u'|')));
    const qsizetype started = messages.lastIndexOf(QStringLiteral("服务器启动成功"));
    if (stopMeanwhile) {
        // The stop came last: nothing listens, and the start's outcome changed nothing.
        QCOMPARE(m_w->LE当前状态->text(), QString::fromUtf8(kRsServerStopped));
        QVERIFY(!m_w->server()->isRunning());
        QVERIFY(started < messages.lastIndexOf(QStringLiteral("服务器停止成功")));
        RsDevicePeer dev(device(1));
        QVERIFY(!dev.connectTo(devicePort) || dev.waitClosed());
        return;
    }
    QCOMPARE(m_w->LE当前状态->text(), QString::fromUtf8(kRsServerRunning));
    QVERIFY(started > messages.lastIndexOf(QStringLiteral("服务器停止成功")));
    QVERIFY(m_w->server()->isRunning());
    QCOMPARE(scalar(QStringLiteral("select ONLINE from devlist where DEVUID = 'DEV0000000000001'")).toString(),
             QString::fromUtf8(kRsOffline));
}

void TestRservicew::lateSettingsKeepWhatWasTyped()
{
    // The stored group comes in after the operator has typed into a field: what was typed
    // stays, the untouched fields show the stored values, and start waits for the group.
    QVERIFY(serverActionOver(*m_w));
    const NameValueList stored(QStringList{QStringLiteral("Server_ListIP=127.0.0.2"), QStringLiteral("ClientTimeout=77"),
                                           QStringLiteral("sendkeepalive=33")});
    m_w->server()->database()->callVoid(QString(), [stored](QSqlDatabase db) {
        rs_savecfggroup(db, QStringLiteral("NET"), stored, 1);
    }, 10000);
    // The settings' database thread is busy until the test lets it go.
    const auto latch = std::make_shared<TestGate>();
    const auto letGo = qScopeGuard([latch] { latch->release(); });
    m_w->server()->database()->post(QString(), [latch](QSqlDatabase) { latch->wait(); });
    NameValueList list(QStringList{QStringLiteral("mainid=1"), QStringLiteral("Server_ListIP=127.0.0.1"),
                                   QStringLiteral("ClientTimeout=5"), QStringLiteral("sendkeepalive=60")});
    m_w->rs_loadnetcfg(list);
    // Meanwhile the fields show the module's settings, and neither start nor apply can run.
    QCOMPARE(m_w->LE监听IP->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(m_w->LE客户端超时->text(), QStringLiteral("5"));
    QVERIFY(!m_w->Button2->isEnabled());
    QVERIFY(!m_w->bt保存服务器参数->isEnabled());
    m_w->LE客户端超时->setText(QStringLiteral("9"));
    latch->release();
    QVERIFY(serverActionOver(*m_w));
    QCOMPARE(m_w->LE监听IP->text(), QStringLiteral("127.0.0.2"));
    QCOMPARE(m_w->LE发送心跳周期->text(), QStringLiteral("33"));
    QCOMPARE(m_w->LE客户端超时->text(), QStringLiteral("9"));
    // The settings hold what is stored until the operator saves the typed value.
    QCOMPARE(m_w->RS全局配置.value(QStringLiteral("ClientTimeout")), QStringLiteral("77"));
    QCOMPARE(m_settings.value(QStringLiteral("ClientTimeout")), QStringLiteral("77"));
    QVERIFY(m_w->Button2->isEnabled());
}

void TestRservicew::closingLeavesABusySessionToTheReaper()
{
    // A session is inside its registration, which waits for a row another connection holds:
    // the window goes at once, and the session, the database threads and the server end on the
    // reaper's thread once the row is let go.
    m_w->server()->setDatabaseWaitMs(60000);
    startServer();
    const QString devuid = QStringLiteral("DEV0000000000001");
    {
        RsDevicePeer dev(device(1));
        QVERIFY(dev.connectTo(port(0)) && dev.awaitLogin() && dev.waitFor(1002, 1));
    }
    QTRY_COMPARE(scalar(QStringLiteral("select ONLINE from devlist where DEVUID = ?"), {devuid}).toString(),
                 QString::fromUtf8(kRsOffline));
    RsRowHold blocker(m_def);
    QVERIFY(blocker.hold(QStringLiteral("update devlist set FWVER = 'held' where DEVUID = '%1'").arg(devuid)));
    RsDevicePeer dev(device(1));
    QVERIFY(dev.connectTo(port(0)));
    QVERIFY(dev.awaitLogin()); // answered before the registration, which then waits for the row
    m_w.reset();
    QVERIFY(ServerReaper::global().pending() > 0);
    blocker.release();
    QVERIFY(ServerReaper::global().waitIdle(30000));
    QVERIFY(dev.waitClosed());
}

void TestRservicew::windowShowsWholeValues()
{
    startServer();
    RsDevicePeer dev(device(1));
    QVERIFY(dev.connectTo(port(0)) && dev.awaitLogin() && dev.waitFor(1002, 1));
    m_w->resize(1280, 900);
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    // The widest values the fields hold: an IPv4 address, five-digit ports, the state text.
    m_w->LE监听IP->setText(QStringLiteral("255.255.255.255"));
    m_w->LE当前状态->setObjectName(QStringLiteral("LE当前状态"));
    for (QLineEdit *e : {m_w->LE监听IP, m_w->LE监听端口, m_w->LE控制台信息监听端口, m_w->LE远程telnet监听端口})
        e->setObjectName(e->text());
    QCOMPARE(m_w->LE监听端口->text().size(), 5);
    const QList<const QLineEdit *> fields{m_w->LE监听IP, m_w->LE监听端口, m_w->LE控制台信息监听端口,
                                          m_w->LE远程telnet监听端口, m_w->LE当前状态};
    QVERIFY2(wholevalues::cutFields(fields).isEmpty(), qPrintable(wholevalues::cutFields(fields).join(u'|')));
    // Squeezed as far as the layout lets it, the values still show whole.
    m_w->resize(1, 1);
    QTRY_COMPARE(m_w->size(), m_w->minimumSizeHint().expandedTo(m_w->minimumSize()));
    QVERIFY2(wholevalues::cutFields(fields).isEmpty(), qPrintable(wholevalues::cutFields(fields).join(u'|')));
    m_w->resize(1280, 900);
    QTRY_COMPARE(m_w->size(), QSize(1280, 900));
    const QString serverShot = QStringLiteral(BRIMLO_TEST_TMP "/rservicew-server.png");
    QVERIFY(m_w->grab().save(serverShot));

    // The device list: every column at least as wide as its title and its values.
    m_w->全局服务功能->setCurrentWidget(m_w->tab设备列表);
    QVERIFY(refreshList());
    QCOMPARE(m_w->devices().size(), 1);
    QVERIFY2(wholevalues::cutColumns(*m_w->设备列表).isEmpty(), qPrintable(wholevalues::cutColumns(*m_w->设备列表).join(u'|')));
    const QString devicesShot = QStringLiteral(BRIMLO_TEST_TMP "/rservicew-devices.png");
    QVERIFY(m_w->grab().save(devicesShot));
    qInfo("screenshots: %s %s", qPrintable(serverShot), qPrintable(devicesShot));
}

void TestRservicew::deviceListFollowsLogins()
{
    startServer();
    QCOMPARE(m_w->devices().size(), 0);
    // No device: the operator's actions say so.
    m_w->bt打开远程控制台->click();
    QCOMPARE(m_prompter.texts().last(), QStringLiteral("没有可用设备"));

    m_w->LE数据更新时间->setText(QStringLiteral("1"));
    m_w->show();
    auto dev = std::make_unique<RsDevicePeer>(device(1));
    QVERIFY(dev->connectTo(port(0)));
    QVERIFY(dev->awaitLogin());
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("DEV0000000000001")) >= 0, 10000);
    const int row = rowOf(QStringLiteral("DEV0000000000001"));
    QCOMPARE(m_w->devices().at(row).value(QStringLiteral("ONLINE")).toString(), QString::fromUtf8(kRsOnline));
    QCOMPARE(m_w->设备列表->item(row, 0)->background().color(), QColor(0xA6, 0xCA, 0xF0));

    dev.reset(); // the device goes away
    QTRY_COMPARE_WITH_TIMEOUT(m_w->devices().at(rowOf(QStringLiteral("DEV0000000000001"))).value(QStringLiteral("ONLINE")).toString(),
                              QString::fromUtf8(kRsOffline), 10000);
}

void TestRservicew::deviceListUpdatesInPlace()
{
    // New devices come in as rows of their own, the report log fills its grid, and a row that
    // did not change keeps its cells (the same items, so the selection and scroll stay).
    m_w->cb终端数据记录方式->setCurrentIndex(1); // every report also goes into the log
    startServer();
    RsDevicePeer first(device(1));
    QVERIFY(first.connectTo(port(0)));
    QVERIFY(first.awaitLogin());
    QTRY_VERIFY(m_w->server()->reportCount() >= 1);
    QVERIFY(refreshList());
    QCOMPARE(m_w->设备列表->rowCount(), 1);
    QTableWidgetItem *kept = m_w->设备列表->item(0, 0);
    m_w->设备列表->selectRow(0);
    QVERIFY(m_w->DBGrid2->rowCount() >= 1);
    const int logColumn = [&] {
        for (int c = 0; c < m_w->DBGrid2->columnCount(); ++c)
            if (m_w->DBGrid2->horizontalHeaderItem(c)->text().compare(QStringLiteral("DEVUID"), Qt::CaseInsensitive) == 0)
                return c;
        return -1;
    }();
    QVERIFY(logColumn >= 0);
    QCOMPARE(m_w->DBGrid2->item(0, logColumn)->text(), QStringLiteral("DEV0000000000001"));
    QCOMPARE(m_w->deviceLog().size(), m_w->DBGrid2->rowCount());

    RsDevicePeer second(device(2));
    QVERIFY(second.connectTo(port(0)));
    QVERIFY(second.awaitLogin());
    QVERIFY(second.waitFor(1002, 1)); // registered: its first pass has come
    QVERIFY(refreshList());
    QCOMPARE(m_w->设备列表->rowCount(), 2);
    // Newest first: the new device's row above, the first one's row with its own cells.
    QCOMPARE(m_w->devices().at(0).value(QStringLiteral("devuid")).toString(), QStringLiteral("DEV0000000000002"));
    QCOMPARE(m_w->设备列表->item(1, 0), kept);
    QCOMPARE(m_w->设备列表->currentRow(), 1);
    QCOMPARE(m_w->selectedDevice().value(QStringLiteral("devuid")).toString(), QStringLiteral("DEV0000000000001"));

    // The first device goes: its row turns offline, in place, and loses its colour.
    first.close();
    QTRY_COMPARE_WITH_TIMEOUT(m_w->server()->sessionCount(), 1, 10000);
    QTRY_COMPARE(scalar(QStringLiteral("select ONLINE from devlist where DEVUID = ?"), {QStringLiteral("DEV0000000000001")})
                     .toString(),
                 QString::fromUtf8(kRsOffline));
    QVERIFY(refreshList());
    // Its cells are new items (the grid takes a whole new item for a changed cell), at the same
    // place, with the selection still on it.
    QCOMPARE(m_w->设备列表->rowCount(), 2);
    QCOMPARE(m_w->设备列表->currentRow(), 1);
    QCOMPARE(m_w->devices().at(1).value(QStringLiteral("devuid")).toString(), QStringLiteral("DEV0000000000001"));
    QCOMPARE(m_w->devices().at(1).value(QStringLiteral("ONLINE")).toString(), QString::fromUtf8(kRsOffline));
    QVERIFY(!m_w->设备列表->item(1, 0)->data(Qt::BackgroundRole).isValid());
    QCOMPARE(m_w->设备列表->item(0, 0)->background().color(), QColor(0xA6, 0xCA, 0xF0));

    // A value that grows in place widens its column; the rows' repeated texts are shown whole too.
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    scalar(QStringLiteral("update devlist set DEVNAME = ? where DEVUID = ?"),
           {QStringLiteral("泵站二号机组远程服务控制器（北区）"), QStringLiteral("DEV0000000000001")});
    QVERIFY(refreshList());
    QCOMPARE(m_w->devices().at(1).value(QStringLiteral("DEVNAME")).toString(), QStringLiteral("泵站二号机组远程服务控制器（北区）"));
    QVERIFY2(wholevalues::cutColumns(*m_w->设备列表).isEmpty(), qPrintable(wholevalues::cutColumns(*m_w->设备列表).join(u'|')));
}

void TestRservicew::gridsShowFieldAndValue_data()
{
    QTest::addColumn<bool>("logGrid");
    QTest::addRow("device list") << false;
    QTest::addRow("report log") << true;
}

void TestRservicew::gridsShowFieldAndValue()
{
    QFETCH(bool, logGrid);
    m_w->cb终端数据记录方式->setCurrentIndex(1);
    RsDevicePeer dev(device(1));
    QVERIFY(selectOnline(dev));
    QTRY_VERIFY(m_w->server()->reportCount() >= 1);
    QVERIFY(refreshList());
    QTableWidget *grid = logGrid ? m_w->DBGrid2 : m_w->设备列表;
    QVERIFY(grid->rowCount() >= 1);
    int column = -1;
    for (int c = 0; c < grid->columnCount(); ++c)
        if (grid->horizontalHeaderItem(c)->text().compare(QStringLiteral("DEVUID"), Qt::CaseInsensitive) == 0)
            column = c;
    QVERIFY(column >= 0);
    grid->setCurrentCell(0, column);
    m_prompter.clear();
    emit grid->cellDoubleClicked(0, column);
    QCOMPARE(m_prompter.texts(), QStringList({grid->horizontalHeaderItem(column)->text(), QStringLiteral("DEV0000000000001")}));
}

void TestRservicew::deviceCellEdges()
{
    // Every cell of the device list: a silver right edge and an active-caption-coloured bottom line.
    RsDevicePeer dev(device(1));
    QVERIFY(selectOnline(dev));
    m_w->全局服务功能->setCurrentWidget(m_w->tab设备列表);
    m_w->resize(1000, 600);
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    m_w->设备列表->clearSelection();
    const QImage shot = m_w->设备列表->viewport()->grab().toImage();
    m_w->grab().save(QStringLiteral(BRIMLO_TEST_TMP "/rservicew-devicelist.png"));
    const QRect r = m_w->设备列表->visualRect(m_w->设备列表->model()->index(0, 1));
    QVERIFY(!r.isEmpty());
    QCOMPARE(QColor(shot.pixel(r.right(), r.center().y())), QColor(0xC0, 0xC0, 0xC0));
    QCOMPARE(QColor(shot.pixel(r.center().x(), r.bottom())), QColor(0x99, 0xB4, 0xD1));
    // The online row's own colour inside the cell.
    QCOMPARE(QColor(shot.pixel(r.left() + 2, r.top() + 2)), QColor(0xA6, 0xCA, 0xF0));
}

void TestRservicew::operatorActionsDoNotWait_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("failure");
    for (bool answered : {true, false}) {
        const char *tag = answered ? "answered" : "silent";
        QTest::addRow("console, %s", tag) << "console" << 1003 << answered << "启动客户端发送调试信息失败 错误信息:";
        QTest::addRow("telnet, %s", tag) << "telnet" << 1005 << answered << "启动客户端Telnet失败 错误信息:";
        QTest::addRow("setparam, %s", tag) << "setparam" << 1007 << answered << "更新设备信息失败";
        QTest::addRow("remote programming, %s", tag) << "program" << 1003 << answered << "启动客户端发送调试信息失败 错误信息:";
    }
}

void TestRservicew::operatorActionsDoNotWait()
{
    // The device holds its answer: the operator's action returns at once with its button
    // busy, the window's timers keep firing, and the answer (or the time-out) reaches the window.
    QFETCH(QString, action);
    QFETCH(int, command);
    QFETCH(bool, answered);
    QFETCH(QString, failure);
    m_w->server()->setPassClock(std::make_shared<IdleClock>());
    RsDevicePeer dev(device(1));
    QVERIFY(selectOnline(dev));
    dev.holdCommands = true;
    bool ideOpened = false;
    m_answer = [&](QDialog &d) {
        ideOpened = dynamic_cast<Tlua编程界面 *>(&d) != nullptr;
        return int(QDialog::Rejected);
    };
    T修改设备信息W edit(m_w->server(), m_w->jobs());
    QPushButton *busyButton = nullptr;
    if (action == QLatin1String("console")) {
        m_w->bt打开远程控制台->click();
        busyButton = m_w->bt打开远程控制台;
    } else if (action == QLatin1String("telnet")) {
        m_w->Button6->click();
        busyButton = m_w->Button6;
    } else if (action == QLatin1String("setparam")) {
        edit.更新GUI(m_w->selectedDevice());
        edit.show();
        edit.bt确定修改->click();
        busyButton = edit.bt确定修改;
    } else {
        m_w->bt远程编程->click();
        busyButton = m_w->bt远程编程;
    }
    QVERIFY(!busyButton->isEnabled());
    QVERIFY(m_w->jobs()->isRunning(action));
    // A second start of the running action is refused.
    QVERIFY(!m_w->jobs()->start(action, [] {}, {}));
    QVERIFY(dev.waitFor(command, 1));

    bool firedWhileHeld = false;
    QTimer timer; // on this stack: it cannot fire after the test has returned
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout,
                     [&] { firedWhileHeld = dev.holdCommands.load() && m_w->jobs()->isRunning(action); });
    timer.start(10);
    if (answered) {
        QTRY_VERIFY(firedWhileHeld);
        dev.releaseCommands();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_w->jobs()->isRunning(action), 15000);
    QVERIFY(busyButton->isEnabled());
    if (answered) {
        QVERIFY2(m_prompter.texts().isEmpty() || m_prompter.texts().last() == QStringLiteral("更新成功"),
                 qPrintable(m_prompter.texts().join(u'|')));
        if (action == QLatin1String("console"))
            QVERIFY(m_w->G远程控制台W->started());
        if (action == QLatin1String("setparam"))
            QCOMPARE(m_prompter.texts().last(), QStringLiteral("更新成功"));
        if (action == QLatin1String("program"))
            QVERIFY(ideOpened);
    } else {
        QVERIFY(!m_prompter.texts().isEmpty());
        QVERIFY2(m_prompter.texts().last().startsWith(failure), qPrintable(m_prompter.texts().last()));
        QVERIFY(!ideOpened);
        QVERIFY(!m_w->G远程控制台W->started());
    }
    dev.releaseCommands();
    m_answer = nullptr;
}

void TestRservicew::editDevice_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<QString>("jd");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("storedJd");
    QTest::addRow("online") << true << "116.5" << "更新成功" << 116.5;
    QTest::addRow("offline") << false << "116.5" << "更新设备信息失败" << 0.0;
}

void TestRservicew::editDevice()
{
    QFETCH(bool, online);
    QFETCH(QString, jd);
    QFETCH(QString, shown);
    QFETCH(double, storedJd);
    startServer();
    auto dev = std::make_unique<RsDevicePeer>(device(1));
    QVERIFY(dev->connectTo(port(0)));
    QVERIFY(dev->awaitLogin());
    QVERIFY(dev->waitFor(1002, 1));
    QTRY_VERIFY(m_w->server()->reportCount() >= 1);
    if (!online) {
        dev.reset();
        QTRY_COMPARE_WITH_TIMEOUT(m_w->server()->sessionCount(), 0, 15000);
    }
    QVERIFY(refreshList());
    QCOMPARE(m_w->devices().size(), 1);
    m_w->设备列表->selectRow(0);
    bool edited = false;
    bool busy = false;
    bool answered = false;
    m_answer = [&](QDialog &d) {
        auto *e = dynamic_cast<T修改设备信息W *>(&d);
        if (!e)
            return int(QDialog::Rejected);
        edited = e->LE设备UID->text() == QStringLiteral("DEV0000000000001");
        e->LE设备名称->setText(QStringLiteral("一号"));
        e->LE设备经度->setText(jd);
        e->LE设备纬度->setText(QStringLiteral("39.5"));
        e->bt确定修改->click();
        busy = !e->bt确定修改->isEnabled();
        // The dialog's own loop turns while the device is asked; the outcome closes it or not.
        answered = QTest::qWaitFor([&] { return !m_prompter.texts().isEmpty(); }, 15000);
        return d.result();
    };
    m_w->Button4->click();
    QVERIFY(edited);
    QVERIFY(busy);
    QVERIFY(answered);
    QCOMPARE(m_prompter.texts().last(), shown);
    if (online)
        QVERIFY(dev->waitFor(1007, 1));
    QCOMPARE(scalar(QStringLiteral("select devjd from devlist where DEVUID = ?"), {QStringLiteral("DEV0000000000001")}).toDouble(),
             storedJd);
    QVERIFY(refreshList());
    QCOMPARE(m_w->devices().at(0).value(QStringLiteral("devname")).toString() == QStringLiteral("一号"), online);
}

void TestRservicew::consoleWindow()
{
    RsDevicePeer dev(device(1));
    QVERIFY(selectOnline(dev));
    m_w->bt打开远程控制台->click();
    T远程控制台W *c = m_w->G远程控制台W;
    QVERIFY(c->isVisible());
    QCOMPARE(c->LE设备DEVUID->text(), QStringLiteral("DEV0000000000001"));
    QVERIFY(dev.waitFor(1003, 1));
    QCOMPARE(dev.frames().last().json, QStringLiteral(R"({"cmd":"startsenddbgmsg", "port":%1})").arg(port(1)).toLatin1());

    RsDevicePeer console(device(1, 1));
    QVERIFY(console.connectTo(port(1)));
    QVERIFY(console.awaitLogin());
    QVERIFY(console.sendConsole(AnsiCodec::encode(QStringLiteral(R"({"dbmsg":"vm1: 泵启动\r\n","iserrmsg":1})"))));
    QTRY_COMPARE(c->M控制台->toPlainText(), QStringLiteral("vm1: 泵启动\n"));
    QVERIFY(console.sendConsole(R"({"dbmsg":"b"})"));
    QTRY_COMPARE(c->M控制台->toPlainText(), QStringLiteral("vm1: 泵启动\nb"));

    // Closing the window stops the device's messages and ends its console connection.
    c->bbt退出->click();
    QVERIFY(!c->isVisible());
    QVERIFY(dev.waitFor(1004, 1));
    QVERIFY(console.waitClosed());
}

void TestRservicew::consoleClearsAfterManyLines()
{
    T远程控制台W c;
    c.更新消息(QString(QStringLiteral("x\n")).repeated(1024));
    QCOMPARE(c.M控制台->document()->blockCount(), 1025);
    c.更新消息(QStringLiteral("new"));
    QCOMPARE(c.M控制台->toPlainText(), QStringLiteral("new"));
}

void TestRservicew::telnetWindow()
{
    RsDevicePeer dev(device(1));
    QVERIFY(selectOnline(dev));
    m_w->Button6->click();
    TRStelnet窗口 *t = m_w->GRStelnetW;
    QVERIFY(t->isVisible());
    QVERIFY(dev.waitFor(1005, 1));
    QCOMPARE(dev.frames().last().json, QStringLiteral(R"({"cmd":"startrstelnet", "port":%1})").arg(port(2)).toLatin1());

    RsDevicePeer telnet(device(1, 2));
    QVERIFY(telnet.connectTo(port(2)));
    QVERIFY(telnet.awaitLogin());
    QVERIFY(telnet.sendRaw("login: "));
    QTRY_COMPARE(t->Memo1->toPlainText(), QStringLiteral("login: "));
    // Enter goes out as a line feed, and the key itself is not shown.
    QTest::keyClick(t->Memo1, Qt::Key_Return);
    QByteArray got;
    QTRY_COMPARE((got += telnet.takeRaw()), QByteArray("\n"));
    QTest::keyClick(t->Memo1, 'l');
    QTRY_COMPARE((got += telnet.takeRaw()), QByteArray("\nl"));
    QCOMPARE(t->Memo1->toPlainText(), QStringLiteral("login: "));
    t->Button1->click();
    QVERIFY(!t->isVisible());
}

void TestRservicew::remoteProgramming()
{
    RsDevicePeer dev(device(1));
    QVERIFY(selectOnline(dev));
    const int rowkey = m_w->devices().at(0).value(QStringLiteral("mainid")).toInt();
    // The upload runs in the device's next pass, which ends the connection; that pass waits
    // until the IDE has closed, or the stop of the debug messages could find no device.
    m_clock->close();
    QTRY_VERIFY(m_clock->parked());
    // The IDE opens in srv mode on the device while its debug messages run; its upload goes to
    // the device through the server.
    QString ideDevice;
    bool debugging = false;
    bool consoleSeen = false;
    bool ideSeen = false;
    m_answer = [&](QDialog &d) {
        auto *ide = dynamic_cast<Tlua编程界面 *>(&d);
        if (!ide)
            return int(QDialog::Rejected);
        ideDevice = ide->srvMode() ? ide->GLuaCodeInfo.srvdevuid : QString();
        debugging = dev.countOf(1003) == 1 && dev.countOf(1004) == 0;
        // The device's console texts reach the IDE (an error text as well) and the console window.
        RsDevicePeer console(device(1, 1));
        if (console.connectTo(port(1)) && console.awaitLogin()
            && console.sendConsole(R"({"dbmsg":"vm1 err","iserrmsg":1})"))
            ideSeen = QTest::qWaitFor([ide] { return ide->Memo2->toPlainText().contains(QStringLiteral("vm1 err")); });
        consoleSeen = m_w->G远程控制台W->M控制台->toPlainText().contains(QStringLiteral("vm1 err"));
        T网络编程结构 job = ide->netProgJob();
        job.代码名称 = QStringLiteral("pump");
        job.CodeID = 7;
        if (ide->srvUpload)
            ide->srvUpload(job);
        return int(QDialog::Rejected);
    };
    m_w->bt远程编程->click();
    // The IDE opens once the device has started its messages.
    QTRY_VERIFY2(!ideDevice.isEmpty() || !m_prompter.texts().isEmpty(), "the IDE did not open");
    QVERIFY2(m_prompter.texts().isEmpty(), qPrintable(m_prompter.texts().join(u'|')));
    QCOMPARE(ideDevice, QStringLiteral("DEV0000000000001"));
    QVERIFY(debugging);
    QVERIFY(ideSeen);
    QVERIFY(consoleSeen);
    QVERIFY(dev.waitFor(1004, 1)); // stopped when the IDE closed
    m_clock->open();
    QVERIFY(dev.waitClosed()); // the transfer ends with the device's restart
    QVERIFY(dev.countOf(1010) >= 1);
    QCOMPARE(scalar(QStringLiteral("select codename from devlist where mainid = ?"), {rowkey}).toString(), QStringLiteral("pump"));
    QCOMPARE(scalar(QStringLiteral("select codeid from devlist where mainid = ?"), {rowkey}).toInt(), 7);
}

void TestRservicew::consoleErrorReachesTheIde_data()
{
    // Devices send the flag as a number or as a number's text.
    QTest::addColumn<QString>("flag");
    QTest::addColumn<bool>("errorLine");
    QTest::addRow("number 1") << R"(,"iserrmsg":1)" << true;
    QTest::addRow("text 1") << R"(,"iserrmsg":"1")" << true;
    QTest::addRow("number 0") << R"(,"iserrmsg":0)" << false;
    QTest::addRow("text 0") << R"(,"iserrmsg":"0")" << false;
    QTest::addRow("absent") << "" << false;
}

void TestRservicew::consoleErrorReachesTheIde()
{
    QFETCH(QString, flag);
    QFETCH(bool, errorLine);
    m_w->检查远程编程窗体();
    Tlua编程界面 *ide = m_w->G远程编程窗体;
    QVERIFY(ide);
    ide->使用srv模式编辑代码(QString(), QStringLiteral("DEV0000000000001"), 1, 0);
    const QString json = QStringLiteral(R"({"dbmsg":"lvm01:1. boom")") + flag + QStringLiteral(R"(,"devuid":"DEV0000000000001"})");
    m_w->新控制台消息(m_w->G控制台消息池->SetValString(json));
    QCOMPARE(ide->GLdber->count(), errorLine ? 1 : 0);
    QVERIFY(ide->Memo2->toPlainText().contains(QStringLiteral("boom")));
    QCOMPARE(m_w->G远程控制台W->M控制台->toPlainText(), QStringLiteral("lvm01:1. boom"));
}

void TestRservicew::telnetLines_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QString>("shown");
    QTest::addRow("cr lf") << QStringList{QStringLiteral("a\r\nb")} << QStringLiteral("a\nb");
    QTest::addRow("cr lf split") << QStringList{QStringLiteral("a\r"), QStringLiteral("\nb")} << QStringLiteral("a\nb");
    QTest::addRow("lone lf stays") << QStringList{QStringLiteral("a\nb")} << QStringLiteral("a\nb");
    QTest::addRow("two cr") << QStringList{QStringLiteral("a\r\rb")} << QStringLiteral("a\n\nb");
}

void TestRservicew::telnetLines()
{
    QFETCH(QStringList, pieces);
    QFETCH(QString, shown);
    TRStelnet窗口 t;
    for (const QString &p : pieces)
        t.更新消息(p);
    QCOMPARE(t.Memo1->toPlainText(), shown);
}

QTEST_MAIN(TestRservicew)
#include "tst_rservicew.moc"
