#include "gwctrl/th_gwctrlcli.h"

#include <atomic>

#include <QDateTime>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "core/db/dberror.h"
#include "devcomm/tcpclient.h"
#include "gwctrl/mbframe.h"

Q_LOGGING_CATEGORY(lcGwctrl, "brimlo.gwctrl")

using namespace gwmb;

namespace {

// Pause between two valves of a round, ms.
constexpr int ValvePauseMs = 1000;
// Pause while the polling is paused, ms.
constexpr int PausedMs = 1000;

std::atomic_int g_running{0};

} // namespace

int TGWCtrlCli::runningCount()
{
    return g_running.load();
}

TGWCtrlCli::TGWCtrlCli() = default;

TGWCtrlCli::~TGWCtrlCli()
{
    // Execute uses this object's members: it must end before they go.
    ShutdownThread();
}

void TGWCtrlCli::initself()
{
    TBaseThreadDevClass::initself();
    GTCPIPClient = std::make_unique<TcpClient>();
    StopQuerygw.store(0);
}

qint32 TGWCtrlCli::ConfigDevParams(void *, int act, void *Withdata, int WithDatasize)
{
    switch (act) {
    case 401:
        if (WithDatasize != 4 || !Withdata)
            return -1;
        *static_cast<qint32 *>(Withdata) = NTOCount.load();
        return 0;
    case 402:
    case 2601:
        return WithDatasize == 4 ? 0 : -1;
    case 404:
    case 2600:
        return WithDatasize == 8 ? 0 : -1;
    default:
        return 0;
    }
}

bool TGWCtrlCli::StartService()
{
    Resume();
    return true;
}

bool TGWCtrlCli::StopService()
{
    ConfigDevParams(this, 2603, nullptr, 0);
    Terminate();
    // The thread may be connecting, reading or pausing: all of them wake, and nothing it uses is
    // freed before it has left its loop.
    WaitFor();
    if (!Started() || Finished())
        GTCPIPClient.reset();
    return true;
}

void TGWCtrlCli::TerminatedSet()
{
    {
        // The flag is up already; passing through the lock means a pause is either waiting (and
        // gets the notify) or has yet to test the flag.
        std::lock_guard lock(m_pauseMutex);
    }
    m_pauseCv.notify_all();
    if (GTCPIPClient)
        GTCPIPClient->cancel();
}

void TGWCtrlCli::SetGZConnection(const ConnectionDef &def)
{
    m_dbDef = def;
}

int TGWCtrlCli::StartSlaveServer(const TGWCtrl_Info &info)
{
    GMirrow_Info = info;
    return 1;
}

bool TGWCtrlCli::pause(int ms)
{
    std::unique_lock lock(m_pauseMutex);
    m_pauseCv.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 0), [this] { return Terminated(); });
    return Terminated();
}

int TGWCtrlCli::getwgwlst(QSqlDatabase db)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select gwsid from GWCTRL where parentid=:parentid order by MAINID"));
    q.bindValue(QStringLiteral(":parentid"), GMirrow_Info.Mainid);
    if (!q.exec())
        throw DbError(QStringLiteral("valve list"), q.lastError());
    std::vector<int> list;
    while (q.next())
        list.push_back(q.value(0).toInt());
    q.finish();
    std::lock_guard lock(m_listMutex);
    m_list = list;
    return int(m_list.size());
}

std::vector<int> TGWCtrlCli::valveList() const
{
    std::lock_guard lock(m_listMutex);
    return m_list;
}

void TGWCtrlCli::更新阀门列表()
{
    // The walk works from its own copy of the list, so a refresh never disturbs it; the thread
    // reads the list again at the start of every round.
}

void TGWCtrlCli::setOnGWCUpEvent(TGWCUpEvent event)
{
    std::lock_guard lock(m_eventMutex);
    FOnGWCUpEvent = std::move(event);
}

void TGWCtrlCli::raiseUpEvent()
{
    std::lock_guard lock(m_eventMutex);
    if (FOnGWCUpEvent && !Terminated())
        FOnGWCUpEvent(nullptr);
}

TGWCtrlCli::LinkState TGWCtrlCli::linkState() const
{
    std::lock_guard lock(m_linkMutex);
    return m_link;
}

void TGWCtrlCli::linkFailed(const QString &error)
{
    std::lock_guard lock(m_linkMutex);
    // Logged once per failure, not on every retry: the module's row shows it meanwhile.
    if (m_link.error != error)
        qCInfo(lcGwctrl) << "module" << GMirrow_Info.Mainid << error;
    m_link.error = error;
}

void TGWCtrlCli::linkAnswered()
{
    std::lock_guard lock(m_linkMutex);
    m_link.error.clear();
    m_link.lastSuccess = QDateTime::currentDateTime();
}

int TGWCtrlCli::pollvalve(int station, QSqlDatabase db, TcpClient &client, const TGWCtrl_Info &info, QString *error)
{
    const quint8 unit = quint8(station);
    quint16 mode = 0, group = 0, temp = 0, opening = 0, settemp = 0, state = 0;
    Words w;
    // A value whose read fails stays 0; only a lost gateway ends the valve.
    auto read = [&](quint8 u, quint16 reg, quint16 count) { return mbreadregs(u, reg, count, client, info, w, error); };
    if (int r = read(unit, RegImage, PollImageCount); r == MB_CONN)
        return MB_CONN;
    else if (r == MB_OK) {
        mode = w[1];
        group = w[10];
    }
    for (auto [reg, field] : {std::pair{RegRTemp, &temp}, std::pair{RegOpening, &opening},
                              std::pair{RegSetRTemp, &settemp}}) {
        const int r = read(unit, reg, 1);
        if (r == MB_CONN)
            return MB_CONN;
        if (r == MB_OK)
            *field = w[0];
    }
    if (read(unit, RegValve204, 1) == MB_CONN)
        return MB_CONN;
    if (read(wgw_unitid, quint16(RegGroupStateBase + group), 1) == MB_CONN)
        return MB_CONN;
    if (int r = read(unit, RegCommStat, 1); r == MB_CONN)
        return MB_CONN;
    else if (r == MB_OK)
        state = w[0];

    QSqlQuery q(db);
    q.prepare(QStringLiteral("update GWCTRL set lastupdate = :lastupdate,rtemp = :rtemp,opening=:opening,"
                             "commstat=:commstat,SETRTEMP=:SETRTEMP,GRCTRL=:GRCTRL "
                             "where parentid=:parentid and gwsid=:gwsid "));
    q.bindValue(QStringLiteral(":lastupdate"), QDateTime::currentDateTime());
    q.bindValue(QStringLiteral(":rtemp"), temp / 10.0);
    q.bindValue(QStringLiteral(":opening"), opening / 10.0);
    q.bindValue(QStringLiteral(":commstat"), int(state));
    q.bindValue(QStringLiteral(":SETRTEMP"), settemp / 10.0);
    q.bindValue(QStringLiteral(":GRCTRL"), int(mode) * 100 + int(group));
    q.bindValue(QStringLiteral(":parentid"), info.Mainid);
    q.bindValue(QStringLiteral(":gwsid"), station);
    if (!q.exec())
        throw DbError(QStringLiteral("valve %1").arg(station), q.lastError());
    q.finish();
    return MB_OK;
}

bool TGWCtrlCli::connectGateway()
{
    TcpClient &client = *GTCPIPClient;
    if (client.isConnected() && client.checkForDisconnect())
        return true;
    client.close();
    if (Terminated())
        return false;
    ++m_connects;
    SockResult r = gwmb::connectGateway(client, GMirrow_Info, GMirrow_Info.TCPIP通讯超时);
    if (!r) {
        // A stop cancels the connect: that is no failure of the gateway.
        if (!Terminated())
            linkFailed(r.text);
        return false;
    }
    linkAnswered();
    return true;
}

void TGWCtrlCli::walk(QSqlDatabase db)
{
    std::lock_guard lock(GThlock);
    for (int station : valveList()) {
        if (Terminated())
            return;
        QString error;
        if (pollvalve(station, db, *GTCPIPClient, GMirrow_Info, &error) == MB_CONN) {
            NTOCount.fetch_add(1);
            if (!Terminated())
                linkFailed(error);
            return;
        }
        linkAnswered();
        raiseUpEvent();
        if (pause(ValvePauseMs))
            return;
    }
}

void TGWCtrlCli::Execute()
{
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("gwctrl-%1-%2").arg(GMirrow_Info.Mainid).arg(counter++);
    ++g_running;
    {
        QSqlDatabase db;
        while (!Terminated()) {
            try {
                if (!db.isOpen())
                    db = ConnectionDefs::open(m_dbDef, name);
                if (StopQuerygw.load() == 1) {
                    ++m_pausedLoops;
                    pause(PausedMs);
                    continue;
                }
                if (!connectGateway()) {
                    pause(GMirrow_Info.重试连接超时);
                    continue;
                }
                ++m_rounds;
                if (getwgwlst(db) == 0) {
                    pause(GMirrow_Info.重试连接超时);
                    continue;
                }
                walk(db);
                pause(GMirrow_Info.总轮询间隔);
            } catch (const std::exception &e) {
                // The database went away or refused a statement: open it again after the pause.
                qCWarning(lcGwctrl) << "module" << GMirrow_Info.Mainid << DbError::textOf(e);
                db.close();
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(name);
                pause(GMirrow_Info.重试连接超时);
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    --g_running;
}
