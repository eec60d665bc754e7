#include "rservice/rserviceserver.h"

#include <optional>

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QSet>

#include "core/db/dberror.h"
#include "core/helpers/ansicodec.h"
#include "core/helpers/portrange.h"
#include "core/helpers/strhelpers.h"
#include "core/helpers/winmsg.h"
#include "lua/luadatapoll.h"
#include "devcomm/serverreaper.h"
#include "rservice/rsdbworkers.h"

Q_LOGGING_CATEGORY(lcRservice, "brimlo.rservice")

namespace {

constexpr int kPassPeriod = 60;       // keep-alive and report query every 60 passes
constexpr int kOperatorTimeoutMs = 5000;
constexpr int kStopWaitMs = 5000;
constexpr int kListenQueue = 5000;
constexpr int kRelayPauseMs = 10;
constexpr int kOtaPassesBeforeUpdate = 10;
constexpr int kVerifiedCacheMax = 4096;
constexpr qsizetype kTelnetChunk = 16 * 1024;


QString offlineText(const QString &devuid)
{
    return QStringLiteral("设备:%1离线，不能执行命令。").arg(devuid);
}

} // namespace

TRserviceserver::TRserviceserver()
    : m_clock(std::make_shared<RsPassClock>())
{
    m_gate = std::make_shared<StartGate>();
    m_server = makeServer(m_gate);
}

TRserviceserver::~TRserviceserver()
{
    // The sessions use this object to their end: every listener let go is waited for here.
    handOverServer();
    ServerReaper::global().waitIdle(-1, reaperTag());
    if (m_db)
        m_db->stop();
}

void TRserviceserver::initself()
{
    // The callbacks are set on every listener as it is made.
}

std::shared_ptr<TcpServer> TRserviceserver::makeServer(const std::shared_ptr<StartGate> &gate)
{
    auto server = std::make_shared<TcpServer>();
    server->setThreadStackSize(m_stackSize.load());
    server->setOneDescriptorPerConnection(true);
    // The listener's sessions wait at its own gate, also when a later start has made another.
    server->setOnConnect([this, gate](TcpConnection &c) { return onConnect(c, *gate); });
    server->setOnExecute([this](TcpConnection &c) { return onExecute(c); });
    server->setOnDisconnect([this](TcpConnection &c) { onDisconnect(c); });
    return server;
}

std::shared_ptr<TcpServer> TRserviceserver::currentServer() const
{
    std::lock_guard lock(m_mutex);
    return m_server;
}

QString TRserviceserver::reaperTag() const
{
    return QStringLiteral("rservice@%1").arg(quintptr(this), 0, 16);
}

void TRserviceserver::StartGate::set(bool isOpen, bool isAbandoned)
{
    std::lock_guard lock(mutex);
    open = isOpen;
    // A stopped listener's gate stays abandoned, also when its start's work ends later.
    abandoned = abandoned || isAbandoned;
    cv.notify_all();
}

bool TRserviceserver::StartGate::marksPending()
{
    std::lock_guard lock(mutex);
    return !open && !abandoned;
}

void TRserviceserver::waitForStart(StartGate &gate)
{
    const int ms = m_dbWaitMs.load();
    std::unique_lock lock(gate.mutex);
    if (!gate.cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return gate.open || gate.abandoned; }))
        throw DbError(QStringLiteral("the database did not answer within %1 ms").arg(ms));
    if (gate.abandoned)
        throw RsError(QStringLiteral("server stopped"));
}

void TRserviceserver::handOverServer()
{
    std::shared_ptr<TcpServer> old;
    std::shared_ptr<StartGate> oldGate;
    {
        std::lock_guard lock(m_mutex);
        old = std::move(m_server);
        oldGate = std::move(m_gate);
        m_gate = std::make_shared<StartGate>();
        m_server = makeServer(m_gate);
        // The old listener's sessions no longer count as online, also while they still end.
        ++m_epoch;
        m_online = 0;
    }
    // Sessions still waiting for the old start's database work give up at once.
    oldGate->set(false, true);
    // No more accepts, the ports are free and every connection is woken to end; a session
    // still inside a device exchange or a database call finishes on the reaper's thread.
    if (old->stop(0))
        return;
    ServerReaper::global().adopt(reaperTag(), [old = std::move(old)]() mutable {
        old->stop(kStopWaitMs);
        old.reset(); // joins whatever outlasted the bound
    });
}

bool TRserviceserver::isRunning() const
{
    return currentServer()->isListening();
}

void TRserviceserver::setDatabase(const ConnectionDef &def, int workerCount, std::function<void(const QString &)> failed)
{
    if (m_db) {
        // Its jobs still run; its threads are joined off the caller's thread, and before this
        // server goes.
        std::shared_ptr<RsDbWorkers> old(std::move(m_db));
        ServerReaper::global().adopt(reaperTag(), [old = std::move(old)]() mutable {
            old->stop();
            old.reset();
        });
    }
    m_db = std::make_unique<RsDbWorkers>(def, workerCount);
    m_db->start();
    // Both on the thread of the window's key, ahead of the settings read and the start's
    // offline marks, which a device's login waits for: nothing reads a table before it exists.
    const auto fileFailed = std::make_shared<std::atomic_bool>(false);
    m_db->postUnconnected(QString(), [def] { rsdbCreateFileIfMissing(def); }, [fileFailed, failed](const QString &error) {
        fileFailed->store(true);
        if (failed)
            failed(error);
    });
    m_db->post(QString(), [fileFailed](QSqlDatabase db) {
        if (!fileFailed->load())
            rsdbEnsureSchema(db);
    }, [failed](const QString &error) {
        if (failed)
            failed(error);
    });
}

void TRserviceserver::setPools(TluaDataPoll *console, TluaDataPoll *telnet)
{
    m_consolePool = console;
    m_telnetPool = telnet;
}

void TRserviceserver::detachWindows()
{
    std::unique_lock lock(m_windowMutex);
    m_windowsGone = true;
    m_window = nullptr;
    m_consolePool = nullptr;
    m_telnetPool = nullptr;
}

void TRserviceserver::setEventSink(std::function<void(const QString &)> sink)
{
    std::lock_guard lock(m_mutex);
    m_eventSink = std::move(sink);
}

void TRserviceserver::event(const QString &text)
{
    qCInfo(lcRservice, "%s", qUtf8Printable(text));
    std::function<void(const QString &)> sink;
    {
        std::lock_guard lock(m_mutex);
        sink = m_eventSink;
    }
    if (sink)
        withWindows([&] { sink(text); });
}

void TRserviceserver::setConsoleWindowDevice(const QString &devuid)
{
    std::lock_guard lock(m_mutex);
    m_consoleDevice = devuid;
}

void TRserviceserver::setIdeWindowDevice(const QString &devuid)
{
    std::lock_guard lock(m_mutex);
    m_ideDevice = devuid;
}

void TRserviceserver::setPassClock(std::shared_ptr<RsPassClock> clock)
{
    std::lock_guard lock(m_mutex);
    m_clock = clock ? std::move(clock) : std::make_shared<RsPassClock>();
}

void TRserviceserver::setAutoUpdate(const T网络编程结构 &package, bool enabled, int minVersion)
{
    std::lock_guard lock(m_mutex);
    cpynetprogstruct(G网络编程结构, package);
    G基本运行参数.是否启用强制升级 = enabled ? 1 : 0;
    G基本运行参数.强制升级软件版本 = minVersion;
}

T远程服务配置 TRserviceserver::config() const
{
    std::lock_guard lock(m_mutex);
    return G远程服务配置;
}

T基本运行参数 TRserviceserver::runParams() const
{
    std::lock_guard lock(m_mutex);
    return G基本运行参数;
}

QString TRserviceserver::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

int TRserviceserver::sessionCount() const
{
    return currentServer()->connectionCount();
}

QString TRserviceserver::读取连接池() const
{
    return rsPoolName(模块主ID);
}

void TRserviceserver::readNetKeys(NameValueList &list)
{
    auto num = [&](const char *key, const char *def) {
        return list.valueWB(QString::fromLatin1(key), QString::fromLatin1(def)).trimmed().toInt();
    };
    std::lock_guard lock(m_mutex);
    T基本运行参数 &p = G基本运行参数;
    p.加密模式 = num("encryMode", "0");
    p.加密握手超时 = num("encrytmo", "5000");
    p.加密密钥 = list.valueWB(QStringLiteral("enkey"), QStringLiteral("A7E2093CF5D81B6E"));
    p.认证模式 = num("authmode", "0");
    p.全局口令 = list.valueWB(QStringLiteral("gpwd"), QStringLiteral("35170462"));
    p.自动启动 = num("autostart", "0");
    p.发送心跳周期 = num("sendkeepalive", "60");
    p.轮询终端信息周期 = num("querycycle", "180");
    p.终端数据记录方式 = num("datalogmode", "0");
    p.项目名称 = list.valueWB(QStringLiteral("project"), QStringLiteral("默认项目"));
    模块主ID = num("mainid", "0");
    p.mainid = 模块主ID;
    // ClientTimeout is given in seconds.
    const int seconds = num("ClientTimeout", "300");
    G客户端超时 = (seconds > 0 ? seconds : 300) * 1000;
}

int TRserviceserver::用配置参数启动服务器(NameValueList &list, Ready ready)
{
    readNetKeys(list);
    const QString address = list.valueWB(QStringLiteral("Server_ListIP"), QStringLiteral("0.0.0.0"));
    // A port that is no number or does not fit is refused, never bound as some other port.
    int ports[3] = {};
    const char *const keys[3][2] = {{"Server_ListPort", "35333"}, {"Server_ConsListPort", "35334"},
                                    {"Server_RStelnetListPort", "35332"}};
    for (int i = 0; i < 3; ++i) {
        QString refusal;
        const auto port = portOf(list.valueWB(QString::fromLatin1(keys[i][0]), QString::fromLatin1(keys[i][1])),
                                 PortZero::SystemPicks, &refusal);
        if (!port) {
            std::lock_guard lock(m_mutex);
            m_lastError = refusal;
            return -1;
        }
        ports[i] = *port;
    }
    m_checkMac = false;
    int timeout = 0;
    {
        std::lock_guard lock(m_mutex);
        G基本运行参数.连接池名称 = rsPoolName(模块主ID);
        连接池 = G基本运行参数.连接池名称;
        timeout = G客户端超时;
    }
    return 启动服务器(address, ports[0], ports[1], ports[2], timeout, std::move(ready));
}

void TRserviceserver::用配置参数更新服务器运行参数(NameValueList &list)
{
    readNetKeys(list);
}

int TRserviceserver::启动服务器(const QString &address, int devicePort, int consolePort, int telnetPort, int clientTimeoutMs,
                              Ready ready)
{
    std::vector<quint16> wanted;
    for (const int p : {devicePort, consolePort, telnetPort}) {
        QString refusal;
        const auto port = portOf(p, PortZero::SystemPicks, &refusal);
        if (!port) {
            std::lock_guard lock(m_mutex);
            m_lastError = refusal;
            return -1;
        }
        wanted.push_back(*port);
    }
    handOverServer();
    std::shared_ptr<TcpServer> server;
    std::shared_ptr<StartGate> gate;
    {
        std::lock_guard lock(m_mutex);
        server = m_server;
        gate = m_gate;
        // Shut before the first accept: a device that logs in at once waits for the offline marks.
        if (m_db)
            gate->set(false, false);
        G网络编程结构.启用编程 = false;
        if (clientTimeoutMs > 0)
            G客户端超时 = clientTimeoutMs;
    }
    m_checkMac = false;
    const SockResult r = server->listen(address, wanted, kListenQueue);
    if (!r) {
        gate->set(true, false);
        std::lock_guard lock(m_mutex);
        m_lastError = r.text;
        qCWarning(lcRservice) << "remote service cannot listen:" << r.text;
        return -1;
    }
    const std::vector<quint16> ports = server->serverPorts();
    int mainid = 0;
    {
        std::lock_guard lock(m_mutex);
        G远程服务配置.服务器监听IP = address;
        G远程服务配置.服务器监听端口 = ports.at(0);
        G远程服务配置.控制台监听端口 = ports.at(1);
        G远程服务配置.远程telnet监听端口 = ports.at(2);
        m_latestDevice.clear();
        m_lastError.clear();
        mainid = G基本运行参数.mainid;
    }
    已升级数量计数 = 0;
    m_reports = 0;
    if (!m_db) {
        if (ready)
            ready(QString());
        return 1;
    }
    // After every database job handed in before: the tables are made, and a registration of a
    // stopped listener's session has been written, so that nothing marks a row online between
    // these marks and its device's next login. The gate opens either way.
    m_db->postAfterAll([mainid, gate, ready](QSqlDatabase db) {
        rs_setalloffline(db, mainid);
        gate->set(true, false);
        if (ready)
            ready(QString());
    }, [gate, ready](const QString &error) {
        // The server still serves; the rows are put right as devices log in.
        qCWarning(lcRservice) << "cannot mark the devices offline:" << error;
        gate->set(true, false);
        if (ready)
            ready(error);
    });
    return 1;
}

int TRserviceserver::停止服务器()
{
    handOverServer();
    {
        // A failed start's reason no longer describes a server that the operator stopped.
        std::lock_guard lock(m_mutex);
        m_lastError.clear();
    }
    return 1;
}

// ---- Connection events

bool TRserviceserver::onConnect(TcpConnection &c, StartGate &gate)
{
    int firstTimeout = 0;
    T基本运行参数 params;
    {
        std::lock_guard lock(m_mutex);
        firstTimeout = G客户端超时;
        params = G基本运行参数;
    }
    T远程服务数据帧 frame;
    rs_readframeheadv2(c.client(), frame, firstTimeout);
    waitForStart(gate);
    if (checkLogin(c, frame) != 2)
        throw RsError(QStringLiteral("Auth false"));
    if (!m_db)
        throw RsError(QStringLiteral("no database"));

    auto item = std::make_shared<T客户端Item类>();
    item->epoch = m_epoch.load();
    复制外部远程服务数据帧(item->G远程服务数据帧, frame);
    item->loginDevuid = frame.devuid;
    item->devuid = frame.devuid;
    item->连接类型 = frame.连接类型;

    const RsJson &obj = *frame.JSON数据类;
    if (!rsJsonHas(obj, "sn"))
        throw RsError(QStringLiteral("客户端设备未能提供业务名称:%1").arg(frame.devuid));
    RsDeviceLogin login;
    login.devuid = frame.devuid;
    login.mac = rsJsonText(obj, "mac");
    login.codevercnt = rsJsonInt(obj, "codevercnt", 0);
    login.codegrp = rsJsonInt(obj, "codegrp", 0);
    login.fwver = rsJsonText(obj, "fwver");
    login.user = rsJsonText(obj, "user");
    login.sn = rsJsonText(obj, "sn");
    const int mainid = params.mainid;
    // The registration may outlast this connection's wait for it: a connection that gave up is
    // closed, so the job then writes nothing, or puts the row back offline when its write was
    // already under way.
    enum : int { RegQueued, RegRunning, RegDone, RegAbandoned };
    const auto regState = std::make_shared<std::atomic_int>(RegQueued);
    RsDbWorkers::Pending<int> registered;
    {
        // Both under the lock: the newest connection of a device and its row's order of
        // online and offline writes agree.
        std::lock_guard lock(m_mutex);
        // A session of a stopped listener registers nothing: a restart's offline marks come
        // after every registration handed in before the stop.
        if (item->epoch != m_epoch.load())
            throw RsError(QStringLiteral("server stopped"));
        if (item->连接类型 == RS_CONN_DEVICE)
            m_latestDevice.insert(frame.devuid, c.id());
        registered = m_db->submit<int>(frame.devuid, [login, mainid, regState](QSqlDatabase db) {
            int expected = RegQueued;
            if (!regState->compare_exchange_strong(expected, RegRunning))
                return 0;
            int r = 0;
            try {
                r = rs_registerdev(db, login, mainid);
            } catch (...) {
                regState->store(RegDone);
                throw;
            }
            expected = RegRunning;
            if (!regState->compare_exchange_strong(expected, RegDone))
                rs_setoffline(db, login.devuid, mainid);
            return r;
        });
    }
    try {
        item->G远程服务数据帧.连接后启用发送调试信息 = RsDbWorkers::wait(registered, m_dbWaitMs);
    } catch (...) {
        const bool written = regState->exchange(RegAbandoned) == RegDone;
        std::lock_guard lock(m_mutex);
        const auto it = m_latestDevice.constFind(frame.devuid);
        if (it != m_latestDevice.constEnd() && *it == c.id()) {
            m_latestDevice.erase(it);
            // Finished just as the wait gave up: the row goes back offline after it.
            if (written) {
                const QString devuid = frame.devuid;
                m_db->post(devuid, [devuid, mainid](QSqlDatabase db) { rs_setoffline(db, devuid, mainid); });
            }
        }
        throw;
    }

    if (item->连接类型 == RS_CONN_TELNET)
        if (SockResult r = c.client().writeAll("a", kOperatorTimeoutMs); !r)
            throw RsError(r.text);
    item->轮询终端信息计数器 = params.轮询终端信息周期;
    c.setData(item);
    {
        std::lock_guard lock(m_mutex);
        if (item->epoch == m_epoch.load())
            ++m_online;
    }
    if (启用连接消息)
        qCInfo(lcRservice) << "device" << frame.devuid << "logged in from" << c.client().peerAddress();
    return true;
}

int TRserviceserver::checkLogin(TcpConnection &c, T远程服务数据帧 &frame)
{
    if (!frame.JSON数据类)
        throw RsError(QStringLiteral("客户端未提供用户信息数据"));
    const RsJson &obj = *frame.JSON数据类;
    if (!rsJsonHas(obj, "user") || !rsJsonHas(obj, "pwd") || !rsJsonHas(obj, "sn"))
        throw RsError(QStringLiteral("没有用户名,密码或业务名称"));
    if (!m_db)
        throw RsError(QStringLiteral("no database"));
    const QString user = rsJsonText(obj, "user");
    const QString pwd = rsJsonText(obj, "pwd");
    const QString sn = rsJsonText(obj, "sn");
    frame.用户名 = user;
    const int parent = runParams().mainid;
    const QStringList stored = m_db->call<QStringList>(frame.devuid, [user, sn, parent](QSqlDatabase db) {
        return rsdbLoginPasswords(db, user, sn, parent);
    }, m_dbWaitMs);
    bool matched = false;
    for (const QString &s : stored)
        if (passwordMatches(user, sn, s, pwd)) {
            matched = true;
            break;
        }
    if (!matched)
        return -5;
    if (frame.命令ID == RS_CMD_LOGIN)
        rs_sendframe(c.client(), frame.devuid, RS_CMD_LOGIN, QString());
    return 2;
}

bool TRserviceserver::passwordMatches(const QString &user, const QString &sn, const QString &stored, const QString &typed)
{
    const QByteArray digest = QCryptographicHash::hash(typed.toUtf8(), QCryptographicHash::Sha256);
    auto cached = [&]() -> std::optional<bool> {
        std::lock_guard lock(m_mutex);
        const auto it = m_verified.constFind(stored);
        if (it == m_verified.constEnd())
            return std::nullopt;
        return constantTimeEquals(*it, digest);
    };
    if (isHashedPassword(stored)) {
        if (const auto known = cached())
            return *known;
        // One key stretch per stored hash: devices that log in together after a restart wait
        // for the first check instead of each running their own.
        std::lock_guard verifying(m_verifyMutex);
        if (const auto known = cached())
            return *known;
        if (!checkPassword(stored, typed, QString()).matched)
            return false;
        std::lock_guard lock(m_mutex);
        if (m_verified.size() >= kVerifiedCacheMax)
            m_verified.clear();
        m_verified.insert(stored, digest);
        return true;
    }
    // A clear value, as accounts were written before: accepted, then stored hashed once.
    if (!constantTimeEquals(stored.toUtf8(), typed.toUtf8()))
        return false;
    {
        std::lock_guard lock(m_mutex);
        const QString key = user + u'\n' + sn + u'\n' + stored;
        if (m_rehashing.contains(key))
            return true;
        if (m_rehashing.size() >= kVerifiedCacheMax)
            m_rehashing.clear();
        m_rehashing.insert(key);
    }
    const QString hash = hashPassword(typed);
    const int parent = runParams().mainid;
    m_db->post(user, [user, sn, parent, stored, hash](QSqlDatabase db) {
        rsdbStorePasswordHash(db, user, sn, parent, stored, hash);
    });
    return true;
}

bool TRserviceserver::onExecute(TcpConnection &c)
{
    const auto item = c.data<T客户端Item类>();
    if (!item)
        throw RsError(QStringLiteral("item obj error"));
    switch (item->连接类型) {
    case RS_CONN_DEVICE: {
        devicePass(c, *item);
        std::shared_ptr<RsPassClock> clock;
        {
            std::lock_guard lock(m_mutex);
            clock = m_clock;
        }
        return clock->waitNextPass(c);
    }
    case RS_CONN_CONSOLE: {
        int timeout = 0;
        {
            std::lock_guard lock(m_mutex);
            timeout = G客户端超时;
        }
        T远程服务数据帧 frame;
        rs_readconsolehead(c.client(), frame, timeout);
        procConsoleFrame(c, *item, frame);
        return c.pause(kRelayPauseMs);
    }
    case RS_CONN_TELNET:
        relayTelnet(c, *item);
        return c.pause(kRelayPauseMs);
    default:
        return c.pause(1000);
    }
}

void TRserviceserver::onDisconnect(TcpConnection &c)
{
    const auto item = c.data<T客户端Item类>();
    const QString why = c.errorText();
    if (!item) {
        event(QStringLiteral("connection from %1 refused: %2").arg(c.client().peerAddress(), why));
        return;
    }
    if (!why.isEmpty())
        event(QStringLiteral("connection of %1 ended: %2").arg(item->loginDevuid, why));
    std::lock_guard lock(m_mutex);
    const bool current = item->epoch == m_epoch.load();
    if (current)
        --m_online;
    if (item->连接类型 == RS_CONN_DEVICE && m_db) {
        const auto it = m_latestDevice.constFind(item->loginDevuid);
        // A session of a stopped listener that ends after a restart (which forgot the old
        // sessions) still takes its row offline, unless the device has logged in again since,
        // or the restart's offline marks are still to come: they take the row offline, and a
        // second write of the row beside them could make either fail on the update conflict.
        const bool stale = !current && it == m_latestDevice.constEnd() && !m_gate->marksPending();
        if (stale || (it != m_latestDevice.constEnd() && *it == c.id())) {
            if (!stale)
                m_latestDevice.erase(it);
            const QString devuid = item->loginDevuid;
            const int mainid = G基本运行参数.mainid;
            m_db->post(devuid, [devuid, mainid](QSqlDatabase db) { rs_setoffline(db, devuid, mainid); });
        }
    }
    item->G远程服务数据帧.JSON数据类.reset();
}

void TRserviceserver::devicePass(TcpConnection &c, T客户端Item类 &item)
{
    if (m_checkMac.load())
        isDefaultMac(c, item);

    T网络编程结构 job;
    bool armed = false;
    {
        std::lock_guard lock(item.jobMutex);
        if (item.G网络编程结构.IDE实时编程) {
            item.G网络编程结构.IDE实时编程 = false;
            cpynetprogstruct(job, item.G网络编程结构);
            armed = true;
        }
    }
    const T基本运行参数 params = runParams();
    if (armed)
        progDevice(c, item, job);
    else if (params.是否启用强制升级 == 1 && item.lua代码版本 < params.强制升级软件版本)
        otaUpdate(c, item);

    if (item.G远程服务数据帧.连接后启用发送调试信息 == 1) {
        item.G远程服务数据帧.连接后启用发送调试信息 = 0;
        const QString devuid = item.loginDevuid;
        const int mainid = params.mainid;
        m_db->post(devuid, [devuid, mainid](QSqlDatabase db) { rsdbSetDbgMsgOnConnect(db, devuid, mainid, 0); });
        T远程服务数据帧 reply;
        使用客户端连接轮询指定下位机(c, devuid, RS_CMD_STARTSENDDBGMSG, rsStartDbgMsgJson(config().控制台监听端口), {},
                                      reply);
    }

    if (++item.心跳计数器 >= kPassPeriod) {
        rs_sendframe(c.client(), item.loginDevuid, RS_CMD_KEEPALIVE, rsKeepaliveJson());
        item.心跳计数器 = 0;
    }
    if (++item.轮询终端信息计数器 >= kPassPeriod) {
        queryReportInfo(c, item);
        item.轮询终端信息计数器 = 0;
    }
}

// ---- Exchanges

int TRserviceserver::exchange(TcpConnection &c, const QString &devuid, int cmdId, const QString &json,
                              const QByteArray &attachment, T远程服务数据帧 &reply, int defaultTimeoutMs)
{
    if (!c.data<T客户端Item类>())
        throw RsError(QStringLiteral("没有客户端数据"));
    if (SockResult r = c.client().checkForDisconnect(); !r)
        throw RsError(r.text);
    rs_queryframectx(c.client(), devuid, cmdId, json, attachment, reply, defaultTimeoutMs);
    return 1;
}

std::shared_ptr<TcpConnection> TRserviceserver::findSession(const QString &devuid, int connType) const
{
    const std::shared_ptr<TcpServer> server = currentServer();
    const TcpServer::LockedConnections locked = server->lockConnections();
    const auto &list = locked.list();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const auto item = (*it)->data<T客户端Item类>();
        if (item && item->连接类型 == connType && item->loginDevuid == devuid)
            return *it;
    }
    return nullptr;
}

int TRserviceserver::轮询指定下位机(const QString &devuid, int cmdId, const QString &json, const QByteArray &attachment,
                                     T远程服务数据帧 &reply, int connType)
{
    const auto conn = findSession(devuid, connType);
    if (!conn) {
        reply.错误信息 = offlineText(devuid);
        return -1;
    }
    try {
        return exchange(*conn, devuid, cmdId, json, attachment, reply, kOperatorTimeoutMs);
    } catch (const std::exception &e) {
        reply.错误信息 = DbError::textOf(e);
        const auto rs = dynamic_cast<const RsError *>(&e);
        if (rs)
            reply.错误信息 = rs->text();
        conn->disconnect();
        return -1;
    }
}

int TRserviceserver::轮询指定下位机_完成后断开console(const QString &devuid, int cmdId, const QString &json,
                                                       const QByteArray &attachment, T远程服务数据帧 &reply, int connType)
{
    if (轮询指定下位机(devuid, cmdId, json, attachment, reply, connType) < 0)
        return -1;
    const std::shared_ptr<TcpServer> server = currentServer();
    const TcpServer::LockedConnections locked = server->lockConnections();
    for (const auto &conn : locked.list()) {
        const auto item = conn->data<T客户端Item类>();
        if (item && item->连接类型 == RS_CONN_CONSOLE && item->loginDevuid == devuid) {
            conn->disconnect();
            return 1;
        }
    }
    return -1;
}

int TRserviceserver::使用客户端连接轮询指定下位机(TcpConnection &connection, const QString &devuid, int cmdId,
                                                   const QString &json, const QByteArray &attachment,
                                                   T远程服务数据帧 &reply)
{
    if (!connection.data<T客户端Item类>())
        return 0;
    return exchange(connection, devuid, cmdId, json, attachment, reply, kOperatorTimeoutMs);
}

// ---- Database calls of the window

QList<QSqlRecord> TRserviceserver::deviceList()
{
    if (!m_db)
        throw DbError(QStringLiteral("no database"));
    const int mainid = runParams().mainid;
    return m_db->call<QList<QSqlRecord>>(QString(), [mainid](QSqlDatabase db) { return rsdbDeviceList(db, mainid); },
                                         m_dbWaitMs);
}

bool TRserviceserver::readLists(std::function<void(Lists)> done)
{
    if (!m_db)
        return false;
    const int mainid = runParams().mainid;
    m_db->post(QString(), [mainid, done](QSqlDatabase db) {
        Lists l;
        l.devices = rsdbDeviceList(db, mainid);
        l.devlog = rsdbDeviceLog(db);
        done(std::move(l));
    }, [done](const QString &error) {
        Lists l;
        l.error = error;
        done(std::move(l));
    });
    return true;
}

void TRserviceserver::postCodeName(const QString &devuid, const QString &codename, int codeid, int rowkey,
                                   std::function<void(const QString &)> failed)
{
    if (!m_db) {
        if (failed)
            failed(QStringLiteral("no database"));
        return;
    }
    m_db->post(devuid, [codename, codeid, rowkey](QSqlDatabase db) { rs_updatecodename(db, codename, codeid, rowkey); },
               std::move(failed));
}

bool TRserviceserver::postReadConfigGroup(const QString &group,
                                          std::function<void(const NameValueList &, const QString &)> done)
{
    if (!m_db)
        return false;
    const int mainid = runParams().mainid;
    m_db->post(QString(), [group, mainid, done](QSqlDatabase db) {
        NameValueList rows;
        rs_readcfggroup(db, group, rows, mainid);
        done(rows, QString());
    }, [done](const QString &error) { done(NameValueList(), error); });
    return true;
}

bool TRserviceserver::postSaveConfigGroup(const QString &group, const NameValueList &list,
                                          std::function<void(const QString &)> done)
{
    if (!m_db)
        return false;
    const int mainid = runParams().mainid;
    m_db->post(QString(), [group, list, mainid, done](QSqlDatabase db) {
        rs_savecfggroup(db, group, list, mainid);
        done(QString());
    }, done);
    return true;
}

void TRserviceserver::updateCodeName(const QString &devuid, const QString &codename, int codeid, int rowkey)
{
    if (!m_db)
        throw DbError(QStringLiteral("no database"));
    m_db->callVoid(devuid, [codename, codeid, rowkey](QSqlDatabase db) {
        rs_updatecodename(db, codename, codeid, rowkey);
    }, m_dbWaitMs);
}

void TRserviceserver::updateDevInfo(const QString &devuid, const QString &jd, const QString &wd, const QString &devname,
                                    const QString &devparam)
{
    if (!m_db)
        throw DbError(QStringLiteral("no database"));
    const int mainid = runParams().mainid;
    m_db->callVoid(devuid, [=](QSqlDatabase db) { rsdbUpdateDevInfo(db, devuid, mainid, jd, wd, devname, devparam); },
                   m_dbWaitMs);
}

// ---- Report query

void TRserviceserver::queryReportInfo(TcpConnection &c, T客户端Item类 &item)
{
    const T基本运行参数 params = runParams();
    T远程服务数据帧 reply;
    reply.轮询超时 = params.轮询超时;
    exchange(c, item.loginDevuid, RS_CMD_REPORTINFO, rsReportinfoJson(), {}, reply, RS_DEFAULT_REPLY_TIMEOUT_MS);
    if (reply.命令ID != RS_CMD_REPORTINFO)
        return;
    if (!reply.JSON数据类)
        throw RsError(QStringLiteral("Client Info data error"));
    RsReport r;
    if (const QString err = rsReadReport(*reply.JSON数据类, reply.devuid, r); !err.isEmpty())
        throw RsError(err);

    复制外部远程服务数据帧(item.G远程服务数据帧, reply);
    item.devuid = r.devuid;
    item.mac = r.mac;
    item.serverid = r.serverid;
    item.lua代码版本 = qint32(r.codevercnt);
    item.lua代码分组 = qint32(r.codegrp);
    item.虚拟机错误信息 = r.vmerrormsg;
    item.剩余内存 = QString::number(r.freemem);
    item.固件版本 = r.fwver;
    item.客户端数据 = r.devdata;
    item.虚拟机运行状态 = r.vmstate;
    item.终端禁止OTA升级 = qint32(r.allowota);
    item.lastReport = r;

    // The session's own device id names the row, whatever the reply's header says.
    r.devuid = item.loginDevuid;
    const int mainid = params.mainid;
    const bool log = params.终端数据记录方式 == 1;
    const QString project = params.项目名称;
    m_db->callVoid(item.loginDevuid, [r, mainid, log, project](QSqlDatabase db) {
        rs_updatedevlist(db, r, mainid);
        if (log)
            rs_insertdevlog(db, r, mainid, project);
    }, m_dbWaitMs);
    ++m_reports;
}

// ---- MAC assignment and code updates

int TRserviceserver::isDefaultMac(TcpConnection &c, T客户端Item类 &item)
{
    if (item.mac != QLatin1String(kRsFactoryMac1) && item.mac != QLatin1String(kRsFactoryMac2))
        return 0;
    const QString mac = m_db->call<QString>(item.loginDevuid, [](QSqlDatabase db) { return rs_takemaclist(db); },
                                            m_dbWaitMs);
    if (mac.isEmpty()) {
        // An empty MAC would leave the device without one: it keeps its factory MAC for now.
        if (!std::exchange(item.noMacLogged, true))
            qCWarning(lcRservice) << "no MAC left in maclist for device" << item.loginDevuid;
        return 0;
    }
    {
        auto lock = c.client().lockWrites();
        if (SockResult r = c.client().writeAll(rsBuildMacFrame(item.loginDevuid, mac), kOperatorTimeoutMs); !r)
            throw RsError(r.text);
        T远程服务数据帧 reply;
        rs_readframehead(c.client(), reply,
                         item.接收客户端数据时超时 > 0 ? item.接收客户端数据时超时 : RS_DEFAULT_REPLY_TIMEOUT_MS);
    }
    throw RsError(QStringLiteral("Set new mac disconnect Client"));
}

void TRserviceserver::otaUpdate(TcpConnection &c, T客户端Item类 &item)
{
    if (!c.data<T客户端Item类>())
        throw RsError(QStringLiteral("没有客户端数据"));
    T基本运行参数 params;
    T网络编程结构 package;
    {
        std::lock_guard lock(m_mutex);
        params = G基本运行参数;
        cpynetprogstruct(package, G网络编程结构);
    }
    if (!(item.lua代码版本 < params.强制升级软件版本 && item.lua代码分组 == package.本机lua代码分组))
        return;
    if (item.OTA升级计数器 <= kOtaPassesBeforeUpdate) {
        ++item.OTA升级计数器;
        return;
    }
    if (package.虚拟机数量 <= 0)
        return;
    transVmCode(c, item, package);
    item.OTA升级计数器 = 0;
    throw RsError(QStringLiteral("Code Updated Reset Client"));
}

void TRserviceserver::transVmCode(TcpConnection &c, T客户端Item类 &item, const T网络编程结构 &job)
{
    auto lock = c.client().lockWrites();
    const int n = job.虚拟机数量;
    for (int i = 0; i < n; ++i) {
        T远程服务数据帧 reply;
        reply.轮询超时 = RS_DEFAULT_REPLY_TIMEOUT_MS;
        const QString code = i < int(job.VM代码.size()) ? job.VM代码[i] : QString();
        exchange(c, item.loginDevuid, RS_CMD_TRANSVMCODE,
                 rsTransVmCodeJson(i, job.本机lua代码版本, job.本机lua代码分组), AnsiCodec::encode(code), reply,
                 RS_DEFAULT_REPLY_TIMEOUT_MS);
    }
    T远程服务数据帧 reply;
    reply.轮询超时 = RS_DEFAULT_REPLY_TIMEOUT_MS;
    exchange(c, item.loginDevuid, RS_CMD_SAVEVMCODE_REBOOT,
             rsSaveVmCodeRebootJson(n, job.本机lua代码版本, job.本机lua代码分组), {}, reply, RS_DEFAULT_REPLY_TIMEOUT_MS);
}

void TRserviceserver::postProgress(T客户端Item类 &item, const QString &text, int step)
{
    QObject *window = nullptr;
    TluaDataPoll *pool = nullptr;
    {
        std::lock_guard lock(item.jobMutex);
        window = item.编程消息窗体;
        pool = item.编程消息池;
    }
    if (window && pool)
        withWindows([&] { postWindowMessage(window, msg_plcnetmsg, pool->SetValString(text), step); });
}

void TRserviceserver::progDevice(TcpConnection &c, T客户端Item类 &item, const T网络编程结构 &job)
{
    postProgress(item, QStringLiteral("开始传输代码至客户端。"), 0);
    transVmCode(c, item, job);
    postProgress(item, QStringLiteral("代码上传成功，关闭连接，重启设备。"), 0);
    std::function<void()> done;
    {
        std::lock_guard lock(item.jobMutex);
        if (QObject *window = item.编程消息窗体)
            withWindows([&] { postWindowMessage(window, msg_plcnetmsg, 0, msg_synfina); });
        item.编程消息窗体 = nullptr;
        item.编程消息池 = nullptr;
        done = item.OTA消息;
    }
    if (done)
        done();
    throw RsError(QStringLiteral("编程完毕，中断连接后，等待设备重连"));
}

int TRserviceserver::编程指定下位机(const T网络编程结构 &job, QObject *window, TluaDataPoll *pool, bool raiseWhenOffline)
{
    auto post = [&](const QString &text, int step) {
        if (window && pool)
            withWindows([&] { postWindowMessage(window, msg_plcnetmsg, pool->SetValString(text), step); });
    };
    post(QStringLiteral("连接客户端..."), step_startcnttoplc);
    const QString devuid = job.目标设备devuid;
    const auto conn = findSession(devuid, RS_CONN_DEVICE);
    if (!conn) {
        const QString text = QStringLiteral("设备:%1离线，不能编程。").arg(devuid);
        post(text, 0);
        if (raiseWhenOffline)
            throw RsError(text);
        return -1;
    }
    post(QStringLiteral("向客户端UID:%1,IP%2:%3发送代码")
             .arg(devuid, conn->client().peerAddress())
             .arg(conn->client().peerPort()),
         0);
    const auto item = conn->data<T客户端Item类>();
    {
        std::lock_guard lock(item->jobMutex);
        cpynetprogstruct(item->G网络编程结构, job);
        item->编程消息窗体 = window;
        item->编程消息池 = pool;
        item->G网络编程结构.IDE实时编程 = true;
    }
    if (m_db) {
        const int mainid = runParams().mainid;
        m_db->post(devuid, [devuid, mainid](QSqlDatabase db) { rsdbSetDbgMsgOnConnect(db, devuid, mainid, 1); });
    }
    return 1;
}

// ---- Relays

void TRserviceserver::procConsoleFrame(TcpConnection &c, T客户端Item类 &item, T远程服务数据帧 &frame)
{
    if (!c.data<T客户端Item类>())
        throw RsError(QStringLiteral("没有客户端数据"));
    if (!frame.JSON数据类)
        throw RsError(QStringLiteral("没有JSON数据"));
    const QString devuid = item.loginDevuid;
    bool shown = false;
    {
        std::lock_guard lock(m_mutex);
        shown = (!m_ideDevice.isEmpty() && m_ideDevice == devuid) || (!m_consoleDevice.isEmpty() && m_consoleDevice == devuid);
    }
    if (!shown) {
        rs_stopdbgmsg(*this, devuid, 0);
        throw RsError(QStringLiteral("Disconnect Console "));
    }
    QString text;
    if (const QString err = rsConsoleText(*frame.JSON数据类, devuid, text); !err.isEmpty())
        throw RsError(err);
    withWindows([&] {
        if (TluaDataPoll *pool = m_consolePool.load())
            postWindowMessage(m_window.load(), WM_RS_CONSOLEMSG, pool->SetValString(text), 0);
    });
}

void TRserviceserver::relayTelnet(TcpConnection &c, T客户端Item类 &item)
{
    Q_UNUSED(item);
    if (!c.data<T客户端Item类>())
        throw RsError(QStringLiteral("没有客户端数据"));
    TcpClient &client = c.client();
    if (client.bytesAvailable() > 0) {
        const SockRead r = client.readSome(kTelnetChunk, 0);
        if (!r)
            throw RsError(r.text);
        withWindows([&] {
            if (TluaDataPoll *pool = m_telnetPool.load())
                postWindowMessage(m_window.load(), WM_RS_TELNETMSG, pool->SetValString(AnsiCodec::decode(r.data)), 0);
        });
        return;
    }
    if (SockResult r = client.checkForDisconnect(); !r)
        throw RsError(r.text);
    QString keys;
    withWindows([&] {
        if (TluaDataPoll *pool = m_telnetPool.load())
            pool->读取公用字符串(keys);
    });
    if (!keys.isEmpty())
        if (SockResult r = client.writeAll(AnsiCodec::encode(keys), kOperatorTimeoutMs); !r)
            throw RsError(r.text);
}

// ---- Decoders of device JSON

QString rsReadReport(const RsJson &o, const QString &devuid, RsReport &r)
{
    const QString bad = QStringLiteral("Client Info data error");
    for (const char *key : {"mac", "codevercnt", "codegrp", "vmerrormsg", "freemem"})
        if (!rsJsonHas(o, key))
            return bad;
    bool ok1 = true, ok2 = true, ok3 = true, ok4 = true;
    r = RsReport{};
    r.devuid = devuid;
    r.mac = rsJsonText(o, "mac");
    r.codevercnt = rsJsonInt(o, "codevercnt", 0, &ok1);
    r.codegrp = rsJsonInt(o, "codegrp", 0, &ok2);
    r.vmerrormsg = rsJsonText(o, "vmerrormsg");
    r.freemem = rsJsonInt(o, "freemem", 0, &ok3);
    r.fwver = rsJsonText(o, "fwver", QString::fromUtf8(kRsUnknownFw));
    r.devdata = rsJsonText(o, "devdata");
    r.vmstate = rsJsonText(o, "vmstate");
    r.allowota = rsJsonInt(o, "allowota", 0, &ok4);
    r.devmsg = rsJsonText(o, "devmsg");
    r.serverid = rsJsonText(o, "serverid");
    r.devparam = rsJsonText(o, "devparam");
    r.devjd = rsJsonText(o, "devjd");
    r.devwd = rsJsonText(o, "devwd");
    r.devname = rsJsonText(o, "devname");
    r.sn = rsJsonText(o, "sn");
    return ok1 && ok2 && ok3 && ok4 ? QString() : bad;
}

QString rsConsoleText(const RsJson &body, const QString &devuid, QString &out)
{
    RsJson obj = body;
    obj["devuid"] = devuid.toStdString();
    if (!rsJsonHas(obj, "dbmsg"))
        return QStringLiteral("没有远程调试信息");
    // Texts that are not valid UTF-8 cannot come from our decoder; replace rather than throw.
    out = QString::fromStdString(obj.dump(-1, ' ', false, RsJson::error_handler_t::replace));
    return {};
}

// ---- Operator commands

void rs_startdbgmsg(TRserviceserver &server, const QString &devuid, int consolePort)
{
    T远程服务数据帧 reply;
    reply.轮询超时 = 2000;
    if (server.轮询指定下位机(devuid, RS_CMD_STARTSENDDBGMSG, rsStartDbgMsgJson(consolePort), {}, reply, RS_CONN_DEVICE) <= 0)
        throw RsError(QStringLiteral("启动客户端发送调试信息失败 错误信息:%1").arg(reply.错误信息));
}

void rs_stopdbgmsg(TRserviceserver &server, const QString &devuid, int mode)
{
    T远程服务数据帧 reply;
    reply.轮询超时 = 2000;
    if (mode == 1)
        server.轮询指定下位机_完成后断开console(devuid, RS_CMD_STOPSENDDBGMSG, rsStopDbgMsgJson(), {}, reply, RS_CONN_DEVICE);
    else
        server.轮询指定下位机(devuid, RS_CMD_STOPSENDDBGMSG, rsStopDbgMsgJson(), {}, reply, RS_CONN_DEVICE);
}

void rs_startrstelnet(TRserviceserver &server, const QString &devuid, int telnetPort)
{
    T远程服务数据帧 reply;
    reply.轮询超时 = 2000;
    if (server.轮询指定下位机(devuid, RS_CMD_STARTRSTELNET, rsStartTelnetJson(telnetPort), {}, reply, RS_CONN_DEVICE) <= 0)
        throw RsError(QStringLiteral("启动客户端Telnet失败 错误信息:%1").arg(reply.错误信息));
}

int rs_setdevparam(TRserviceserver &server, const QString &devuid, const QString &devname, const QString &jd,
                   const QString &wd, const QString &devparam)
{
    T远程服务数据帧 reply;
    if (server.轮询指定下位机(devuid, RS_CMD_SETPARAM, rsSetParamJson(jd, wd, devname, devparam), {}, reply,
                               RS_CONN_DEVICE) < 1)
        return -1;
    server.updateDevInfo(devuid, jd, wd, devname, devparam);
    return 1;
}
