// The longest stall of the console's GUI thread while an operator works with slow devices: an
// offscreen main window with one module of each kind, and a 1 ms timer on the GUI thread that
// records the longest gap between its ticks. The idle window is measured first as the baseline,
// then in turn: (a) a remote-service device delays every reply by 5 s and the operator opens its
// console, (b) a gateway device runs a 5 s statement and the operator removes the device and then
// stops the module, (c) the valve gateway is silent and the operator opens the gateway parameter
// window and saves, (d) 1,000 remote-service devices log in while the device list is shown, (e)
// another connection holds the remote service's device rows for 5 s while the operator starts
// its server.
// Runs a MariaDB server of its own (the fixture's scripts) and simulated devices on 127.0.0.1.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "bench/benchmariadb.h"
#include "bench/quietmessages.h"
#include "core/app/globals.h"
#include "core/db/cashDbservice.h"
#include "core/db/connectiondefs.h"
#include "core/db/consoleschema.h"
#include "core/gui/brimlow.h"
#include "core/gui/consolestartup.h"
#include "core/gui/selmantreew.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "core/modules/Moduledistc.h"
#include "core/modules/basemodulebindc.h"
#include "devcomm/gui/muster.h"
#include "devcomm/serverreaper.h"
#include "gwctrl/gui/cfggwctrlparamc.h"
#include "gwctrl/gui/gwctrlkind.h"
#include "gwctrl/module_gwctrlc.h"
#include "gwdevice.h"
#include "lua/gui/module_luaide.h"
#include "rservice/gui/module_rservice.h"
#include "rservice/gui/rsoperatorjobs.h"
#include "rservice/gui/rservicew.h"
#include "rservice/rsdb.h"
#include "rservice/rsdbworkers.h"
#include "rservice/rserviceserver.h"
#include "rsdevice.h"
#include "sqlgw/gui/mantdtdbw.h"
#include "sqlgw/gui/trtdbkind.h"
#include "sqlgw/module_trtdbc.h"
#include "sqlgw/sqlgwserver.h"
#include "valvegateway.h"
#include "tests/fixtures/fbdef.h"

namespace {

constexpr int kGateway = 2001, kValves = 2002, kRemote = 2003, kLua = 2004;
const QString kSlowUid = QStringLiteral("0a0b0c0d0e0f5001");

[[noreturn]] void fail(const QString &text)
{
    std::fprintf(stderr, "bench_gui_stall: %s\n", qPrintable(text));
    std::exit(1);
}

void check(bool ok, const char *what)
{
    if (!ok)
        fail(QString::fromUtf8(what));
}

bool run(QSqlDatabase db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        fail(sql + QStringLiteral(": ") + q.lastError().text());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        fail(sql + QStringLiteral(": ") + q.lastError().text());
    return true;
}

QVariant scalar(QSqlDatabase db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    return q.exec() && q.next() ? q.value(0) : QVariant();
}

// The console database of the program folder: one node holding one module of each kind.
void seedConsole(const QString &path, const ConnectionDef &maria, quint16 valvePort)
{
    createConsoleDatabase(path);
    {
        const ConnectionDef fb = testdb::fbDef(QStringLiteral("seed"), path);
        QSqlDatabase db = ConnectionDefs::open(fb, fb.name);
        const auto lines = [](const QStringList &l) { return l.join(QStringLiteral("\r\n")); };
        const QString target = lines({QStringLiteral("SqlType=MySQL"), QStringLiteral("SqlServerIP=") + maria.server,
                                      QStringLiteral("SqlServerPort=%1").arg(maria.port), QStringLiteral("sqluser=") + maria.user,
                                      QStringLiteral("sqlpwd=") + maria.password, QStringLiteral("dbname=") + maria.database});
        const QString gateway = lines({QStringLiteral("ServerListIP=127.0.0.1"), QStringLiteral("ServerListPort=0"),
                                       QStringLiteral("Mastertmo=0"), QStringLiteral("Slavetmo=60"), QStringLiteral("ModMemo=网关")})
                                + QStringLiteral("\r\n") + target;
        const QString valves = lines({QStringLiteral("ServerListPort=0"), QStringLiteral("Mastertmo=0"), QStringLiteral("Slavetmo=3000"),
                                      QStringLiteral("Recntinv=1000"), QStringLiteral("queryinv=1000"), QStringLiteral("ModMemo=阀门"),
                                      QStringLiteral("Cli_ConnectHost=127.0.0.1"), QStringLiteral("Cli_ConnectPort=%1").arg(valvePort)});
        const QString remote = lines({QStringLiteral("varnolMemo=远程"), QStringLiteral("maindb=0"), QStringLiteral("autostart=1"),
                                      QStringLiteral("Server_ListIP=127.0.0.1"), QStringLiteral("Server_ListPort=0"),
                                      QStringLiteral("Server_ConsListPort=0"), QStringLiteral("Server_RStelnetListPort=0")});
        const QString lua = QStringLiteral("varnolMemo=泵站");
        run(db, QStringLiteral("insert into UNITTREE (MAINID, NODENAME, NODEBIGCAT, PARENTID, SORTID, FULLTEXTSEARCH) "
                               "values (1001, 'N', '设备管理', 0, 1, '设备管理|N')"));
        const struct
        {
            int id;
            const char *handle;
            QString params;
        } modules[] = {{kGateway, "MT_TRTDB", gateway}, {kValves, "MT_GWCTRL", valves}, {kRemote, "MT_RSERVICE", remote},
                       {kLua, "MT_LUAIDE", lua}};
        for (const auto &m : modules)
            run(db, QStringLiteral("insert into MODULE (MAINID, MODNAME, MODULE_HANDLE, MODULE_PARAMS, PARENTID, FULLTEXTSEARCH) "
                                   "values (?, ?, ?, ?, 1001, '设备管理|N')"),
                {m.id, QString::fromLatin1(m.handle), QString::fromLatin1(m.handle), m.params});
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
}

// The longest gap between the ticks of a 1 ms timer on the GUI thread.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stopMs()
    {
        // The gap up to now counts too: an action still running when the case ends.
        m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_last);
        m_timer.stop();
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Runs the event loop until done() says so (checked every few ms), at most timeoutMs.
bool turnUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || t.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    return done();
}

template<class Module>
Module *moduleOf(int mainid, TBaseModulesBindClass **binding = nullptr)
{
    TBaseModulesBindClass *b = nullptr;
    if (!GModuleDist()->FindModule(b, mainid))
        return nullptr;
    if (binding)
        *binding = b;
    return dynamic_cast<Module *>(b->ModuleObj.get());
}

// (b): the device's 5 s statement runs; the operator removes the device in the device window,
// then stops the module.
double gatewayCase(StallMeter &meter, const ConnectionDef &maria)
{
    TBaseModulesBindClass *binding = nullptr;
    auto *module = moduleOf<TModule_trtdb>(kGateway, &binding);
    check(module && module->server(), "the gateway module did not start");
    const quint16 port = module->server()->listenPort();
    const QSqlDatabase console = GCashDbserivce()->SqlConnection();
    run(console, QStringLiteral("insert into TDTDB_UID (PARENTID, UID, DBTABLE, ATSRVPORT, CONNCNT) values (?, ?, 'x', ?, 0)"),
        {kGateway, kSlowUid, int(port)});
    GwDevice dev;
    check(dev.connect(port), "the gateway takes no connection");
    const QString statement = QStringLiteral("select sleep(5) from dual where 1 = 1");
    check(dev.sendText(kSlowUid, QStringLiteral("&&sqlcmd=execsql;command=") + statement), "the device cannot send");
    QSqlDatabase db = ConnectionDefs::open(maria, QStringLiteral("bench-watch"));
    const auto running = [&] {
        return scalar(db, QStringLiteral("select count(*) from information_schema.processlist where info = ?"), {statement}).toInt();
    };
    check(turnUntil([&] { return running() == 1; }, 20000), "the statement did not start");

    meter.start();
    Tmantdtdbw window;
    QTimer::singleShot(0, &window, [&] {
        window.setModule(module->info(), console, module->server());
        window.show();
        int row = -1;
        for (int r = 0; r < window.registered->rowCount(); ++r)
            if (window.registered->item(r, 0)->text() == kSlowUid)
                row = r;
        check(window.remove(row), "the device window did not remove the device");
    });
    bool stopped = false;
    QTimer::singleShot(50, &window, [&] {
        window.close();
        stopped = binding->StopModuleObjService();
    });
    check(turnUntil([&] { return stopped; }, 10000), "the module did not stop");
    // The rest of the case: the statement ends and its session is joined by the reaper.
    check(turnUntil([&] { return ServerReaper::global().pending() == 0; }, 30000), "the session did not end");
    const double stall = meter.stopMs();
    check(running() == 0, "the statement still runs");
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-watch"));
    return stall;
}

// (c): the valve gateway takes the connection and never answers; the operator opens the
// gateway parameter window and saves a changed value.
double valveCase(StallMeter &meter, ValveGatewayPeer &peer)
{
    auto *module = moduleOf<TModule_gwctrl>(kValves);
    check(module, "the valve module is missing");
    peer.setSilent(253, true);
    meter.start();
    std::unique_ptr<Tcfggwctrlparamw> window;
    bool finished = false;
    QTimer::singleShot(0, [&] {
        window = std::make_unique<Tcfggwctrlparamw>(module->info());
        QObject::connect(window.get(), &Tcfggwctrlparamw::exchangeFinished, [&] { finished = true; });
        window->show();
        window->findChild<QLineEdit *>(QStringLiteral("sse阀门控制周期"))->setText(QStringLiteral("30"));
        window->btnSave->click();
    });
    check(turnUntil([&] { return finished; }, 30000), "the save did not end");
    window.reset();
    const double stall = meter.stopMs();
    peer.setSilent(253, false);
    return stall;
}

RsDevicePeer::Identity rsDevice(int n)
{
    RsDevicePeer::Identity id;
    id.devuid = QByteArray("DEV") + QByteArray::number(n).rightJustified(13, '0');
    return id;
}

T远程服务主窗体 *remoteWindow()
{
    auto *module = moduleOf<TModule_rservice>(kRemote);
    check(module && module->G远程服务主窗体 && module->G远程服务主窗体->server(), "the remote-service module has no window");
    return module->G远程服务主窗体;
}

quint16 remotePort(T远程服务主窗体 *w)
{
    return quint16(w->server()->config().服务器监听端口);
}

// Asks the window for its device list and turns the event loop until the rows are in the grid.
bool refreshList(T远程服务主窗体 *w)
{
    const int before = w->listGeneration();
    w->Button1->click();
    return turnUntil([&] { return w->listGeneration() > before && !w->listPending(); }, 60000);
}

// (a): the device holds every answer to the operator's commands for 5 s; the operator opens its
// console.
double consoleCase(StallMeter &meter)
{
    T远程服务主窗体 *w = remoteWindow();
    check(w->server()->isRunning(), "the remote-service server does not run");
    RsDevicePeer dev(rsDevice(1));
    if (!dev.connectTo(remotePort(w)) || !dev.awaitLogin(15000))
        fail(QStringLiteral("the device cannot log in on port %1: %2").arg(remotePort(w)).arg(w->M运行消息->toPlainText()));
    check(dev.waitFor(1002, 1, 15000), "the device's report was not asked for");
    w->show();
    if (!refreshList(w))
        fail(QStringLiteral("the device list did not come (database %1, pending %2): %3")
                 .arg(w->server()->database() ? 1 : 0)
                 .arg(w->listPending())
                 .arg(w->M运行消息->toPlainText()));
    w->设备列表->selectRow(0);
    dev.holdCommands = true;
    meter.start();
    bool started = false;
    QTimer release;
    release.setSingleShot(true);
    QObject::connect(&release, &QTimer::timeout, [&] { dev.releaseCommands(); });
    QTimer::singleShot(0, w, [&] {
        release.start(5000);
        w->bt打开远程控制台->click();
        started = w->jobs()->isRunning(QString::fromLatin1(kRsActConsole));
    });
    check(turnUntil([&] { return started && !w->jobs()->isRunning(QString::fromLatin1(kRsActConsole)); }, 30000),
          "the console did not open");
    const double stall = meter.stopMs();
    dev.close();
    return stall;
}

// (d): 1,000 devices log in while the device list is shown and refreshed.
double loginsCase(StallMeter &meter, int count)
{
    T远程服务主窗体 *w = remoteWindow();
    w->show();
    const quint16 port = remotePort(w);
    std::vector<std::unique_ptr<RsDevicePeer>> devs(static_cast<size_t>(count));
    std::atomic_int loggedIn{0}, failed{0};
    meter.start();
    // The devices come from a thread of their own; the GUI thread only shows the list.
    std::thread logins([&] {
        for (int i = 0; i < count; ++i) {
            auto dev = std::make_unique<RsDevicePeer>(rsDevice(100 + i));
            if (dev->connectTo(port) && dev->awaitLogin(30000))
                ++loggedIn;
            else
                ++failed;
            devs[size_t(i)] = std::move(dev);
        }
    });
    QTimer refresh;
    QObject::connect(&refresh, &QTimer::timeout, w, [w] {
        if (!w->listPending())
            w->Button1->click();
    });
    refresh.start(500);
    const bool all = turnUntil([&] { return loggedIn + failed == count; }, 600000);
    refresh.stop();
    logins.join();
    check(all && failed == 0, "not every device logged in");
    check(refreshList(w), "the device list did not come");
    const double stall = meter.stopMs();
    std::fprintf(stderr, "bench_gui_stall: %d devices listed\n", int(w->devices().size()));
    devs.clear();
    return stall;
}

// (e): a second connection holds one of the module's device rows for 5 s; the operator starts
// the server, whose offline marks wait for it.
double remoteStartCase(StallMeter &meter)
{
    T远程服务主窗体 *w = remoteWindow();
    check(w->server()->database(), "the remote service has no database");
    const QString action = QString::fromLatin1(kRsActServer);
    w->停止服务器(); // a start of a stopped server asks nothing
    ConnectionDefs defs;
    const ConnectionDef def = w->server()->database()->definition();
    defs.define(def);
    QSqlDatabase hold = defs.database(def.name);
    // The sessions of (d) end first and their offline marks are written: the hold then
    // conflicts with no write under way.
    check(turnUntil([&] {
        return ServerReaper::global().pending() == 0
               && scalar(hold, QStringLiteral("select count(*) from devlist where parent = ? and ONLINE = ?"),
                         {kRemote, QString::fromUtf8(kRsOnline)})
                          .toInt()
                      == 0;
    }, 60000), "the devices of (d) are still online");
    // The hold is another connection's work, on a thread of its own: its statements and its
    // rollback (a Firebird commit or rollback writes and syncs files) are not the window's.
    std::mutex mutex;
    std::condition_variable cv;
    bool held = false, letGo = false;
    std::thread holder([&] {
        ConnectionDefs own;
        own.define(def);
        {
            QSqlDatabase db = own.database(def.name);
            check(db.transaction(), "the rows cannot be held");
            // One row is enough to hold the marks.
            run(db, QStringLiteral("update devlist set FWVER = FWVER where parent = ? and DEVUID = ?"),
                {kRemote, QString::fromLatin1(rsDevice(1).devuid)});
            std::unique_lock lock(mutex);
            held = true;
            cv.notify_all();
            cv.wait(lock, [&] { return letGo; });
            lock.unlock();
            db.rollback();
        }
        own.releaseThread();
    });
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return held; });
    }
    meter.start();
    bool started = false;
    QTimer release;
    release.setSingleShot(true);
    QObject::connect(&release, &QTimer::timeout, [&] {
        std::lock_guard lock(mutex);
        letGo = true;
        cv.notify_all();
    });
    QTimer::singleShot(0, w, [&] {
        release.start(5000);
        w->Button2->click();
        started = w->jobs()->isRunning(action);
    });
    check(turnUntil([&] { return started && !w->jobs()->isRunning(action); }, 30000), "the start did not end");
    const double stall = meter.stopMs();
    holder.join();
    check(w->server()->isRunning(), "the remote-service server did not start");
    hold = QSqlDatabase();
    defs.releaseThread();
    return stall;
}

} // namespace

int main(int argc, char *argv[])
{
    qInstallMessageHandler(quietMessages);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir base(QDir::tempPath() + QStringLiteral("/bench_gui_stall-XXXXXX"));
    check(base.isValid(), "no temporary folder");
    QDir().mkpath(base.path() + QStringLiteral("/fblock"));
    qputenv("FIREBIRD_LOCK", QFile::encodeName(base.path() + QStringLiteral("/fblock")));
    QApplication app(argc, argv);
    loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources"));
    ScriptedPrompter prompter;
    setPrompter(&prompter);

    const QString mdir = base.path() + QStringLiteral("/mariadb");
    const BenchMariaDb mariadb(mdir);
    if (!mariadb.started())
        fail(QStringLiteral("the MariaDB server did not start"));
    const ConnectionDef maria = mariadb.def(QStringLiteral("bench-maria"));

    // The remote service's database (its Firebird file in the program folder) with the devices'
    // account.
    const QString prog = base.path() + QStringLiteral("/prog");
    QDir().mkpath(prog);
    {
        const ConnectionDef rs = testdb::fbDef(QStringLiteral("bench-account"), prog + QStringLiteral("/rservice.fdb"));
        rsdbCreateFileIfMissing(rs);
        QSqlDatabase db = ConnectionDefs::open(rs, rs.name);
        rsdbEnsureSchema(db);
        run(db, QStringLiteral("insert into usertab (username, userpwd, SERVICENAME, parent) values ('dev', 'secret', 'svc', ?)"),
            {kRemote});
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-account"));

    ValveGatewayPeer valves;
    check(valves.start(), "the valve gateway peer did not start");
    // The remote service finds its database file in the folder the console runs in.
    QDir::setCurrent(prog);
    seedConsole(prog + QStringLiteral("/brimlo.fdb"), maria, valves.port());

    registerGwctrlKind();
    registerTrtdbKind();
    registerRserviceKind();
    setModuleObjCreator(mt_luaide, [] { return std::make_unique<TModule_luaide>(); });

    std::vector<std::pair<const char *, double>> rows;
    {
        TConsoleStartup startup;
        ConsoleStartupOptions o;
        o.globals.programDir = prog;
        o.globals.createDiscoveryWindow = [] { return std::make_unique<Tmusterw>(); };
        o.globals.createTreeNodeSelector = [] { return newTreeNodeSelector(GCashDbserivce()); };
        o.trayAvailable = [] { return false; };
        o.starter = [](const QString &, const QStringList &, const QString &) { return true; };
        o.mayFlushNeighbours = [] { return false; };
        check(startup.start(o), "start-up refused");
        startup.mainWindow()->show();
        for (int id : {kGateway, kValves, kRemote, kLua}) {
            TBaseModulesBindClass *b = nullptr;
            check(GModuleDist()->FindModule(b, id) && b->ModuleObj, "a module of the seeded rows is missing");
        }

        StallMeter meter;
        meter.start();
        turnUntil([] { return false; }, 2000);
        rows.emplace_back("idle window (baseline)", meter.stopMs());
        rows.emplace_back("(a) remote-service device answers after 5 s, console opened", consoleCase(meter));
        rows.emplace_back("(b) gateway device removed and module stopped during a 5 s statement", gatewayCase(meter, maria));
        rows.emplace_back("(c) valve gateway silent, gateway parameters saved", valveCase(meter, valves));
        rows.emplace_back("(d) 1,000 remote-service devices log in, device list shown", loginsCase(meter, 1000));
        rows.emplace_back("(e) remote-service start while its database is held", remoteStartCase(meter));
        startup.finish();
    }
    check(ServerReaper::global().waitIdle(60000), "a stopped server's sessions did not end");
    setPrompter(nullptr);

    double longest = 0;
    std::printf("%-75s %10s\n", "case", "stall ms");
    for (const auto &[name, ms] : rows) {
        std::printf("%-75s %10.1f\n", name, ms);
        if (name[0] == '(')
            longest = std::max(longest, ms);
    }
    std::printf("longest GUI stall ms: %.1f\n", longest);
    return 0;
}
