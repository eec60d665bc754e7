#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <QFile>
#include <QHash>
#include <QSqlDatabase>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include "sqlgw/devuidlockpoll.h"
#include "sqlgw/gwframe.h"
#include "sqlgw/gwsql.h"
#include "sqlgw/trtodbdef.h"

class ConnectionDefs;
class GwStateWriter;
class QSqlQuery;
class TcpConnection;
struct SockRead;
struct ConnectionDef;

// A failure that ends the device's connection: "Head error", "Shake false" and the like.
class GwSessionError : public std::runtime_error
{
public:
    explicit GwSessionError(const char *text) : std::runtime_error(text) {}
};

// What a session needs from its server; shared, read-only while sessions run.
struct GwSessionEnv
{
    ConnectionDefs *defs = nullptr;
    QString consoleDef;          // the console's own database (status tables)
    TDevUIDLockpoll *lockPool = nullptr;
    GwStateWriter *stateWriter = nullptr; // the server's: status writes leave the request path
    QString programDir;          // where a relative text-copy folder lies
    int handshakeTimeoutMs = 50000;
    std::function<std::uint8_t()> randomByte; // 1..254; a test may set it
};

// Texts a session logs with log_ok / log_error (the system's own).
namespace gwtext {
inline const QString kNoCommand = QStringLiteral("传入的数据没有可识别命令");
inline const QString kInsertOk = QStringLiteral("写入成功");
inline const QString kUpdateOk = QStringLiteral("更新成功");
inline const QString kSelectOk = QStringLiteral("select命令成功");
inline const QString kSqlOk = QStringLiteral("sql命令成功");
inline const QString kJsonSqlOk = QStringLiteral("SQL命令执行成功");
inline const QString kProcOk = QStringLiteral("存储过程命令成功");
QString columnMismatch(const QString &name); // 传入的列与数据表列名称[%s]不匹配
QString valueMismatch(const QString &column); // 传入的数据与列类型[%s]不兼容
} // namespace gwtext

// The session of one device connection: reads frames, runs their commands against the target
// database and logs the device's state in the console database. Used by its connection's
// thread only, except markRemoved/deviceUid (the operator's removal) and 重连所有数据库连接.
class TThdevItem_DL final
{
public:
    TThdevItem_DL() = default;
    ~TThdevItem_DL();
    TThdevItem_DL(const TThdevItem_DL &) = delete;
    TThdevItem_DL &operator=(const TThdevItem_DL &) = delete;

    void initself(const TTrtdb_Info &info, const GwSessionEnv &env);

    // Reads exactly reclen bytes (deciphered from stream position start); throws GwSessionError
    // on a short read or time-out.
    QString 接收网络数据(TcpConnection &c, int reclen);
    QString 接收网络数据v2(TcpConnection &c, int reclen, int start);
    // One write of the ANSI text (enciphered from 0 with the cipher on). At most one reply is
    // sent per request: a second one is dropped. Returns 1.
    int 发送网络数据(TcpConnection &c, const QString &text);
    // The challenge handshake: 1 or -1.
    int encyshake(TcpConnection &c);
    // Reads and handles one frame. Returns the bytes read; throws GwSessionError or DbError to
    // end the connection.
    int handleFrame(TcpConnection &c);
    // Waits for the next frame's first bytes (kept for the frame). False when the device ended
    // the connection between frames (or the server closed it): the session ends quietly. A
    // time-out is an error.
    bool awaitFrame(TcpConnection &c);
    // Run on the connection's thread when it ends: counts the connection off and gives back the
    // device's lock.
    void disconnected(int localPort);

    // Status logging: queued to the server's state writer under DBLock; the writes reach the
    // console database after the device has its reply.
    void log_ok(const QString &uid, const QString &text);
    void log_error(const QString &uid, const QString &text);
    void log_incconcnt(const QString &uid);
    void log_decconcnt(const QString &uid);
    void updateConnCount(int step, const QString &uid);

    // The text copy of a device: its file is the operator's folder (TXTDIR) and the UID with
    // ".txt". 1 when the file is open for appending.
    int 初始化txt文件(const QString &uid);
    void 向文件里添加一行文本(const QString &line);
    // Appends one handled frame to the device's copy; a copy that cannot be written is logged.
    void copyFrame(const QString &uid, const QString &line);
    // Any thread: the next command of the session opens its target connections afresh.
    void 重连所有数据库连接();
    QString 取得连接池名称() const;
    void 初始化基础数据();
    void 检查数据库执行次数() { ++数据库执行次数; }
    // The operator removed the session's device (any thread, without waiting): nothing more is
    // logged for it; the caller closes its connection, so a running statement's result is dropped.
    void markRemoved();
    // The UID of the registered device the latest frame named, empty before one (any thread).
    QString deviceUid() const;

    // Dispatchers of the frame's body: their result. A text body is the header's device's (its
    // lower-case UID); a JSON body names its own in "uid".
    int dispatchText(TcpConnection &c, const QString &uid, const QString &body);
    int dispatchJson(TcpConnection &c, const QString &body);

    std::recursive_mutex Lock;
    TDevUIDLockpoll::LockPtr DBLock;
    int DevMode = 0, NodataCount = 0, resindex = 0;
    int mainid = 0;
    TTrtdb_Info CliTrtdb_Info;
    int 数据库隔离级别 = 0;
    int 数据库执行次数 = 0;
    int checkfield = 0;
    QString 写数据库状态, 写数据库状态_ok;
    QString 存储数据表;
    int TXT_存储设置 = 0, TXT_拆分文件行数 = 0;
    QString TXT_存储的文件夹, TXT_存储的文件;
    std::atomic_int itemstate{0};
    QString Gitemuid;
    int spexeccount = 0;
    int log_errorcount = 0, log_errormax = 10;

    GwDialect dialect() const { return m_dialect; }

private:
    QByteArray readBytes(TcpConnection &c, int reclen, int start);
    SockRead readMore(TcpConnection &c);
    bool lookupDevice(const QString &uid, int port);
    void loadDevice(const QString &uid, int port, bool withCount, bool *known);
    void recordUnknown(TcpConnection &c, const QString &uid, const QString &body);
    QSqlDatabase consoleDb();
    QSqlDatabase pooledDb();
    // A target connection of the session's own, kept open between requests.
    struct OwnConnection
    {
        QString name; // Qt's connection name; empty while closed
        QSqlDatabase db;
    };
    QSqlDatabase ownDb(OwnConnection &slot, const char *tag);
    void forgetStatements();
    ConnectionDef ownDef() const;
    void closeTargets();
    const GwTable *table(QSqlDatabase db, const QString &name);
    std::optional<GwProc> proc(QSqlDatabase db, const QString &name);
    QSqlQuery &prepared(QSqlDatabase db, const QString &sql);
    void exec(QSqlQuery &q, const QString &what);

    // Shared by both dialects: -1/-2 with *bad set, or the number of pairs matched.
    int writePairs(bool update, const QString &tableName, const std::vector<GwPair> &pairs, const QString &where,
                   QString *bad);
    std::vector<GwAssignment> assignments(const GwTable &t, const std::vector<GwPair> &pairs, bool skipReserved,
                                          int *result, QString *bad);

    int textSelect(TcpConnection &c, const QString &uid, const GwTextCommand &cmd);
    int textExecSql(TcpConnection &c, const QString &uid, const GwTextCommand &cmd, bool rows, QString *msg);
    int textProc(TcpConnection &c, const QString &uid, const GwTextCommand &cmd, bool rows, QString *msg);
    int jsonExecSql(TcpConnection &c, const QString &uid, const nlohmann::ordered_json &req, bool rows, QString *msg);
    int jsonProc(TcpConnection &c, const QString &uid, const nlohmann::ordered_json &req, bool rows, QString *msg);

    GwSessionEnv m_env;
    GwDialect m_dialect = GwDialect::MySql;
    bool m_targetKnown = false; // 数据库类型 names MySQL or MSSQL
    int m_readTimeoutMs = -1;
    bool m_replied = false;
    QString m_deviceUid; // the registered device of the latest frame, for the operator's removal
    mutable std::mutex m_deviceUidMutex;
    std::atomic_bool m_removed{false};
    bool m_holdsPoolLock = false;
    bool m_counted = false; // CONNCNT counts this connection
    QString m_poolUid;
    int m_poolPort = 0;
    std::atomic_bool m_reconnect{false};

    std::mutex insLock, updateLock, esqlLock, SPLock;
    OwnConnection m_esqlConn, m_spConn;
    QString m_cacheConn;          // the pooled connection the caches belong to
    // This thread's pooled connection, kept between requests: the definition only changes when
    // the server starts again, and that ends every session first.
    QSqlDatabase m_pooledDb;
    QString m_poolName;           // 取得连接池名称
    QByteArray m_input;           // read from the device, not yet taken by a frame
    // The table and the statement of the last insert: a device sends the same columns frame
    // after frame, so the statement is not built and looked up again.
    struct LastInsert
    {
        const GwTable *table = nullptr;
        std::vector<const GwColumn *> columns;
        QSqlQuery *query = nullptr;
    } m_lastInsert;
    QString m_lastTableName;
    const GwTable *m_lastTable = nullptr;
    std::map<QString, GwTable> m_tables;
    std::map<QString, std::unique_ptr<QSqlQuery>> m_queries;
    QString textCopyFile(const QString &uid) const;
    QFile G文本文件;
    bool G文本文件打开 = false;
    bool m_txtFailed = false; // logged; no further word until a copy is written again
    QString m_txtError;
};
