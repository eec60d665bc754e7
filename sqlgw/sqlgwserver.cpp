#include "sqlgwserver.h"

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>

#include "core/db/dberror.h"
#include "core/helpers/langtext.h"
#include "core/helpers/portrange.h"
#include "devcomm/tcpserver.h"

std::optional<ConnectionDef> sqlgwPoolDef(const TTrtdb_Info &info)
{
    const QString type = info.数据库类型.trimmed().toUpper();
    ConnectionDef d;
    if (type == u"MYSQL")
        d.driver = DbDriver::MySql;
    else if (type == u"MSSQL")
        d.driver = DbDriver::MsSql;
    else
        return std::nullopt;
    d.name = QStringLiteral("sqlgw") + QString::number(info.Mainid);
    d.server = info.数据库IP;
    d.port = info.数据库端口;
    d.database = info.数据库名称;
    d.user = info.数据库用户名;
    d.password = info.数据库口令;
    d.connectOptions = d.driver == DbDriver::MySql ? QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5")
                                                   : QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=5");
    d.poolMaximum = 10000;
    d.idleTimeoutMs = 5000;
    return d;
}

TSqlGWServer::TSqlGWServer()
    : m_defs(&ConnectionDefs::global())
    , m_programDir(QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString())
{
}

TSqlGWServer::~TSqlGWServer()
{
    ShutdownThread();
    freeself();
}

void TSqlGWServer::initself()
{
    TBaseTCPIPServerDevClass::initself();
    m_slaveCliCnt = 0;
}

void TSqlGWServer::setHandshake(int timeoutMs, std::function<std::uint8_t()> randomByte)
{
    m_handshakeTimeoutMs = timeoutMs;
    m_randomByte = std::move(randomByte);
}

void TSqlGWServer::setState(const QString &text)
{
    std::lock_guard lock(m_workMutex);
    GTCPIPServer_WorkInfo.WorkStateStr = text;
}

void TSqlGWServer::SetGZConnection(const ConnectionDef &console, bool resetCounts)
{
    m_consoleDef = console.name;
    m_stateWriter.setConsole(m_defs, m_consoleDef);
    const auto old = m_defs->definition(console.name);
    if (!old || old->server != console.server || old->database != console.database || old->user != console.user
        || old->password != console.password || old->port != console.port || old->driver != console.driver)
        m_defs->define(console);
    if (!resetCounts)
        return;
    int mainid = 0;
    {
        std::lock_guard g(m_infoMutex);
        mainid = GMirrow_Info.Mainid;
    }
    QSqlQuery q(m_defs->database(m_consoleDef));
    if (!q.prepare(QStringLiteral("update TDTDB_UID set CONNCNT=0 where PARENTID=:PARENTID")))
        throw DbError(QStringLiteral("reset connection counts"), q.lastError());
    q.bindValue(QStringLiteral(":PARENTID"), mainid);
    if (!q.exec())
        throw DbError(QStringLiteral("reset connection counts"), q.lastError());
}

void TSqlGWServer::listenOn(const QString &ip, int port)
{
    if (GSlaveIdTCPServer)
        GSlaveIdTCPServer->stop(5000);
    m_stateWriter.setConsole(m_defs, m_consoleDef);
    m_stateWriter.start();
    GSlaveIdTCPServer = std::make_unique<TcpServer>();
    GSlaveIdTCPServer->setOnConnect([this](TcpConnection &c) { return onConnect(c); });
    GSlaveIdTCPServer->setOnExecute([this](TcpConnection &c) { return onExecute(c); });
    GSlaveIdTCPServer->setOnDisconnect([this](TcpConnection &c) { onDisconnect(c); });
    // 0 lets the system choose (listenPort() tells which); a port that does not fit is refused,
    // never bound as the number cut to 16 bits.
    QString refusal;
    const auto wanted = portOf(port, PortZero::SystemPicks, &refusal);
    if (!wanted)
        throw std::runtime_error(refusal.toStdString());
    const SockResult r = GSlaveIdTCPServer->listen(ip, *wanted, 50000);
    if (!r.ok())
        throw std::runtime_error(r.text.toStdString());
}

bool TSqlGWServer::StartSlaveServer(const TTrtdb_Info &info)
{
    const TTrtdb_Info copy = info;
    GSQLconnect = sqlgwPoolDef(copy);
    const QString name = QStringLiteral("sqlgw") + QString::number(copy.Mainid);
    // A definition of a kind we cannot reach is not kept: its sessions answer with errors.
    if (GSQLconnect)
        m_defs->define(*GSQLconnect);
    else
        m_defs->remove(name);
    {
        std::lock_guard g(m_infoMutex);
        GMirrow_Info = copy;
    }
    {
        std::lock_guard lock(m_workMutex);
        GTCPIPServer_WorkInfo.ServerListIP = copy.ServerListIP;
        GTCPIPServer_WorkInfo.ServerListPort = copy.ServerListPort;
    }
    listenOn(copy.ServerListIP, copy.ServerListPort);
    std::lock_guard lock(m_workMutex);
    GTCPIPServer_WorkInfo.ServerRunning = 1;
    GTCPIPServer_WorkInfo.WorkStateStr = getmsgstr(QStringLiteral("msg_srv_waitforclient"));
    return true;
}

void TSqlGWServer::stopslaveserver()
{
    if (GSlaveIdTCPServer)
        GSlaveIdTCPServer->stop(5000);
    m_stateWriter.stop();
    std::lock_guard lock(m_workMutex);
    GTCPIPServer_WorkInfo.ServerRunning = 0;
}

void TSqlGWServer::freeself()
{
    // After the stop's wait: the sessions still inside a statement are joined here.
    GSlaveIdTCPServer.reset();
    // Every session has ended: what they queued for the console is written now.
    m_stateWriter.stop();
}

void TSqlGWServer::closeAll()
{
    {
        std::lock_guard lock(m_workMutex);
        GTCPIPServer_WorkInfo.ServerRunning = 0;
    }
    if (GSlaveIdTCPServer)
        GSlaveIdTCPServer->stop(0);
}

qint32 TSqlGWServer::ConfigDevParams(void *, int act, void *data, int size)
{
    const auto sized = [&](int want) { return size == want && data; };
    switch (act) {
    case ACT_SQLGW_NTOCOUNT:
        if (!sized(SIZE_SQLGW_INT))
            return -1;
        *static_cast<qint32 *>(data) = NTOCount.load();
        return 0;
    case ACT_SQLGW_OTNCOUNT:
        if (!sized(SIZE_SQLGW_INT))
            return -1;
        *static_cast<qint32 *>(data) = OTNCount.load();
        return 0;
    case ACT_SQLGW_STATETEXT:
        if (!sized(SIZE_SQLGW_TEXT))
            return -1;
        *static_cast<QString *>(data) = stateText();
        return 0;
    case ACT_SQLGW_LISTENIP: {
        if (!sized(SIZE_SQLGW_TEXT))
            return -1;
        std::lock_guard lock(m_workMutex);
        GTCPIPServer_WorkInfo.ServerListIP = *static_cast<const QString *>(data);
        return 0;
    }
    case ACT_SQLGW_LISTENPORT: {
        if (!sized(SIZE_SQLGW_INT))
            return -1;
        std::lock_guard lock(m_workMutex);
        GTCPIPServer_WorkInfo.ServerListPort = *static_cast<const qint32 *>(data);
        return 0;
    }
    case ACT_SQLGW_START:
        try {
            TTrtdb_Info info;
            {
                std::lock_guard g(m_infoMutex);
                info = GMirrow_Info;
            }
            GSQLconnect = sqlgwPoolDef(info);
            const TTCPIPServer_WorkInfo w = workInfo();
            listenOn(w.ServerListIP, w.ServerListPort);
            std::lock_guard lock(m_workMutex);
            GTCPIPServer_WorkInfo.ServerRunning = 1;
            GTCPIPServer_WorkInfo.WorkStateStr = getmsgstr(QStringLiteral("msg_srv_waitforclient"));
            return 0;
        } catch (const std::exception &e) {
            setState(DbError::textOf(e));
            return -1;
        }
    case ACT_SQLGW_STOP:
        try {
            {
                std::lock_guard lock(m_workMutex);
                GTCPIPServer_WorkInfo.ServerRunning = 0;
            }
            if (GSlaveIdTCPServer)
                GSlaveIdTCPServer->stop(5000);
            m_stateWriter.stop();
            return 0;
        } catch (const std::exception &e) {
            setState(DbError::textOf(e));
            return -1;
        }
    default:
        return 0;
    }
}

bool TSqlGWServer::StartService()
{
    ClientHistory.clear();
    if (ConfigDevParams(this, ACT_SQLGW_START, nullptr, 0) != 0)
        return false;
    Resume();
    return true;
}

bool TSqlGWServer::StopService()
{
    ConfigDevParams(this, ACT_SQLGW_STOP, nullptr, 0);
    Terminate();
    WaitFor();
    freeself();
    ClientHistory.clear();
    return true;
}

void TSqlGWServer::Execute()
{
    while (!Terminated())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

quint16 TSqlGWServer::listenPort() const
{
    return GSlaveIdTCPServer && GSlaveIdTCPServer->isListening() ? GSlaveIdTCPServer->serverPort() : 0;
}

bool TSqlGWServer::onConnect(TcpConnection &c)
{
    ++m_slaveCliCnt;
    TTrtdb_Info info;
    {
        std::lock_guard g(m_infoMutex);
        GMirrow_Info.SlaveSersh = 1;
        info = GMirrow_Info;
    }
    auto session = std::make_shared<TThdevItem_DL>();
    GwSessionEnv env;
    env.defs = m_defs;
    env.consoleDef = m_consoleDef;
    env.lockPool = SelfDevUIDLockpoll;
    env.stateWriter = &m_stateWriter;
    env.programDir = m_programDir;
    env.handshakeTimeoutMs = m_handshakeTimeoutMs;
    env.randomByte = m_randomByte;
    session->initself(info, env);
    c.setData(session);
    if (info.加密方式 == 1 && session->encyshake(c) < 0)
        throw GwSessionError("Shake false");
    return true;
}

bool TSqlGWServer::onExecute(TcpConnection &c)
{
    const auto session = c.data<TThdevItem_DL>();
    if (!session)
        throw GwSessionError("Thread Item Obj error");
    // The wait for the next frame is the read of its first bytes: it also sees a device that
    // ended the connection, with no extra look at the socket per frame.
    if (!session->awaitFrame(c))
        return false;
    const int res = session->handleFrame(c);
    if (res > 0)
        NTOCount += res;
    return true;
}

void TSqlGWServer::onDisconnect(TcpConnection &c)
{
    --m_slaveCliCnt;
    if (const auto session = c.data<TThdevItem_DL>())
        session->disconnected(c.listenPort());
}

void TSqlGWServer::delclient(int mainid, const QString &uid, int port)
{
    if (!GSlaveIdTCPServer)
        return;
    // A snapshot: neither the connection list nor a session is held while connections close.
    const QString device = uid.toLower();
    for (const auto &c : GSlaveIdTCPServer->connections())
        if (const auto s = c->data<TThdevItem_DL>();
            s && s->mainid == mainid && int(c->listenPort()) == port && s->deviceUid() == device) {
            s->markRemoved();
            c->disconnect();
        }
}

void TSqlGWServer::disallclient()
{
    if (!GSlaveIdTCPServer)
        return;
    const auto list = GSlaveIdTCPServer->connections();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        (*it)->disconnect();
}

void TSqlGWServer::recntdbserver()
{
    if (!GSlaveIdTCPServer)
        return;
    const auto list = GSlaveIdTCPServer->connections();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (const auto s = (*it)->data<TThdevItem_DL>())
            s->重连所有数据库连接();
}
