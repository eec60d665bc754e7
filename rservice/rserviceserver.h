#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QSqlRecord>
#include <QString>

#include "core/helpers/namevaluelist.h"
#include "devcomm/tcpserver.h"
#include "lua/luaprot_global.h"
#include "rservice/rsdb.h"
#include "rservice/rsframe.h"

class QObject;
class RsDbWorkers;
class TluaDataPoll;

// Window messages of the remote-service window (wParam: a slot of its console or telnet pool).
constexpr int WM_RS_CONSOLEMSG = 1924;
constexpr int WM_RS_TELNETMSG = 1925;

constexpr size_t RS_SESSION_STACK_BYTES = 256 * 1024;

constexpr char kRsFactoryMac1[] = "000102030405";
constexpr char kRsFactoryMac2[] = "010203040506";

struct T远程服务配置
{
    QString 服务器监听IP;
    qint32 服务器监听端口 = 0;
    qint32 控制台监听端口 = 0;
    qint32 远程telnet监听端口 = 0;
    qint32 客户端超时 = 0;
    qint32 启用自动配置MAC = 0;
    qint32 OTA升级间隔 = 0;
    qint32 OTA等待升级完成时间 = 0;
    qint32 OTA升级模式 = 0;
    qint32 OTA升级服务状态 = 0;
};

struct T基本运行参数
{
    qint32 加密模式 = 0;
    qint32 加密握手超时 = 0;
    QString 加密密钥;
    qint32 认证模式 = 0;
    QString 全局口令;
    qint32 自动启动 = 0;
    qint32 发送心跳周期 = 0;
    qint32 是否启用强制升级 = 0;
    qint32 强制升级软件版本 = 0;
    qint32 mainid = 0;
    qint32 轮询终端信息周期 = 0;
    qint32 轮询超时 = 0;
    qint32 终端数据记录方式 = 0;
    QString 连接池名称;
    QString 项目名称;
};

// One per connection, kept in the connection's data slot. The connection's own thread owns
// it; the fields the operator's thread writes (the programming job and its window) are guarded
// by jobMutex.
class T客户端Item类
{
public:
    QString devuid;
    QString mac;
    QString serverid;
    qint32 lua代码版本 = 0;
    qint32 lua代码分组 = 0;
    QString 虚拟机错误信息;
    QString 剩余内存;
    QString 固件版本;
    qint32 应用控制 = 0;
    T远程服务数据帧 G远程服务数据帧;
    T网络编程结构 G网络编程结构;
    qint32 购水控制 = 0;
    qint32 连接类型 = 0;
    qint32 发送应用控制成功计数 = 0;
    qint32 发送应用控制失败计数 = 0;
    qint32 控制应用状态 = 0;
    qint32 心跳计数器 = 0;
    qint32 轮询终端信息计数器 = 0;
    qint32 接收客户端数据时超时 = 0;
    qint32 OTA升级计数器 = 0;
    qint32 OTA升级操作 = 0;
    std::function<void()> OTA消息; // called when a programming transfer ends, when set
    qint32 终端禁止OTA升级 = 0;
    QString 客户端数据;
    QString 虚拟机运行状态;
    QObject *编程消息窗体 = nullptr;
    TluaDataPoll *编程消息池 = nullptr;

    // The device id of the connection's login frame: set before the session is kept, never
    // changed, so operator threads may compare it without a lock.
    QString loginDevuid;
    // The listener generation that accepted the connection (see TRserviceserver::停止服务器).
    quint64 epoch = 0;
    std::mutex jobMutex;
    RsReport lastReport;
    bool noMacLogged = false;
};

// The wait between two passes of a device connection. The default sleeps 1000 ms (woken at
// once by a stop); tests and the benchmark put in their own clock.
class RsPassClock
{
public:
    virtual ~RsPassClock() = default;
    // False when the connection is ending.
    virtual bool waitNextPass(TcpConnection &connection) { return connection.pause(1000); }
};

// The remote-service server: one listener on the device, console and telnet ports, one thread
// per connection. Start, stop and the operator commands are called from the window's thread;
// every exchange on a device connection takes that connection's exchange lock, and the
// connection list is only held while a session is looked up. A stop lets the ports and the
// connections go at once; the sessions still ending are waited for and joined by the
// reaper (ServerReaper), and the destructor waits for them.
class TRserviceserver final
{
public:
    TRserviceserver();
    ~TRserviceserver();
    TRserviceserver(const TRserviceserver &) = delete;
    TRserviceserver &operator=(const TRserviceserver &) = delete;

    void initself();

    // The database (the module's "rservice"+Mainid definition). Returns at once: the database
    // threads create the Firebird file and the missing tables before any other job of this
    // server; failed gets the failure's text on a database thread. Call before the start.
    void setDatabase(const ConnectionDef &def, int workerCount = 4,
                     std::function<void(const QString &error)> failed = {});
    RsDbWorkers *database() const { return m_db.get(); }
    // How long a session or the window waits for a database answer (15 s; tests shorten it).
    void setDatabaseWaitMs(int ms) { m_dbWaitMs = ms; }

    // Called on a database thread (or at once, without a database) when the start's database
    // work is over: the module's rows are marked offline and devices may register. error is
    // the marking's failure; the server serves all the same.
    using Ready = std::function<void(const QString &error)>;

    // Reads the NET keys (missing ones are written back to list), then starts. 1, or -1 with
    // lastError() when a port is no number in 0..65535 (0: the system chooses; config() tells
    // which) or the listener failed. A refused port leaves a running listener as it was.
    int 用配置参数启动服务器(NameValueList &list, Ready ready = {});
    void 用配置参数更新服务器运行参数(NameValueList &list);
    // Binds the ports at once and returns; marking the rows offline goes to the database
    // threads, and a device's login waits for it (within the database bound), so that no
    // registration comes before it. ready follows when 1 is returned.
    int 启动服务器(const QString &address, int devicePort, int consolePort, int telnetPort, int clientTimeoutMs,
                   Ready ready = {});
    // Returns at once: the ports are free and every connection is closed; the session threads
    // end and are joined on the reaper's thread within the stop bound (then without one).
    // lastError() is cleared.
    int 停止服务器();
    bool isRunning() const;
    QString 读取连接池() const;
    QString lastError() const;

    int 轮询指定下位机(const QString &devuid, int cmdId, const QString &json, const QByteArray &attachment,
                        T远程服务数据帧 &reply, int connType);
    int 轮询指定下位机_完成后断开console(const QString &devuid, int cmdId, const QString &json,
                                          const QByteArray &attachment, T远程服务数据帧 &reply, int connType);
    int 使用客户端连接轮询指定下位机(TcpConnection &connection, const QString &devuid, int cmdId, const QString &json,
                                      const QByteArray &attachment, T远程服务数据帧 &reply);
    // Arms a programming job for the device's connection; progress texts go to window through
    // pool. Offline: -1 (and RsError with raiseWhenOffline).
    int 编程指定下位机(const T网络编程结构 &job, QObject *window, TluaDataPoll *pool, bool raiseWhenOffline);

    // The rows the window shows, read on a database thread without waiting: done gets them, or
    // the failure's text, on that thread. False (done not called) without a database.
    struct Lists
    {
        QList<QSqlRecord> devices; // this module's devlist rows, newest first
        QList<QSqlRecord> devlog;
        QString error;
    };
    bool readLists(std::function<void(Lists)> done);
    // Writes a device's code name and id on a database thread; failed gets the failure's text there.
    // The write goes in turn with the device's other writes to its row (its logins, reports and
    // offline mark, its console connection's login among them), keyed by devuid, so the row is
    // never written by two transactions at once.
    void postCodeName(const QString &devuid, const QString &codename, int codeid, int rowkey,
                      std::function<void(const QString &)> failed);

    // The module's settings group of RSERVICECFG, read or saved on a database thread in turn
    // with the creation of the tables; done gets the rows or the failure's text there. False
    // (done not called) without a database.
    bool postReadConfigGroup(const QString &group, std::function<void(const NameValueList &rows, const QString &error)> done);
    bool postSaveConfigGroup(const QString &group, const NameValueList &list, std::function<void(const QString &error)> done);

    // Run on the database threads, waiting up to the database bound. Throw DbError.
    QList<QSqlRecord> deviceList();
    void updateCodeName(const QString &devuid, const QString &codename, int codeid, int rowkey);
    void updateDevInfo(const QString &devuid, const QString &jd, const QString &wd, const QString &devname,
                       const QString &devparam);

    // Window and pools (owned by the window). Sessions and the operator's threads post to
    // them, and to the progress windows of programming jobs, until detachWindows().
    void set主窗体(QObject *window) { m_window = window; }
    void setPools(TluaDataPoll *console, TluaDataPoll *telnet);
    // From its return on, no thread of this server touches the window, its pools, the
    // progress windows or the event sink: they may go while the sessions still end. Waits only
    // for a post under way. For good: nothing is posted after it.
    void detachWindows();
    // The device ids the console window and the Lua IDE window show (empty: none). Console
    // frames of other devices stop their messages.
    void setConsoleWindowDevice(const QString &devuid);
    void setIdeWindowDevice(const QString &devuid);

    // Seams for tests and the benchmark: the pass clock, the server's automatic-update package
    // and the MAC check (both stay off unless set after the start).
    void setPassClock(std::shared_ptr<RsPassClock> clock);
    void setAutoUpdate(const T网络编程结构 &package, bool enabled, int minVersion);
    void set检查并设置MAC(bool on) { m_checkMac = on; }
    // Connection threads start with RS_SESSION_STACK_BYTES: thousands of sessions each touch
    // only the few pages their frames need, and their receive buffers grow with the frame read
    // (at most RS_MAX_JSON_BYTES), never with a declared length.
    // Applies from the next start.
    void setThreadStackSize(size_t bytes) { m_stackSize = bytes; }
    // Receives the text of every refused or ended connection (also logged); any thread calls it.
    void setEventSink(std::function<void(const QString &)> sink);

    T远程服务配置 config() const;
    T基本运行参数 runParams() const;
    int 在线计数() const { return m_online.load(); }
    int sessionCount() const;
    // Reports answered since the start (all sessions).
    qint64 reportCount() const { return m_reports.load(); }

    // Pieces of the device loop, for the routines of this unit.
    void queryReportInfo(TcpConnection &connection, T客户端Item类 &item);
    int isDefaultMac(TcpConnection &connection, T客户端Item类 &item);
    void otaUpdate(TcpConnection &connection, T客户端Item类 &item);
    void progDevice(TcpConnection &connection, T客户端Item类 &item, const T网络编程结构 &job);
    void transVmCode(TcpConnection &connection, T客户端Item类 &item, const T网络编程结构 &job);
    void procConsoleFrame(TcpConnection &connection, T客户端Item类 &item, T远程服务数据帧 &frame);
    void relayTelnet(TcpConnection &connection, T客户端Item类 &item);

private:
    // Closed while a start's database work runs; a listener's sessions wait at its gate before
    // their first database call. A stop abandons the old listener's gate.
    struct StartGate
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = true;
        bool abandoned = false;
        void set(bool isOpen, bool isAbandoned);
        // Its start's offline marks are still to come.
        bool marksPending();
    };
    void waitForStart(StartGate &gate);
    bool onConnect(TcpConnection &c, StartGate &gate);
    bool onExecute(TcpConnection &c);
    void onDisconnect(TcpConnection &c);
    void devicePass(TcpConnection &c, T客户端Item类 &item);
    int checkLogin(TcpConnection &c, T远程服务数据帧 &frame);
    bool passwordMatches(const QString &user, const QString &sn, const QString &stored, const QString &typed);
    std::shared_ptr<TcpConnection> findSession(const QString &devuid, int connType) const;
    int exchange(TcpConnection &c, const QString &devuid, int cmdId, const QString &json,
                 const QByteArray &attachment, T远程服务数据帧 &reply, int defaultTimeoutMs);
    void postProgress(T客户端Item类 &item, const QString &text, int step);
    void readNetKeys(NameValueList &list);
    void event(const QString &text);
    // Runs use while the windows are there (see detachWindows).
    template<class F>
    void withWindows(F &&use) const
    {
        std::shared_lock lock(m_windowMutex);
        if (!m_windowsGone)
            use();
    }
    int dbWaitMs() const { return m_dbWaitMs; }
    std::shared_ptr<TcpServer> currentServer() const;
    // Lets the current listener go (see 停止服务器) and puts a fresh one in its place.
    void handOverServer();
    std::shared_ptr<TcpServer> makeServer(const std::shared_ptr<StartGate> &gate);
    QString reaperTag() const;

    std::shared_ptr<TcpServer> m_server; // replaced under m_mutex by the window's thread
    std::shared_ptr<StartGate> m_gate;   // m_server's, replaced with it
    std::atomic<size_t> m_stackSize{RS_SESSION_STACK_BYTES};
    std::atomic<quint64> m_epoch{1};
    std::unique_ptr<RsDbWorkers> m_db;
    std::shared_ptr<RsPassClock> m_clock;
    std::atomic_int m_dbWaitMs{15000};

    mutable std::mutex m_mutex; // guards what the window's thread sets while sessions read it
    int G客户端超时 = 300000;
    T远程服务配置 G远程服务配置;
    T基本运行参数 G基本运行参数;
    T网络编程结构 G网络编程结构;
    QString m_lastError;
    std::function<void(const QString &)> m_eventSink;
    QString m_consoleDevice;
    QString m_ideDevice;
    // The newest device connection of each device id: a stale connection's end leaves its row online.
    QHash<QString, quint64> m_latestDevice;
    // Verified passwords: stored hash -> SHA-256 of the password that matched it, so that a
    // thousand devices of one account pay for one key stretch.
    QHash<QString, QByteArray> m_verified;
    QSet<QString> m_rehashing; // clear values whose hash is on its way to the database
    std::mutex m_verifyMutex;

    mutable std::shared_mutex m_windowMutex; // held shared by every post to a window or pool
    bool m_windowsGone = false;
    std::atomic<QObject *> m_window{nullptr};
    std::atomic<TluaDataPoll *> m_consolePool{nullptr};
    std::atomic<TluaDataPoll *> m_telnetPool{nullptr};

    std::atomic_bool m_checkMac{false};
    std::atomic_int m_online{0};
    std::atomic<qint64> m_reports{0};
    qint32 启用连接消息 = 0;
    qint32 已升级数量计数 = 0;
    int 模块主ID = 0;
    QString 连接池;
};

// Decoders of device JSON (never throw): the 1002 report into r (error: "Client Info data
// error"), and a console body with the device id added, as the text handed to the window.
QString rsReadReport(const RsJson &body, const QString &devuid, RsReport &r);
QString rsConsoleText(const RsJson &body, const QString &devuid, QString &out);

// Operator commands of the console and telnet windows. Throw RsError on failure where said.
void rs_startdbgmsg(TRserviceserver &server, const QString &devuid, int consolePort);
void rs_stopdbgmsg(TRserviceserver &server, const QString &devuid, int mode);
void rs_startrstelnet(TRserviceserver &server, const QString &devuid, int telnetPort);
// The setparam command, then the device's row; 1 on success, below 1 when the device did not accept.
int rs_setdevparam(TRserviceserver &server, const QString &devuid, const QString &devname, const QString &jd,
                   const QString &wd, const QString &devparam);
