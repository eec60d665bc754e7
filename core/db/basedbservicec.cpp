#include "basedbservicec.h"

#include <algorithm>
#include <numeric>
#include <set>

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>

#include "core/db/dberror.h"
#include "core/db/transaction.h"
#include "core/db/unittreerows.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "core/modules/modulebind_msgc.h"

namespace {

// Placeholders ":name" of a statement in order of first appearance, skipping quoted text.
QStringList placeholderNames(const QString &sql)
{
    QStringList names;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype close = sql.indexOf(c, i + 1);
            if (close < 0)
                break;
            i = close;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            const qsizetype eol = sql.indexOf(QLatin1Char('\n'), i);
            if (eol < 0)
                break;
            i = eol;
            continue;
        }
        if (c != QLatin1Char(':'))
            continue;
        qsizetype j = i + 1;
        while (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == QLatin1Char('_')
                         || sql.at(j) == QLatin1Char('$')))
            ++j;
        if (j > i + 1) {
            const QString name = sql.mid(i + 1, j - i - 1);
            if (!names.contains(name))
                names.append(name);
        }
        i = j - 1;
    }
    return names;
}

const QString kSqlCoreSelect = QStringLiteral("select * from sql_core order by id");
const QString kModuleListSelect = QStringLiteral("select * from module_list where state=0 order by sortid");
const QString kShareModuleSelect = QStringLiteral("select * from SHAREMODULE order by sortid");
const QString kActDefSelect = QStringLiteral("select * from actdef");
const QString kDefValueSelect =
    QStringLiteral("select * from DEFVALUE where defname=:defname order by sortid,mainid");

} // namespace

// --- construction ---

TBasedbserivce_class::TBasedbserivce_class()
{
    initself();
}

TBasedbserivce_class::~TBasedbserivce_class() = default;

void TBasedbserivce_class::initself()
{
    // The areas bind to the connection at their first use; nothing to open here.
}

bool TBasedbserivce_class::CheckNodeNameIsUsed(const QString &, int)
{
    return false;
}

bool TBasedbserivce_class::CheckLeveCodeIsUsed(const QString &)
{
    return false;
}

bool TBasedbserivce_class::GetUnitNameByLeveCode(const QString &, QString &)
{
    return false;
}

// --- helpers ---

QString TBasedbserivce_class::fieldText(const QSqlRecord &rec, const QString &name)
{
    const int i = rec.indexOf(name);
    return i < 0 ? QString() : valueText(rec.value(i));
}

int TBasedbserivce_class::fieldInt(const QSqlRecord &rec, const QString &name)
{
    const int i = rec.indexOf(name);
    return i < 0 ? 0 : valueInt(rec.value(i));
}

QString TBasedbserivce_class::valueText(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

int TBasedbserivce_class::valueInt(const QVariant &v)
{
    return v.isNull() ? 0 : v.toInt();
}

int TBasedbserivce_class::compareValues(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return int(!a.isNull()) - int(!b.isNull());
    const QPartialOrdering order = QVariant::compare(a, b);
    if (order == QPartialOrdering::Less)
        return -1;
    if (order == QPartialOrdering::Greater)
        return 1;
    if (order == QPartialOrdering::Equivalent)
        return 0;
    return QString::compare(valueText(a), valueText(b));
}

std::vector<QSqlRecord> TBasedbserivce_class::fetchRows(QSqlQuery &q)
{
    std::vector<QSqlRecord> rows;
    if (!q.next())
        return rows;
    QSqlRecord row = q.record();
    const int n = row.count();
    do {
        for (int i = 0; i < n; ++i)
            row.setValue(i, q.value(i));
        rows.push_back(row);
    } while (q.next());
    return rows;
}

void TBasedbserivce_class::sortRows(std::vector<QSqlRecord> &rows, const QStringList &columns)
{
    if (rows.size() < 2)
        return;
    QList<int> at;
    for (const QString &c : columns) {
        if (const int i = rows.front().indexOf(c); i >= 0)
            at.append(i);
    }
    if (at.isEmpty())
        return;
    // The keys are taken out once; a record hands out copies of its values.
    const size_t width = size_t(at.size());
    std::vector<QVariant> keys;
    keys.reserve(rows.size() * width);
    for (const QSqlRecord &r : rows) {
        for (const int i : at)
            keys.push_back(r.value(i));
    }
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&keys, width](size_t a, size_t b) {
        for (size_t k = 0; k < width; ++k) {
            if (const int c = compareValues(keys[a * width + k], keys[b * width + k]); c != 0)
                return c < 0;
        }
        return false;
    });
    std::vector<QSqlRecord> sorted;
    sorted.reserve(rows.size());
    for (const size_t i : order)
        sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
}

TBasedbserivce_class::WriteScope::WriteScope(TBasedbserivce_class &service)
    : m_service(service)
{
    if (m_service.m_txDepth == 0)
        m_tx = std::make_unique<Transaction>(m_service.FZConnection);
    ++m_service.m_txDepth;
}

TBasedbserivce_class::WriteScope::~WriteScope()
{
    --m_service.m_txDepth;
}

void TBasedbserivce_class::WriteScope::commit()
{
    if (m_tx)
        m_tx->commit();
}

std::vector<QSqlRecord> TBasedbserivce_class::runSql(const QString &sql, const QVariantHash &params,
                                                     const QString &context, int *rowsAffected)
{
    return runSqlOn(FZConnection, sql, params, context, rowsAffected);
}

std::vector<QSqlRecord> runSqlOn(QSqlDatabase db, const QString &sql, const QVariantHash &params,
                                 const QString &context, int *rowsAffected)
{
    std::vector<QSqlRecord> rows;
    if (sql.trimmed().isEmpty())
        throw DbError(context + QStringLiteral(": empty statement"));
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw DbError(context, q.lastError());
    QVariantHash upper;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        upper.insert(it.key().toUpper(), it.value());
    for (const QString &name : placeholderNames(sql))
        q.bindValue(QLatin1Char(':') + name, upper.value(name.toUpper()));
    if (!q.exec()) {
        const QSqlError err = q.lastError();
        q.finish();
        throw DbError(context, err);
    }
    if (q.isSelect()) {
        rows = TBasedbserivce_class::fetchRows(q);
        if (q.lastError().isValid()) {
            const QSqlError err = q.lastError();
            q.finish();
            throw DbError(context, err);
        }
    }
    if (rowsAffected)
        *rowsAffected = q.isSelect() ? int(rows.size()) : q.numRowsAffected();
    q.finish();
    return rows;
}

void TBasedbserivce_class::ensureOpen(CachedRows &area, const QString &sql, bool reload,
                                      const QString &context)
{
    if (area.open && !reload)
        return;
    area.open = false;
    area.rows.clear();
    area.rows = runSql(sql, {}, context);
    area.open = true;
}

// --- named SQL and identifiers ---

bool TBasedbserivce_class::GetSqlFromSqlcorebyname(const QString &catname, QString &odata)
{
    std::lock_guard<std::mutex> guard(SQL_CORE_Lock);
    if (!SQL_CORE_Open) {
        const auto rows = runSql(kSqlCoreSelect, {}, QStringLiteral("reading SQL_CORE"));
        SQL_CORE.clear();
        SQL_CORE.reserve(rows.size());
        for (const QSqlRecord &r : rows)
            SQL_CORE.emplace_back(fieldText(r, QStringLiteral("CAT")), fieldText(r, QStringLiteral("SQLDATA")));
        SQL_CORE_Open = true;
    }
    for (const auto &[cat, text] : SQL_CORE) {
        if (cat == catname) {
            odata = text;
            return true;
        }
    }
    return false;
}

bool TBasedbserivce_class::initQuery(QString &querySql, const QString &catname)
{
    return GetSqlFromSqlcorebyname(catname, querySql);
}

QString TBasedbserivce_class::requireNamedSql(const QString &catname)
{
    QString sql;
    if (!GetSqlFromSqlcorebyname(catname, sql))
        throw DbError(QStringLiteral("named SQL \"%1\" is missing from SQL_CORE").arg(catname));
    return sql;
}

bool TBasedbserivce_class::GetTableID(int &odata, TGetTableIDMode mode)
{
    std::lock_guard<std::mutex> guard(Query_GetTableID_Lock);
    QString name;
    switch (mode) {
    case gtim_unittreeid:
        name = QStringLiteral("GetUnitTreeMainID");
        break;
    case gtim_resid:
        name = QStringLiteral("GetRESMainID");
        break;
    case gtim_modid:
        name = QStringLiteral("GetModMainid");
        break;
    }
    const auto rows = runSql(requireNamedSql(name), {}, name);
    if (rows.empty())
        throw DbError(name + QStringLiteral(": the generator statement returned no row"));
    odata = fieldInt(rows.front(), QStringLiteral("GEN_ID"));
    return true;
}

// --- dictionary ---

bool TBasedbserivce_class::getdefvalue(const QString &ADefName, QString &ADefData, bool cleardata)
{
    std::lock_guard<std::mutex> guard(GetDefValueQuery_lock);
    if (cleardata)
        ADefData.clear();
    const auto rows = runSql(kDefValueSelect, {{QStringLiteral("defname"), ADefName}},
                             QStringLiteral("reading DEFVALUE"));
    if (!rows.empty())
        ADefData = fieldText(rows.front(), QStringLiteral("DEFVALUE"));
    return true;
}

bool TBasedbserivce_class::getdefdata_list(const QString &ADefName, QStringList &ADefData)
{
    if (ADefName.isEmpty())
        return false;
    std::lock_guard<std::mutex> guard(GetDefValueQuery_lock);
    const auto rows = runSql(kDefValueSelect, {{QStringLiteral("defname"), ADefName}},
                             QStringLiteral("reading DEFVALUE"));
    for (const QSqlRecord &r : rows) {
        const QString v = fieldText(r, QStringLiteral("DEFVALUE"));
        if (!v.trimmed().isEmpty())
            ADefData.append(v);
    }
    return true;
}

bool TBasedbserivce_class::processdatadict(const QString &AdefName, const QString &ADefdata,
                                           TManNodeMode ManNodeMode, bool CheckUsed)
{
    if (CheckUsed) {
        QStringList list;
        getdefdata_list(AdefName, list);
        if (list.contains(ADefdata)) {
            prompter().showMessage(getmsgstr(QStringLiteral("msg_rootisused")));
            return false;
        }
    }
    QString name;
    if (ManNodeMode == mnm_new)
        name = QStringLiteral("AppendDefValue");
    else if (ManNodeMode == mnm_delete)
        name = QStringLiteral("DeleteDefValue");
    else
        return true;
    runSql(requireNamedSql(name),
           {{QStringLiteral("DEFNAME"), AdefName}, {QStringLiteral("DEFVALUE"), ADefdata}}, name);
    return true;
}

// --- tree and resource rows ---

namespace {

void copyTreeRow(const QSqlRecord &r, TTreeNodeDataClass &odata)
{
    nodeDataFromRecord(r, odata.NodeDataInfo);
}

} // namespace

bool TBasedbserivce_class::GetUnitTreeNodeByMainid(int mainid, TTreeNodeDataClass &odata)
{
    const QString name = QStringLiteral("QueryUnitTreeNodeBymainid");
    const auto rows = runSql(requireNamedSql(name), {{QStringLiteral("MAINID"), mainid}}, name);
    if (rows.empty())
        return false;
    copyTreeRow(rows.front(), odata);
    return true;
}

bool TBasedbserivce_class::GetResNodeByMainid(int mainid, TLVNodeDataClass &odata)
{
    const QString name = QStringLiteral("QueryResNodeByMainid");
    const auto rows = runSql(requireNamedSql(name), {{QStringLiteral("MAINID"), mainid}}, name);
    if (rows.empty())
        return false;
    const QSqlRecord &r = rows.front();
    TLVNodeDataInfo &d = odata.LVNodeData;
    d.MainID = fieldInt(r, QStringLiteral("MAINID"));
    d.RESNAME = fieldText(r, QStringLiteral("RESNAME"));
    d.RESINFO = fieldText(r, QStringLiteral("RESINFO"));
    d.RESTYPE = fieldText(r, QStringLiteral("RESTYPE"));
    d.ICONFILE = fieldText(r, QStringLiteral("ICONFILE"));
    d.PARENTID = fieldInt(r, QStringLiteral("PARENTID"));
    d.FULLTEXTSEARCH = fieldText(r, QStringLiteral("FULLTEXTSEARCH"));
    d.SORTID = fieldInt(r, QStringLiteral("SORTID"));
    return true;
}

bool TBasedbserivce_class::SearchTreeInDb(int startmainid, TSearchACTMode Asam,
                                          const TSearchTreeInDbEvent &OnSearchTreeInDbEvent,
                                          TWithDataInfo *withdata)
{
    // Names are ours, not the operator's: the walk always reads UNITTREE by PARENTID.
    const QString sql = QStringLiteral("Select * from UNITTREE Where PARENTID=:parentid\norder by mainid,SORTID");
    std::set<int> visited{startmainid};
    std::function<void(int)> walk = [&](int parent) {
        const auto rows = runSql(sql, {{QStringLiteral("parentid"), parent}},
                                 QStringLiteral("walking UNITTREE"));
        const int count = int(rows.size());
        for (const QSqlRecord &r : rows) {
            const int id = fieldInt(r, QStringLiteral("MAINID"));
            if (!visited.insert(id).second)
                continue; // already visited: a PARENTID cycle leads back here
            if (OnSearchTreeInDbEvent)
                OnSearchTreeInDbEvent(id, r, Asam, withdata, count);
            walk(id);
        }
    };
    walk(startmainid);
    return true;
}

bool TBasedbserivce_class::DoSQLUpdateFTSByMainID(int mainid, const QString &Newdata,
                                                  const QString &OldData, TSearchACTMode Asam,
                                                  int reccount)
{
    Q_UNUSED(reccount);
    if (Asam != sam_synfts)
        return true;
    WriteScope tx(*this);
    const QString name = QStringLiteral("UpdateFullTextSeach");
    runSql(requireNamedSql(name),
           {{QStringLiteral("MAINID"), mainid},
            {QStringLiteral("FULLTEXTSEARCH"), Newdata},
            {QStringLiteral("OLDFULLTEXTSEARCH"), OldData}},
           name);
    runSql(QStringLiteral("  update Module set  fulltextsearch = :fulltextsearch where (PARENTID=:mainid) "),
           {{QStringLiteral("fulltextsearch"), Newdata}, {QStringLiteral("mainid"), mainid}},
           QStringLiteral("updating module keys"));
    tx.commit();
    return true;
}

// --- module kinds ---

void TBasedbserivce_class::cpyModuleDataSettoModData(const QSqlRecord &r, TModuleHandleInfo &m)
{
    m.mainid = fieldInt(r, QStringLiteral("MAINID"));
    m.modname = fieldText(r, QStringLiteral("MODNAME"));
    m.moduleparams = fieldText(r, QStringLiteral("MODULE_PARAMS"));
    m.dpucount = fieldInt(r, QStringLiteral("DPUCOUNT"));
    m.modinfo = fieldText(r, QStringLiteral("MODINFO"));
    m.iconfile = fieldText(r, QStringLiteral("ICONFILE"));
    m.modhandle = fieldText(r, QStringLiteral("MODULE_HANDLE"));
    m.parentid = fieldInt(r, QStringLiteral("PARENTID"));
    m.fulltextsearch = fieldText(r, QStringLiteral("FULLTEXTSEARCH"));
    m.SORTID = fieldInt(r, QStringLiteral("SORTID"));
    m.imgindex = fieldInt(r, QStringLiteral("IMGINDEX"));
}

void TBasedbserivce_class::cpyDataSettoModData(const QSqlRecord &idata, TLVNodeDataClass &odata)
{
    cpyModuleDataSettoModData(idata, odata.ModuleInfo);
}

bool TBasedbserivce_class::GetModuleListfromDb(TLVNodeDataList &odata)
{
    std::lock_guard<std::mutex> guard(Query_ModuleList_Lock);
    ensureOpen(Query_ModuleList, kModuleListSelect, false, QStringLiteral("reading module_list"));
    for (const QSqlRecord &r : Query_ModuleList.rows) {
        TLVNodeDataClass item;
        cpyDataSettoModData(r, item);
        odata.append({item.ModuleInfo.modname, item});
    }
    return true;
}

bool TBasedbserivce_class::GetModuleListByHandle(const QString &idata, TLVNodeDataClass &odata)
{
    std::lock_guard<std::mutex> guard(Query_ModuleList_Lock);
    ensureOpen(Query_ModuleList, kModuleListSelect, false, QStringLiteral("reading module_list"));
    for (const QSqlRecord &r : Query_ModuleList.rows) {
        if (fieldText(r, QStringLiteral("MODULE_HANDLE")) == idata) {
            cpyDataSettoModData(r, odata);
            return true;
        }
    }
    return false;
}

bool TBasedbserivce_class::GetModuleInfofromDbByModuleType(const QString &idata, TLVNodeDataClass &odata)
{
    const QString kind = devicetexttokindtext(idata);
    const auto rows = runSql(QStringLiteral("select * from module_list where MODULE_HANDLE=:MODULE_HANDLE"),
                             {{QStringLiteral("MODULE_HANDLE"), kind}},
                             QStringLiteral("reading module_list"));
    if (rows.empty())
        return false;
    cpyDataSettoModData(rows.front(), odata);
    return true;
}

// --- module rows and bindings ---

void TBasedbserivce_class::cpyDataSettoModulehandle(const QSqlRecord &r, TModuleHandleInfo &m)
{
    m.mainid = fieldInt(r, QStringLiteral("MAINID"));
    m.modname = fieldText(r, QStringLiteral("MODNAME"));
    m.modhandle = fieldText(r, QStringLiteral("MODULE_HANDLE"));
    m.parentid = fieldInt(r, QStringLiteral("PARENTID"));
    m.displayname.clear();
    m.moduleparams = fieldText(r, QStringLiteral("MODULE_PARAMS"));
    m.imgindex = fieldInt(r, QStringLiteral("IMGINDEX"));
    m.fulltextsearch = fieldText(r, QStringLiteral("FULLTEXTSEARCH"));
    m.SORTID = fieldInt(r, QStringLiteral("SORTID"));
    if (r.indexOf(QStringLiteral("USECOUNT")) >= 0)
        m.USECOUNT = fieldInt(r, QStringLiteral("USECOUNT"));
}

bool TBasedbserivce_class::buildBinding(const TModuleHandleInfo &row, TBaseModuleDist_class *parent,
                                        QObject *msgfrm, bool keepRefused, TModuleBindList &odata,
                                        QHash<QString, size_t> &positions)
{
    auto bind = std::make_unique<TModulesBind_msg>();
    bind->BindParent = parent;
    bind->setMsgFrm(msgfrm);
    TModuleHandleInfo info = row;
    int size = SIZE_MODULEHANDLEINFO;
    const int answer = bind->ConfigModBindObject(this, MACT_BIND_SETHANDLEINFO, &info, size);
    if (answer != MRES_DONE && !keepRefused)
        return false; // the binding goes with the unique_ptr
    const QString key = QString::number(row.mainid);
    if (const auto at = positions.constFind(key); at != positions.cend())
        odata[at.value()].second = std::move(bind);
    else {
        positions.insert(key, odata.size());
        odata.emplace_back(key, std::move(bind));
    }
    return answer == MRES_DONE;
}

QHash<QString, size_t> TBasedbserivce_class::bindingPositions(const TModuleBindList &list)
{
    QHash<QString, size_t> positions;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!positions.contains(list[i].first)) // the first entry of a key is the one replaced
            positions.insert(list[i].first, i);
    }
    return positions;
}

bool TBasedbserivce_class::DoBuildAllModHandle(TModuleBindList &odata, bool reload,
                                               TBaseModuleDist_class *parent, QObject *msgfrm)
{
    const QString name = QStringLiteral("QueryAllModuleHandle");
    QHash<QString, size_t> positions = bindingPositions(odata);
    for (const TModuleHandleInfo &info :
         moduleRows(Query_ModuleHandle, Query_ModuleHandle_Lock, requireNamedSql(name), reload, name))
        buildBinding(info, parent, msgfrm, false, odata, positions);
    return true;
}

std::vector<TModuleHandleInfo> TBasedbserivce_class::moduleRows(CachedRows &area, std::mutex &lock,
                                                                const QString &sql, bool reload,
                                                                const QString &context)
{
    std::lock_guard<std::mutex> guard(lock);
    ensureOpen(area, sql, reload, context);
    std::vector<TModuleHandleInfo> rows(area.rows.size());
    for (size_t i = 0; i < area.rows.size(); ++i)
        cpyDataSettoModulehandle(area.rows[i], rows[i]);
    return rows;
}

bool TBasedbserivce_class::DoBuildModHandleByMainId(int mainid, TModuleBindList &odata, bool reload)
{
    TModuleHandleInfo info;
    if (!GetModuleInfoByMainid(mainid, info, reload))
        return false;
    QHash<QString, size_t> positions = bindingPositions(odata);
    buildBinding(info, nullptr, nullptr, true, odata, positions);
    return true;
}

bool TBasedbserivce_class::DoBuildAllShareModHandle(TModuleBindList &odata, bool reload,
                                                    TBaseModuleDist_class *parent)
{
    QHash<QString, size_t> positions = bindingPositions(odata);
    for (const TModuleHandleInfo &info : moduleRows(Query_ShareModuleHandle, Query_ShareModuleHandle_Lock,
                                                    kShareModuleSelect, reload, QStringLiteral("reading SHAREMODULE")))
        buildBinding(info, parent, nullptr, false, odata, positions);
    return true;
}

bool TBasedbserivce_class::GetModuleInfoByMainid(int idata, TModuleHandleInfo &odata, bool reload)
{
    std::lock_guard<std::mutex> guard(Query_ModuleHandle_Lock);
    ensureOpen(Query_ModuleHandle, requireNamedSql(QStringLiteral("QueryAllModuleHandle")), reload,
               QStringLiteral("QueryAllModuleHandle"));
    for (const QSqlRecord &r : Query_ModuleHandle.rows) {
        if (fieldInt(r, QStringLiteral("MAINID")) == idata) {
            cpyDataSettoModulehandle(r, odata);
            return true;
        }
    }
    return false;
}

void TBasedbserivce_class::closeModuleCache()
{
    std::lock_guard<std::mutex> guard(Query_ModuleHandle_Lock);
    Query_ModuleHandle.open = false;
    Query_ModuleHandle.rows.clear();
}

bool TBasedbserivce_class::checkparamisused(const QString &idata, const QString &MODULE_HANDLE)
{
    QStringList lines = idata.split(QLatin1Char('\n'));
    for (QString &l : lines) {
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    }
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // a final line break ends the last line, it adds none
    if (lines.isEmpty())
        return true;

    // Settings are stored as lines each ended by CR LF: a lone line must match a whole line's
    // end, several lines are each searched as they are.
    QVariantHash params{{QStringLiteral("MODULE_HANDLE"), MODULE_HANDLE}};
    QStringList conds;
    for (int i = 0; i < lines.size(); ++i) {
        const QString p = QStringLiteral("P%1").arg(i);
        conds.append(QStringLiteral("MODULE_PARAMS CONTAINING(:%1)").arg(p));
        params.insert(p, lines.size() == 1 ? lines.at(i) + QStringLiteral("\r\n") : lines.at(i));
    }
    const QString sql = QStringLiteral("select * from module where MODULE_HANDLE=:MODULE_HANDLE and %1 ")
                            .arg(conds.join(QStringLiteral(" and ")));
    return !runSql(sql, params, QStringLiteral("checking module settings")).empty();
}

bool TBasedbserivce_class::Query_UpdateModuleInfoByMainid(const TQueryLinkDBDataInfo &idata)
{
    std::lock_guard<std::mutex> guard(Query_UpdateModule_Lock);
    if (Query_UpdateModule.isEmpty())
        Query_UpdateModule = requireNamedSql(QStringLiteral("Query_UpdateModule"));
    runSql(Query_UpdateModule,
           {{QStringLiteral("MAINID"), idata.ModuleHandleInfo.mainid},
            {QStringLiteral("workstate"), idata.WORKSTATE},
            {QStringLiteral("querysortdata"), idata.QUERYSORTDATA},
            {QStringLiteral("querynote"), idata.QUERYNOTE}},
           QStringLiteral("Query_UpdateModule"));
    return true;
}

// --- points and products ---

void TBasedbserivce_class::cpyDataSettoActdef(const QSqlRecord &r, TACTDef &a)
{
    a.MAINID = fieldInt(r, QStringLiteral("MAINID"));
    a.ACTNAME = fieldText(r, QStringLiteral("ACTNAME"));
    a.ACTDEF = fieldText(r, QStringLiteral("ACTDEF"));
    a.PARENTID = fieldInt(r, QStringLiteral("PARENTID"));
    a.FRM_TITLE = fieldText(r, QStringLiteral("FRM_TITLE"));
    a.POINT = fieldText(r, QStringLiteral("POINT"));
    a.ACTMEMO = fieldText(r, QStringLiteral("ACTMEMO"));
    a.PARAMS = fieldText(r, QStringLiteral("PARAMS"));
    a.IMGINDEX = fieldInt(r, QStringLiteral("IMGINDEX"));
    a.DATATYPE = fieldText(r, QStringLiteral("DATATYPE"));
}

bool TBasedbserivce_class::GetActdefInfo(int parentid, const QString &actname, const QString &actdef,
                                         TACTDef &odata, bool reload)
{
    Q_UNUSED(actdef);
    std::lock_guard<std::mutex> guard(Query_ActDefList_Lock);
    ensureOpen(Query_ActDefList, kActDefSelect, reload, QStringLiteral("reading ACTDEF"));
    for (const QSqlRecord &r : Query_ActDefList.rows) {
        if (fieldInt(r, QStringLiteral("PARENTID")) == parentid
            && fieldText(r, QStringLiteral("ACTNAME")) == actname
            && fieldInt(r, QStringLiteral("ENACT")) == 0) {
            cpyDataSettoActdef(r, odata);
            return true;
        }
    }
    return false;
}

bool TBasedbserivce_class::GetActListByParentID(int parentid, QStringList &odata, bool reload)
{
    std::lock_guard<std::mutex> guard(Query_ActDefList_Lock);
    ensureOpen(Query_ActDefList, kActDefSelect, reload, QStringLiteral("reading ACTDEF"));
    for (const QSqlRecord &r : Query_ActDefList.rows) {
        if (fieldInt(r, QStringLiteral("PARENTID")) == parentid)
            odata.append(fieldText(r, QStringLiteral("ACTNAME")) + QLatin1Char('=')
                         + fieldText(r, QStringLiteral("FRM_TITLE")));
    }
    return true;
}

namespace {

void copyDeviceRow(const QSqlRecord &r, TDeviceDef &d)
{
    using S = TBasedbserivce_class;
    d.MAINID = S::fieldInt(r, QStringLiteral("MAINID"));
    d.DEVLIST = S::fieldText(r, QStringLiteral("DEVLIST"));
    d.CAT = S::fieldText(r, QStringLiteral("CAT"));
    d.DEVNAME = S::fieldText(r, QStringLiteral("DEVNAME"));
    d.PARAMS = S::fieldText(r, QStringLiteral("PARAMS"));
    d.PARENTID = S::fieldInt(r, QStringLiteral("PARENTID"));
    d.SORTID = S::fieldInt(r, QStringLiteral("SORTID"));
}

} // namespace

int TBasedbserivce_class::GetDevListObjByDEVLST(const QString &DEVLST, TDeviceDefList &odata)
{
    const auto rows = runSql(QStringLiteral("select * from DEVICEDEF where DEVLIST=:DEVLIST order by sortid"),
                             {{QStringLiteral("DEVLIST"), DEVLST}}, QStringLiteral("reading DEVICEDEF"));
    for (const QSqlRecord &r : rows) {
        TDeviceDefClass item;
        copyDeviceRow(r, item.ADeviceDef);
        odata.append({item.ADeviceDef.DEVNAME, item});
    }
    return int(rows.size());
}

int TBasedbserivce_class::GetDevDefByDEVNAME(const QString &DEVNAME, TDeviceDef &odata)
{
    const auto rows = runSql(QStringLiteral("select * from DEVICEDEF where DEVNAME=:DEVNAME"),
                             {{QStringLiteral("DEVNAME"), DEVNAME}}, QStringLiteral("reading DEVICEDEF"));
    if (!rows.empty())
        copyDeviceRow(rows.front(), odata);
    return int(rows.size());
}
