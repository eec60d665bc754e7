// The command executors of both dialects: members of the session.
#include "thdevitem.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <nlohmann/json.hpp>

#include "core/db/dberror.h"
#include "core/helpers/ansicodec.h"

using ojson = nlohmann::ordered_json;

namespace {

QString fieldText(const QSqlField &f)
{
    const QVariant v = f.value();
    if (v.isNull())
        return {};
    const int t = v.metaType().id();
    if (t == QMetaType::Double || t == QMetaType::Float)
        return QString::asprintf("%.2f", v.toDouble());
    if (t == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (t == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    return v.toString();
}

// name=value; of a record's fields; empty ones only when withEmpty.
QString recordPairs(const QSqlRecord &r, bool withEmpty)
{
    QString out;
    for (int i = 0; i < r.count(); ++i) {
        const QString v = fieldText(r.field(i));
        if (withEmpty || !v.isEmpty())
            out += r.fieldName(i) + u'=' + v + u';';
    }
    return out;
}

ojson recordObject(const QSqlRecord &r, bool withEmpty)
{
    ojson o = ojson::object();
    for (int i = 0; i < r.count(); ++i) {
        const QString v = fieldText(r.field(i));
        if (withEmpty || !v.isEmpty())
            o[r.fieldName(i).toStdString()] = v.toStdString();
    }
    return o;
}

ojson jsonReply(const QString &uid, const char *code)
{
    ojson o = ojson::object();
    o["uid"] = uid.toStdString();
    o["exeres"] = code;
    return o;
}

// A procedure argument: the value to bind, or nothing when it does not convert.
std::optional<QVariant> procValue(const GwParam &p, const QString &text, bool jsonNull)
{
    switch (p.kind) {
    case GwValueKind::Number:
        if (jsonNull)
            return QVariant(0);
        if (text == u"null")
            return QVariant();
        if (!gwIsNumberText(text))
            return std::nullopt;
        {
            const QString t = p.dataType.toLower();
            // Money and fixed-point values keep four decimals.
            if (t == u"decimal" || t == u"numeric" || t == u"money" || t == u"smallmoney")
                return QVariant(QString::number(text.toDouble(), 'f', 4));
        }
        return QVariant(text);
    case GwValueKind::DateTime: {
        for (const char *fmt : {"yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd"}) {
            const QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(fmt));
            if (dt.isValid())
                return QVariant(dt);
        }
        return std::nullopt;
    }
    case GwValueKind::Text:
    case GwValueKind::Other:
        break;
    }
    return QVariant(text);
}

std::vector<GwPair> jsonPairs(const ojson &obj)
{
    std::vector<GwPair> out;
    for (auto it = obj.begin(); it != obj.end(); ++it)
        out.emplace_back(QString::fromStdString(it.key()), gwJsonText(it.value()));
    return out;
}

QString jsonString(const ojson &req, const char *key)
{
    const auto it = req.find(key);
    return it == req.end() ? QString() : gwJsonText(*it);
}

bool jsonHas(const ojson &req, const char *key)
{
    return req.find(key) != req.end();
}

// The rows of a query's dataset, kept only while they can still fit one reply: a device's
// "recordlimt" never makes the gateway read and hold rows it cannot send.
class DatasetRows
{
public:
    explicit DatasetRows(bool withEmpty)
        : m_withEmpty(withEmpty)
    {
    }
    // False, and the row not kept, once the rows are more than a reply can carry.
    bool add(const QSqlRecord &r)
    {
        ojson row = recordObject(r, m_withEmpty);
        // Its text as the reply carries it, and the comma before the next row.
        m_bytes += AnsiCodec::encode(QString::fromStdString(row.dump(-1, ' ', false, ojson::error_handler_t::replace))).size() + 1;
        if (m_bytes > kGwMaxJsonReply) {
            m_overflow = true;
            return false;
        }
        m_set.push_back(std::move(row));
        return true;
    }
    bool overflow() const { return m_overflow; }
    int size() const { return int(m_set.size()); }
    ojson take() { return std::move(m_set); }

private:
    bool m_withEmpty;
    qsizetype m_bytes = 0;
    bool m_overflow = false;
    ojson m_set = ojson::array();
};

// The reply, or code "3" when its data would not fit a reply.
QString cappedJsonReply(const QString &uid, const ojson &out)
{
    const QString text = gwJsonReply(out);
    if (AnsiCodec::encode(text).size() - 15 > kGwMaxJsonReply)
        return gwJsonReply(jsonReply(uid, "3"));
    return text;
}

} // namespace

// ---- text dialect -------------------------------------------------------------------------

int TThdevItem_DL::dispatchText(TcpConnection &c, const QString &uid, const QString &body)
{
    const GwTextCommand cmd = parseGwText(body);
    const QString sqlcmd = cmd.value(QStringLiteral("&&sqlcmd"));
    QString bad, msg;
    int res = 0;
    QString okText;
    try {
        if (sqlcmd == u"insert") {
            res = writePairs(false, 存储数据表, cmd.pairs, {}, &bad);
            okText = gwtext::kInsertOk;
            if (res > 0)
                发送网络数据(c, gwTextReply(uid, QStringLiteral("ok")));
        } else if (sqlcmd == u"update") {
            res = writePairs(true, cmd.value(QStringLiteral("updatetable")), cmd.pairs, cmd.value(QStringLiteral("updatewhere")), &bad);
            okText = gwtext::kUpdateOk;
            if (res > 0)
                发送网络数据(c, gwTextReply(uid, QStringLiteral("ok")));
        } else if (sqlcmd == u"select") {
            res = textSelect(c, uid, cmd);
            okText = gwtext::kSelectOk;
            if (res == -1)
                bad = QStringLiteral("command");
        } else if (sqlcmd == u"execsql" || sqlcmd == u"execsql_res") {
            res = textExecSql(c, uid, cmd, sqlcmd == u"execsql_res", &msg);
            okText = gwtext::kSqlOk;
        } else if (sqlcmd == u"execproc" || sqlcmd == u"execproc_res") {
            res = textProc(c, uid, cmd, sqlcmd == u"execproc_res", &msg);
            okText = gwtext::kProcOk;
            if (res == -1)
                bad = cmd.value(QStringLiteral("procname"));
        } else {
            log_error(uid, gwtext::kNoCommand);
            发送网络数据(c, gwTextReply(uid, QStringLiteral("e3")));
            return 0;
        }
    } catch (const std::exception &e) {
        // A database failure: the connection is opened afresh for the next request.
        closeTargets();
        const QString text = DbError::textOf(e);
        try {
            log_error(uid, text);
        } catch (const std::exception &) {
        }
        发送网络数据(c, gwTextReply(uid, QStringLiteral("e0")));
        throw;
    }
    if (res > 0) {
        log_ok(uid, okText);
    } else if (res == -1) {
        log_error(uid, gwtext::columnMismatch(bad));
        发送网络数据(c, gwTextReply(uid, QStringLiteral("e1")));
    } else if (res == -2) {
        log_error(uid, gwtext::valueMismatch(bad));
        发送网络数据(c, gwTextReply(uid, QStringLiteral("e2")));
    } else if (res == -3) {
        log_error(uid, msg);
    }
    return res;
}

int TThdevItem_DL::textSelect(TcpConnection &c, const QString &uid, const GwTextCommand &cmd)
{
    if (!cmd.contains(QStringLiteral("command")))
        return -1;
    QSqlQuery q(ownDb(m_esqlConn, "esql"));
    q.setForwardOnly(true);
    检查数据库执行次数();
    if (!q.exec(cmd.value(QStringLiteral("command"))))
        throw DbError(QStringLiteral("select"), q.lastError());
    if (!q.next())
        return 0;
    const QString pairs = recordPairs(q.record(), true);
    q.finish();
    发送网络数据(c, gwTextLenReply(uid, QStringLiteral("so"), pairs));
    return 1;
}

int TThdevItem_DL::textExecSql(TcpConnection &c, const QString &uid, const GwTextCommand &cmd, bool rows, QString *msg)
{
    std::lock_guard g(esqlLock);
    try {
        QSqlQuery q(ownDb(m_esqlConn, "esql"));
        q.setForwardOnly(true);
        检查数据库执行次数();
        if (!q.exec(cmd.value(QStringLiteral("command"))))
            throw DbError(QStringLiteral("execsql"), q.lastError());
        if (!rows) {
            发送网络数据(c, gwTextLenReply(uid, QStringLiteral("qo"), QStringLiteral("execres=0;")));
            return 1;
        }
        if (!q.next()) {
            发送网络数据(c, QStringLiteral("sqlgw;") + uid + QStringLiteral(";qn"));
            return 1;
        }
        const QString pairs = recordPairs(q.record(), false);
        q.finish();
        发送网络数据(c, gwTextLenReply(uid, QStringLiteral("qo"), pairs + QStringLiteral("execres=0;")));
        return 1;
    } catch (const DbError &e) {
        closeTargets();
        *msg = e.text();
        发送网络数据(c, gwTextLenReply(uid, QStringLiteral("qo"), QStringLiteral("execres=1;")));
        return -3;
    }
}

// Matches each named argument to a parameter of the procedure and converts its value.
struct ProcArg
{
    QString name;
    QString text;
    bool jsonNull = false;
};
enum class ArgFault { None, UnknownName, BadValue };

static ArgFault procArgs(GwDialect dialect, const GwProc &p, const std::vector<ProcArg> &in, std::vector<QVariant> &args,
                         QString *fault)
{
    args.assign(p.params.size(), QVariant());
    for (const ProcArg &a : in) {
        QString pname = a.name;
        if (dialect == GwDialect::MsSql && pname.startsWith(u'@'))
            pname.remove(0, 1);
        const GwParam *prm = p.param(pname);
        if (!prm) {
            *fault = a.name;
            return ArgFault::UnknownName;
        }
        const auto v = procValue(*prm, a.text, a.jsonNull);
        if (!v) {
            *fault = prm->name;
            return ArgFault::BadValue;
        }
        args[size_t(prm - p.params.data())] = *v;
    }
    return ArgFault::None;
}

static QString incompatible(const QString &param)
{
    return QStringLiteral("传入的参数\"%1\"与存储过程参数不兼容").arg(param);
}

int TThdevItem_DL::textProc(TcpConnection &c, const QString &uid, const GwTextCommand &cmd, bool rows, QString *msg)
{
    std::lock_guard g(SPLock);
    spexeccount = (spexeccount + 1) % 100;
    const auto po = [&](const QString &payload) { 发送网络数据(c, gwTextLenReply(uid, QStringLiteral("po"), payload)); };
    bool failed = false;
    try {
        QSqlDatabase db = ownDb(m_spConn, "sp");
        const auto p = proc(db, cmd.value(QStringLiteral("procname")));
        if (!p)
            return -1;
        std::vector<ProcArg> in;
        for (const auto &[name, value] : cmd.pairs)
            if (name.compare(u"&&sqlcmd", Qt::CaseInsensitive) != 0 && name.compare(u"devid", Qt::CaseInsensitive) != 0
                && name.compare(u"procname", Qt::CaseInsensitive) != 0)
                in.push_back({name, value});
        std::vector<QVariant> args;
        QString fault;
        switch (procArgs(m_dialect, *p, in, args, &fault)) {
        case ArgFault::UnknownName:
            *msg = QStringLiteral("传入的参数\"%1\"与存储过程不匹配").arg(fault);
            po(QStringLiteral("execres=10;"));
            return -3;
        case ArgFault::BadValue:
            *msg = incompatible(fault);
            po(QStringLiteral("execres=11;"));
            return -3;
        case ArgFault::None:
            break;
        }
        检查数据库执行次数();
        const GwCallResult r = gwRunCall(db, m_dialect, gwCallStatement(m_dialect, *p, args), rows ? 1 : 0);
        QString payload;
        if (rows) {
            if (!r.rows.empty())
                payload = recordPairs(r.rows.front(), false);
            if (!r.returnValue.isEmpty())
                payload += QStringLiteral("result=") + r.returnValue + u';';
        } else {
            payload = QStringLiteral("result=") + r.returnValue + u';';
        }
        po(payload + QStringLiteral("execres=0;"));
        return 1;
    } catch (const DbError &e) {
        *msg = e.text();
        failed = true;
    }
    if (failed) {
        closeTargets();
        po(QStringLiteral("execres=1;"));
    }
    return -3;
}

// ---- JSON dialect -------------------------------------------------------------------------

int TThdevItem_DL::dispatchJson(TcpConnection &c, const QString &body)
{
    const auto doc = parseGwJson(body);
    if (!doc || !doc->is_object() || !jsonHas(*doc, "uid") || !jsonHas(*doc, "sqlcmd"))
        return 0;
    const ojson &req = *doc;
    // The body's own UID is the one its reply and its log name.
    const QString uid = jsonString(req, "uid").toLower();
    const QString sqlcmd = jsonString(req, "sqlcmd");
    QString bad, msg, okText;
    int res = 0;
    const auto reply = [&](const char *code) { 发送网络数据(c, gwJsonReply(jsonReply(uid, code))); };
    try {
        if (sqlcmd == u"insert" || sqlcmd == u"inserttotable") {
            okText = gwtext::kInsertOk;
            const bool toTable = sqlcmd == u"inserttotable";
            const QString target = toTable ? jsonString(req, "tablename") : 存储数据表;
            const auto data = req.find("sqldata");
            if (toTable && target.isEmpty()) {
                msg = QStringLiteral("没有为insert table命令指定目标数据库表");
                res = -10;
            } else if (data == req.end() || !data->is_object()) {
                bad = QStringLiteral("sqldata");
                res = -1;
            } else {
                res = writePairs(false, target, jsonPairs(*data), {}, &bad);
                if (res > 0)
                    reply("ok");
            }
        } else if (sqlcmd == u"update") {
            okText = gwtext::kUpdateOk;
            const auto data = req.find("sqldata");
            if (data == req.end()) {
                msg = QStringLiteral("没有为udpate命令指定待更新数据");
                res = -10;
            } else if (jsonString(req, "updatetable").isEmpty()) {
                msg = QStringLiteral("没有为udpate命令指定待更新的数据库表");
                res = -10;
            } else if (!data->is_object()) {
                bad = QStringLiteral("sqldata");
                res = -1;
            } else {
                res = writePairs(true, jsonString(req, "updatetable"), jsonPairs(*data), jsonString(req, "wherecond"), &bad);
                if (res > 0)
                    reply("ok");
            }
        } else if (sqlcmd == u"execsql_res" || sqlcmd == u"execsql") {
            okText = gwtext::kJsonSqlOk;
            res = jsonExecSql(c, uid, req, sqlcmd == u"execsql_res", &msg);
            if (res == -2)
                bad = QStringLiteral("sqldata");
        } else if (sqlcmd == u"execproc_res" || sqlcmd == u"queryst" || sqlcmd == u"execproc" || sqlcmd == u"execproc_rei") {
            okText = gwtext::kProcOk;
            res = jsonProc(c, uid, req, sqlcmd == u"execproc_res" || sqlcmd == u"queryst", &msg);
            if (res == -1 && bad.isEmpty())
                bad = msg;
        } else {
            // "select" is known to the devices' firmware but has no JSON form: like any other
            // unknown command it is dropped.
            return 0;
        }
    } catch (const std::exception &e) {
        closeTargets();
        try {
            log_error(uid, DbError::textOf(e));
        } catch (const std::exception &) {
        }
        reply("e0");
        throw;
    }
    if (res > 0)
        log_ok(uid, okText);
    else if (res == -1) {
        log_error(uid, gwtext::columnMismatch(bad));
        reply("e1");
    } else if (res == -2) {
        log_error(uid, gwtext::valueMismatch(bad));
        reply("e2");
    } else if (res == -3) {
        log_error(uid, msg);
        reply("e3"); // dropped when the executor has answered already
    }
    return res;
}

int TThdevItem_DL::jsonExecSql(TcpConnection &c, const QString &uid, const ojson &req, bool rows, QString *msg)
{
    std::lock_guard g(esqlLock);
    const QString sql = jsonString(req, "sqldata");
    if (!jsonHas(req, "sqldata") || sql.isEmpty() || !req["sqldata"].is_string())
        return -2;
    bool ok = false;
    int limit = jsonString(req, "recordlimt").toInt(&ok);
    if (!ok)
        limit = 10;
    const bool withEmpty = jsonString(req, "incnulldata") == u"1";
    try {
        QSqlQuery q(ownDb(m_esqlConn, "esql"));
        q.setForwardOnly(true);
        检查数据库执行次数();
        if (!q.exec(sql))
            throw DbError(QStringLiteral("execsql"), q.lastError());
        if (!rows) {
            q.finish();
            发送网络数据(c, gwJsonReply(jsonReply(uid, "ok")));
            return 1;
        }
        DatasetRows rows(withEmpty);
        while ((rows.size() == 0 || rows.size() < limit) && q.next())
            if (!rows.add(q.record()))
                break;
        q.finish();
        if (rows.overflow()) {
            发送网络数据(c, gwJsonReply(jsonReply(uid, "3")));
            return 1;
        }
        ojson set = rows.take();
        ojson out = jsonReply(uid, set.empty() ? "nr" : "ok");
        out["dataset"] = std::move(set);
        发送网络数据(c, cappedJsonReply(uid, out));
        return 1;
    } catch (const DbError &e) {
        closeTargets();
        *msg = e.text();
        发送网络数据(c, gwJsonReply(jsonReply(uid, "2")));
        return -3;
    }
}

int TThdevItem_DL::jsonProc(TcpConnection &c, const QString &uid, const ojson &req, bool rows, QString *msg)
{
    std::lock_guard g(SPLock);
    spexeccount = (spexeccount + 1) % 100;
    const auto data = req.find("sqldata");
    const QString procName = jsonString(req, "procname");
    if (data == req.end() || !data->is_object() || procName.isEmpty()) {
        *msg = procName.isEmpty() ? QStringLiteral("procname") : QStringLiteral("sqldata");
        return -1;
    }
    bool ok = false;
    int limit = jsonString(req, "recordlimt").toInt(&ok);
    if (!ok)
        limit = 10;
    const bool withEmpty = jsonString(req, "incnulldata") == u"1";
    bool failed = false;
    try {
        QSqlDatabase db = ownDb(m_spConn, "sp");
        const auto p = proc(db, procName);
        if (!p) {
            *msg = procName;
            return -1;
        }
        std::vector<ProcArg> in;
        for (auto it = data->begin(); it != data->end(); ++it)
            in.push_back({QString::fromStdString(it.key()), gwJsonText(it.value()), it.value().is_null()});
        std::vector<QVariant> args;
        QString fault;
        switch (procArgs(m_dialect, *p, in, args, &fault)) {
        case ArgFault::UnknownName:
            *msg = fault;
            return -1;
        case ArgFault::BadValue:
            *msg = incompatible(fault);
            return -3;
        case ArgFault::None:
            break;
        }
        检查数据库执行次数();
        if (!db.transaction())
            throw DbError(QStringLiteral("transaction"), db.lastError());
        GwCallResult r;
        DatasetRows kept(withEmpty);
        try {
            r = gwRunCall(db, m_dialect, gwCallStatement(m_dialect, *p, args), rows ? std::max(limit, 1) : 0,
                          [&kept](const QSqlRecord &rec) { return kept.add(rec); });
            if (!db.commit())
                throw DbError(QStringLiteral("commit"), db.lastError());
        } catch (const DbError &) {
            db.rollback();
            throw;
        }
        if (kept.overflow()) {
            发送网络数据(c, gwJsonReply(jsonReply(uid, "3")));
            return 1;
        }
        ojson set = kept.take();
        if (!r.returnValue.isEmpty())
            set.push_back(ojson{{"return_value", r.returnValue.toStdString()}});
        ojson out = jsonReply(uid, rows && set.empty() ? "nr" : "ok");
        if (rows || !set.empty())
            out["dataset"] = std::move(set);
        发送网络数据(c, cappedJsonReply(uid, out));
        return 1;
    } catch (const DbError &e) {
        *msg = e.text();
        failed = true;
    }
    // The connections are closed once nothing of this call holds them any more.
    if (failed) {
        closeTargets();
        发送网络数据(c, gwJsonReply(jsonReply(uid, "2")));
    }
    return -3;
}
