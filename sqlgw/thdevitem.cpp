#include "thdevitem.h"

#include <random>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <nlohmann/json.hpp>

#include "core/db/connectiondefs.h"
#include "core/db/dberror.h"
#include "core/helpers/ansicodec.h"
#include "core/helpers/langtext.h"
#include "devcomm/tcpserver.h"
#include "sqlgw/ency_xor.h"
#include "sqlgw/gwstatewriter.h"

using ojson = nlohmann::ordered_json;

QString gwtext::columnMismatch(const QString &name)
{
    return QStringLiteral("传入的列与数据表列名称[%1]不匹配").arg(name);
}

QString gwtext::valueMismatch(const QString &column)
{
    return QStringLiteral("传入的数据与列类型[%1]不兼容").arg(column);
}

namespace {

const QStringList kReservedText = {"&&sqlcmd", "devid", "updatetable", "updatewhere", "command", "procname"};

bool isReserved(const QString &name)
{
    for (const QString &r : kReservedText)
        if (name.compare(r, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The UID of a text copy's file name: 16 lower-case hex digits, nothing that could name a path.
bool isSafeUid(const QString &uid)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{16}$"));
    return re.match(uid).hasMatch();
}

std::uint8_t defaultRandomByte()
{
    thread_local std::mt19937 gen{std::random_device{}()};
    return std::uint8_t(std::uniform_int_distribution<int>(1, 254)(gen));
}

} // namespace

TThdevItem_DL::~TThdevItem_DL()
{
    if (G文本文件打开)
        G文本文件.close();
    forgetStatements();
    m_pooledDb = QSqlDatabase();
    for (OwnConnection *slot : {&m_esqlConn, &m_spConn})
        if (!slot->name.isEmpty()) {
            slot->db.close();
            slot->db = QSqlDatabase();
            QSqlDatabase::removeDatabase(slot->name);
        }
}

void TThdevItem_DL::forgetStatements()
{
    m_lastInsert = {};
    m_lastTable = nullptr;
    m_lastTableName.clear();
    m_queries.clear();
    m_tables.clear();
}

void TThdevItem_DL::initself(const TTrtdb_Info &info, const GwSessionEnv &env)
{
    CliTrtdb_Info = info;
    m_env = env;
    if (!m_env.randomByte)
        m_env.randomByte = defaultRandomByte;
    mainid = info.Mainid;
    m_poolName = QStringLiteral("sqlgw") + QString::number(mainid);
    数据库隔离级别 = (info.数据库隔离级别 >= 0 && info.数据库隔离级别 <= 3) ? info.数据库隔离级别 : 0;
    const QString type = info.数据库类型.trimmed().toUpper();
    m_targetKnown = type == u"MYSQL" || type == u"MSSQL";
    m_dialect = type == u"MSSQL" ? GwDialect::MsSql : GwDialect::MySql;
    m_readTimeoutMs = info.TCPIP通讯超时 > 0 ? info.TCPIP通讯超时 * 1000 : -1;
    itemstate = 0;
    log_errormax = 10;
}

QString TThdevItem_DL::取得连接池名称() const
{
    return m_poolName;
}

void TThdevItem_DL::初始化基础数据()
{
    写数据库状态_ok.clear();
    写数据库状态.clear();
    Gitemuid.clear();
}

// ---- link ---------------------------------------------------------------------------------

QString TThdevItem_DL::接收网络数据(TcpConnection &c, int reclen)
{
    return 接收网络数据v2(c, reclen, 0);
}

QString TThdevItem_DL::接收网络数据v2(TcpConnection &c, int reclen, int start)
{
    return AnsiCodec::decode(readBytes(c, reclen, start));
}

SockRead TThdevItem_DL::readMore(TcpConnection &c)
{
    // Whatever has arrived is kept, so a frame's header and body usually come in one read. The
    // buffer grows with what arrives, not with what the header declared.
    SockRead r = c.client().readSome(64 * 1024, m_readTimeoutMs);
    if (r.ok()) {
        if (m_input.isEmpty())
            m_input = std::move(r.data);
        else
            m_input += r.data;
    }
    return r;
}

bool TThdevItem_DL::awaitFrame(TcpConnection &c)
{
    if (!m_input.isEmpty())
        return true;  // a frame already read is handled before a close that came after it
    const SockRead r = readMore(c);
    if (r.ok())
        return true;
    if (r.error == SockError::Timeout)
        throw GwSessionError("Read error");
    return false;
}

QByteArray TThdevItem_DL::readBytes(TcpConnection &c, int reclen, int start)
{
    while (m_input.size() < reclen)
        if (!readMore(c).ok())
            throw GwSessionError("Read error");
    QByteArray data;
    if (m_input.size() == reclen) {
        data = std::move(m_input);
        m_input = QByteArray();
    } else {
        data = m_input.left(reclen);
        m_input.remove(0, reclen);
    }
    if (CliTrtdb_Info.加密方式 == 1)
        ency_xor(data.data(), data.size(), CliTrtdb_Info.SlaveSerSHkey, start);
    return data;
}

int TThdevItem_DL::发送网络数据(TcpConnection &c, const QString &text)
{
    if (m_replied)
        return 1;
    m_replied = true;
    QByteArray bytes = AnsiCodec::encode(text);
    if (CliTrtdb_Info.加密方式 == 1)
        ency_xor(bytes.data(), bytes.size(), CliTrtdb_Info.SlaveSerSHkey, 0);
    c.client().writeAll(bytes, m_readTimeoutMs < 0 ? 30000 : m_readTimeoutMs);
    return 1;
}

int TThdevItem_DL::encyshake(TcpConnection &c)
{
    QByteArray challenge(8, '\0');
    for (char &b : challenge)
        b = char(m_env.randomByte());
    if (!c.client().writeAll(challenge, m_env.handshakeTimeoutMs).ok())
        return -1;
    SockRead r = c.client().readExactly(8, m_env.handshakeTimeoutMs);
    if (!r.ok())
        return -1;
    const QByteArray received = r.data;
    if (ency_xor(received, CliTrtdb_Info.SlaveSerSHkey, 0) != challenge)
        return -1;
    return c.client().writeAll(received, m_env.handshakeTimeoutMs).ok() ? 1 : -1;
}

// ---- frame --------------------------------------------------------------------------------

int TThdevItem_DL::handleFrame(TcpConnection &c)
{
    // The header is parsed as the bytes it came in; its text is only wanted for the text copy.
    const QByteArray headBytes = readBytes(c, kGwHeadSize, 0);
    const auto head = parseGwHead(headBytes);
    if (!head)
        throw GwSessionError("Head error");
    const QString body = head->length > 0 ? 接收网络数据v2(c, head->length, kGwHeadSize) : QString();
    m_replied = false;
    const int port = c.listenPort();

    std::lock_guard drop(Lock);
    // Every frame names its device: a frame of another registered device on this connection
    // takes that device's lock and settings (its table, its text copy), never the first one's.
    if (!m_holdsPoolLock || m_poolUid != head->uid || m_poolPort != port) {
        if (!lookupDevice(head->uid, port)) {
            recordUnknown(c, head->uid, body);
            return kGwHeadSize + head->length;
        }
        if (m_holdsPoolLock)
            m_env.lockPool->DelUiDfromlist(m_poolUid, m_poolPort);
        m_env.lockPool->AddULtolist(head->uid, port, DBLock);
        m_holdsPoolLock = true;
        m_poolUid = head->uid;
        m_poolPort = port;
        std::lock_guard g(m_deviceUidMutex);
        m_deviceUid = head->uid;
    }
    if (Gitemuid.isEmpty()) {
        bool known = false;
        loadDevice(head->uid, port, false, &known);
        Gitemuid = head->uid;
        // Counted once per connection: the disconnect takes one off.
        if (!m_counted) {
            log_incconcnt(head->uid);
            m_counted = true;
        }
    }
    if (head->length == 0)
        return kGwHeadSize;

    const int res = head->kind == GwKind::Text ? dispatchText(c, head->uid, body) : dispatchJson(c, body);
    if (res > 0 && TXT_存储设置 == 1)
        copyFrame(head->uid, AnsiCodec::decode(headBytes) + body);
    return kGwHeadSize + head->length;
}

void TThdevItem_DL::disconnected(int)
{
    std::lock_guard drop(Lock);
    if (m_counted && !Gitemuid.isEmpty())
        log_decconcnt(Gitemuid);
    if (m_holdsPoolLock)
        m_env.lockPool->DelUiDfromlist(m_poolUid, m_poolPort);
    m_holdsPoolLock = false;
    DBLock.reset();
    // The session's connections belong to this thread: closed here, not where the session is freed.
    closeTargets();
}

void TThdevItem_DL::markRemoved()
{
    // Stored before itemstate: a lookup that sets itemstate after this sees the flag.
    m_removed = true;
    itemstate = -1;
}

QString TThdevItem_DL::deviceUid() const
{
    std::lock_guard g(m_deviceUidMutex);
    return m_deviceUid;
}

// ---- console database ---------------------------------------------------------------------

QSqlDatabase TThdevItem_DL::consoleDb()
{
    return m_env.defs->database(m_env.consoleDef);
}

static void runConsole(QSqlQuery &q, const QString &sql, const QVariantMap &values)
{
    if (!q.prepare(sql))
        throw DbError(QStringLiteral("console"), q.lastError());
    for (auto it = values.begin(); it != values.end(); ++it)
        q.bindValue(u':' + it.key(), it.value());
    if (!q.exec())
        throw DbError(QStringLiteral("console"), q.lastError());
}

bool TThdevItem_DL::lookupDevice(const QString &uid, int port)
{
    itemstate = 1;
    if (m_removed)
        itemstate = -1;
    bool known = false;
    loadDevice(uid, port, true, &known);
    return known;
}

void TThdevItem_DL::loadDevice(const QString &uid, int port, bool withCount, bool *known)
{
    QSqlQuery q(consoleDb());
    const QVariantMap keys{{"uid", uid}, {"ATSRVPORT", port}, {"parentid", mainid}};
    if (withCount) {
        runConsole(q, QStringLiteral("select count(*) from TDTDB_UID where uid=:uid and ATSRVPORT=:ATSRVPORT and parentid=:parentid"), keys);
        const int n = q.next() ? q.value(0).toInt() : 0;
        q.finish();
        if (n != 1)
            return;
    }
    runConsole(q, QStringLiteral("select DBTABLE, WRTXT, SPLTXTLINE, TXTDIR from TDTDB_UID where uid=:uid and ATSRVPORT=:ATSRVPORT and parentid=:parentid"), keys);
    if (q.next()) {
        *known = true;
        存储数据表 = q.value(0).toString();
        TXT_存储设置 = q.value(1).toInt();
        TXT_拆分文件行数 = q.value(2).toInt();
        TXT_存储的文件夹 = q.value(3).toString();
    }
    q.finish();
}

void TThdevItem_DL::recordUnknown(TcpConnection &c, const QString &uid, const QString &body)
{
    QString devName;
    if (const qsizetype at = body.indexOf(QStringLiteral("devid")); at >= 0) {
        const qsizetype from = at + 6;
        const qsizetype end = body.indexOf(u';', from);
        if (end >= 0)
            devName = body.mid(from, end - from);
    }
    const QString lastIp = c.client().peerAddress() + u':' + QString::number(c.client().peerPort());
    QSqlDatabase db = consoleDb();
    QSqlQuery q(db);
    runConsole(q, QStringLiteral("select count(*) from tdtdb_unreguid where uid=:uid and parentid=:parentid and ATSRVPORT=:ATSRVPORT"),
               {{"uid", uid}, {"parentid", mainid}, {"ATSRVPORT", int(c.listenPort())}});
    const int n = q.next() ? q.value(0).toInt() : 0;
    q.finish();
    const QDateTime now = QDateTime::currentDateTime();
    if (n > 0) {
        db.transaction();
        try {
            runConsole(q, QStringLiteral("update tdtdb_unreguid set lastupdate = :lastupdate, lastip = :lastip, updevname = :updevname where uid=:uid"),
                       {{"lastupdate", now}, {"lastip", lastIp}, {"updevname", devName}, {"uid", uid}});
            db.commit();
        } catch (const DbError &) {
            db.rollback();
        }
    } else {
        runConsole(q, QStringLiteral("insert into tdtdb_unreguid (parentid, uid, lastupdate, lastip, updevname, ATSRVPORT) values (:parentid, :uid, :lastupdate, :lastip, :updevname, :ATSRVPORT)"),
                   {{"parentid", mainid}, {"uid", uid}, {"lastupdate", now}, {"lastip", lastIp}, {"updevname", devName},
                    {"ATSRVPORT", int(c.listenPort())}});
    }
}

void TThdevItem_DL::log_incconcnt(const QString &uid)
{
    updateConnCount(+1, uid);
}

void TThdevItem_DL::log_decconcnt(const QString &uid)
{
    updateConnCount(-1, uid.toLower());
}

void TThdevItem_DL::updateConnCount(int step, const QString &uid)
{
    if (!DBLock || !m_env.stateWriter)
        return;
    std::lock_guard g(*DBLock);
    if (itemstate < 0)
        return;
    m_env.stateWriter->addConnCount(mainid, uid, step);
}

void TThdevItem_DL::log_ok(const QString &uid, const QString &text)
{
    if (!DBLock || !m_env.stateWriter)
        return;
    std::lock_guard g(*DBLock);
    if (itemstate < 0 || text == 写数据库状态_ok)
        return;
    m_env.stateWriter->setState(mainid, uid, text, QDateTime::currentDateTime());
    写数据库状态_ok = text;
}

void TThdevItem_DL::log_error(const QString &uid, const QString &text)
{
    if (!DBLock || !m_env.stateWriter)
        return;
    std::lock_guard g(*DBLock);
    if (itemstate < 0)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    m_env.stateWriter->addErrorLog(mainid, uid, text, now);
    m_env.stateWriter->setState(mainid, uid, text, now);
    写数据库状态_ok = text;
    写数据库状态 = text;
}

// ---- text copy ----------------------------------------------------------------------------

QString TThdevItem_DL::textCopyFile(const QString &uid) const
{
    // The operator's folder as set: an absolute one as it is, a relative one in the program
    // folder, where the console runs.
    QString folder = TXT_存储的文件夹;
    folder.replace(u'\\', u'/');
    if (!QDir::isAbsolutePath(folder))
        folder = m_env.programDir + u'/' + folder;
    return QDir::cleanPath(folder + u'/' + uid + QStringLiteral(".txt"));
}

int TThdevItem_DL::初始化txt文件(const QString &uid)
{
    if (TXT_存储设置 == 0)
        return 0;
    const QString file = textCopyFile(uid);
    if (G文本文件打开 && TXT_存储的文件 == file)
        return 1;
    if (G文本文件打开)
        G文本文件.close();
    G文本文件打开 = false;
    TXT_存储的文件 = file;
    // The UID becomes the file's name: nothing but its 16 hex digits may, or it could name a path.
    if (!isSafeUid(uid)) {
        m_txtError = QStringLiteral("UID");
        return 0;
    }
    QDir().mkpath(QFileInfo(file).absolutePath());
    G文本文件.setFileName(file);
    G文本文件打开 = G文本文件.open(QIODevice::WriteOnly | QIODevice::Append);
    if (!G文本文件打开)
        m_txtError = G文本文件.errorString();
    return G文本文件打开 ? 1 : 0;
}

void TThdevItem_DL::向文件里添加一行文本(const QString &line)
{
    if (TXT_存储设置 == 0 || !G文本文件打开)
        return;
    const QByteArray bytes = AnsiCodec::encode(line) + "\r\n";
    if (G文本文件.write(bytes) != bytes.size() || !G文本文件.flush()) {
        m_txtError = G文本文件.errorString();
        G文本文件.close();
        G文本文件打开 = false;
    }
}

void TThdevItem_DL::copyFrame(const QString &uid, const QString &line)
{
    if (初始化txt文件(uid) == 1)
        向文件里添加一行文本(line);
    if (G文本文件打开) {
        m_txtFailed = false;
        return;
    }
    // Told once until a copy is written again; the command itself has succeeded.
    if (m_txtFailed)
        return;
    m_txtFailed = true;
    try {
        log_error(uid, getmsgstr(QStringLiteral("msg_gwtxtwritefail"), {QDir::toNativeSeparators(TXT_存储的文件), m_txtError}));
    } catch (const std::exception &) {
    }
}

// ---- target database ----------------------------------------------------------------------

void TThdevItem_DL::重连所有数据库连接()
{
    m_reconnect = true;
}

ConnectionDef TThdevItem_DL::ownDef() const
{
    ConnectionDef d;
    d.name = 取得连接池名称();
    d.driver = m_dialect == GwDialect::MsSql ? DbDriver::MsSql : DbDriver::MySql;
    d.server = CliTrtdb_Info.数据库IP;
    d.port = CliTrtdb_Info.数据库端口;
    d.database = CliTrtdb_Info.数据库名称;
    d.user = CliTrtdb_Info.数据库用户名;
    d.password = CliTrtdb_Info.数据库口令;
    d.connectOptions = m_dialect == GwDialect::MySql ? QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=5")
                                                     : QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=5");
    return d;
}

void TThdevItem_DL::closeTargets()
{
    forgetStatements();
    for (OwnConnection *slot : {&m_esqlConn, &m_spConn})
        if (!slot->name.isEmpty()) {
            slot->db.close();
            slot->db = QSqlDatabase();
            QSqlDatabase::removeDatabase(slot->name);
            slot->name.clear();
        }
    // Only this thread's pooled connection: the definition opens it afresh on next use.
    m_pooledDb = QSqlDatabase();
    if (!m_cacheConn.isEmpty()) {
        QSqlDatabase::database(m_cacheConn, false).close();
        m_cacheConn.clear();
    }
}

QSqlDatabase TThdevItem_DL::pooledDb()
{
    if (m_reconnect.exchange(false))
        closeTargets();
    if (!m_targetKnown)
        throw DbError(QStringLiteral("no database of a known kind is configured"));
    if (m_pooledDb.isOpen())
        return m_pooledDb;
    QSqlDatabase db = m_env.defs->database(m_poolName);
    if (db.connectionName() != m_cacheConn) {
        forgetStatements();
        m_cacheConn = db.connectionName();
    }
    m_pooledDb = db;
    return db;
}

QSqlDatabase TThdevItem_DL::ownDb(OwnConnection &slot, const char *tag)
{
    if (m_reconnect.exchange(false))
        closeTargets();
    if (!m_targetKnown)
        throw DbError(QStringLiteral("no database of a known kind is configured"));
    if (!slot.name.isEmpty()) {
        if (slot.db.isOpen())
            return slot.db;
        slot.db = QSqlDatabase();
        QSqlDatabase::removeDatabase(slot.name);
        slot.name.clear();
    }
    const QString name = QStringLiteral("%1-%2-%3").arg(m_poolName, QLatin1String(tag)).arg(reinterpret_cast<quintptr>(this));
    slot.db = ConnectionDefs::open(ownDef(), name);
    slot.name = name;
    return slot.db;
}

const GwTable *TThdevItem_DL::table(QSqlDatabase db, const QString &name)
{
    if (m_lastTable && name == m_lastTableName)
        return m_lastTable;
    const QString key = name.toLower();
    const GwTable *found = nullptr;
    if (auto it = m_tables.find(key); it != m_tables.end()) {
        found = &it->second;
    } else {
        auto t = gwLookupTable(db, m_dialect, name);
        if (!t)
            return nullptr;
        found = &m_tables.emplace(key, std::move(*t)).first->second;
    }
    m_lastTableName = name;
    m_lastTable = found;
    return found;
}

std::optional<GwProc> TThdevItem_DL::proc(QSqlDatabase db, const QString &name)
{
    return gwLookupProc(db, m_dialect, name);
}

QSqlQuery &TThdevItem_DL::prepared(QSqlDatabase db, const QString &sql)
{
    auto &slot = m_queries[sql];
    if (!slot) {
        // A small cache: a device uses a few statements over and over.
        if (m_queries.size() > 32) {
            m_queries.clear();
            m_lastInsert = {};
            return prepared(db, sql);
        }
        slot = std::make_unique<QSqlQuery>(db);
        if (!slot->prepare(sql)) {
            const QSqlError e = slot->lastError();
            m_queries.erase(sql);
            throw DbError(QStringLiteral("prepare"), e);
        }
    }
    return *slot;
}

void TThdevItem_DL::exec(QSqlQuery &q, const QString &what)
{
    检查数据库执行次数();
    if (!q.exec())
        throw DbError(what, q.lastError());
}

std::vector<GwAssignment> TThdevItem_DL::assignments(const GwTable &t, const std::vector<GwPair> &pairs, bool skipReserved,
                                                     int *result, QString *bad)
{
    std::vector<GwAssignment> set;
    *result = 0;
    for (const auto &[name, value] : pairs) {
        if (skipReserved && isReserved(name))
            continue;
        const GwColumn *col = t.column(name);
        if (!col) {
            *bad = name;
            *result = -1;
            return {};
        }
        ++*result;
        if (col->kind == GwValueKind::Other)
            continue;
        auto v = gwBindValue(col->kind, value);
        if (!v) {
            *bad = col->name;
            *result = -2;
            return {};
        }
        set.push_back({col, *v});
    }
    return set;
}

// Insert and update alike: the table from the catalogue, the device's pairs checked against
// its columns, the statement prepared once per session and run with the values bound.
int TThdevItem_DL::writePairs(bool update, const QString &tableName, const std::vector<GwPair> &pairs, const QString &where,
                              QString *bad)
{
    std::lock_guard g(update ? updateLock : insLock);
    QSqlDatabase db = pooledDb();
    const GwTable *t = table(db, tableName);
    if (!t) {
        *bad = tableName;
        return -1;
    }
    int res = 0;
    const auto set = assignments(*t, pairs, true, &res, bad);
    if (res < 0)
        return res;
    const auto sameInsert = [&] {
        if (m_lastInsert.table != t || m_lastInsert.columns.size() != set.size())
            return false;
        for (size_t i = 0; i < set.size(); ++i)
            if (m_lastInsert.columns[i] != set[i].column)
                return false;
        return true;
    };
    if (!update && m_lastInsert.query && sameInsert()) {
        QSqlQuery &q = *m_lastInsert.query;
        for (size_t i = 0; i < set.size(); ++i)
            q.bindValue(int(i), set[i].value);
        exec(q, QStringLiteral("insert"));
        q.finish();
        return std::max(res, 1);
    }
    GwStatement st;
    if (update) {
        if (set.empty()) {
            *bad = tableName;
            return -1;
        }
        st = gwUpdateStatement(m_dialect, *t, set, where);
    } else {
        st = gwInsertStatement(m_dialect, *t, set);
    }
    const QString what = update ? QStringLiteral("update") : QStringLiteral("insert");
    QSqlQuery &q = prepared(db, st.bindSql.isEmpty() ? st.sql : st.bindSql);
    if (!update) {
        m_lastInsert.table = t;
        m_lastInsert.columns.clear();
        for (const GwAssignment &a : set)
            m_lastInsert.columns.push_back(a.column);
        m_lastInsert.query = &q;
    }
    for (int i = 0; i < st.values.size(); ++i)
        q.bindValue(i, st.values[i]);
    exec(q, what);
    q.finish();
    if (!st.bindSql.isEmpty()) {
        QSqlQuery text(db);
        检查数据库执行次数();
        if (!text.exec(st.sql))
            throw DbError(what, text.lastError());
        text.finish();
    }
    return std::max(res, 1);
}
