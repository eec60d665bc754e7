#include "unittreerows.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include "core/db/basedbservicec.h"
#include "core/db/dberror.h"

namespace {

// The names of the tree's columns are settings of the view, never operator input; still,
// only a plain identifier goes into the statement text.
const QString &checkedName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    if (!plain.match(name).hasMatch())
        throw DbError(QStringLiteral("reading the tree: '%1' is not a column or table name").arg(name));
    return name;
}

std::vector<QSqlRecord> selectRows(const QSqlDatabase &db, const QString &sql,
                                   const QList<std::pair<QString, QVariant>> &values,
                                   const QString &context)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw DbError(context, q.lastError());
    for (const auto &[name, value] : values)
        q.bindValue(name, value);
    if (!q.exec()) {
        const QSqlError err = q.lastError();
        q.finish();
        throw DbError(context, err);
    }
    std::vector<QSqlRecord> rows;
    while (q.next())
        rows.push_back(q.record());
    const QSqlError err = q.lastError();
    // An open select holds a Firebird transaction: keep the rows, not the cursor.
    q.finish();
    if (err.isValid())
        throw DbError(context, err);
    return rows;
}

} // namespace

TNodeRecTableInfo unitTreeTableInfo()
{
    TNodeRecTableInfo t;
    t.TreeTableName = QStringLiteral("UNITTREE");
    t.MainID_FE = QStringLiteral("MAINID");
    t.NodeName_FE = QStringLiteral("NODENAME");
    t.NodeData_FE = QStringLiteral("NODEDATA");
    t.BigCat_FE = QStringLiteral("NODEBIGCAT");
    t.SortBy_FE = QStringLiteral("SORTID");
    t.ParentID_FE = QStringLiteral("PARENTID");
    t.NodeLeve_FE = QStringLiteral("NODELEVECODE");
    t.Sortmod = tcsm_asc;
    t.Dbintftype = tcdt_zeodb;
    t.NodeUser_FE = QStringLiteral("NODEUSER");
    t.NodePwd_FE = QStringLiteral("NODEPWD");
    return t;
}

void nodeDataFromRecord(const QSqlRecord &r, TNodeDataInfo &n)
{
    using S = TBasedbserivce_class;
    n.MainID = S::fieldInt(r, QStringLiteral("MAINID"));
    n.NodeName = S::fieldText(r, QStringLiteral("NODENAME"));
    n.NodeBigCat = S::fieldText(r, QStringLiteral("NODEBIGCAT"));
    n.NodeData = S::fieldText(r, QStringLiteral("NODEDATA"));
    n.NodeLeveCode = S::fieldText(r, QStringLiteral("NODELEVECODE"));
    n.ParentID = S::fieldInt(r, QStringLiteral("PARENTID"));
    n.Sortid = S::fieldInt(r, QStringLiteral("SORTID"));
    n.Fulltextsearch = S::fieldText(r, QStringLiteral("FULLTEXTSEARCH"));
    n.NodeAuth = S::fieldText(r, QStringLiteral("NODEUSER"));
    n.NodePwd = S::fieldText(r, QStringLiteral("NODEPWD"));
    n.Iconfile = S::fieldText(r, QStringLiteral("ICONFILE"));
}

std::vector<TNodeDataInfo> readUnitTreeChildren(const QSqlDatabase &db, const TNodeRecTableInfo &info,
                                                int parentId, const QString &bigcat)
{
    const QString sql = QStringLiteral("Select * from %1 Where %2=:parentid and %3=:bigcat\norder by mainid,%4 desc")
                            .arg(checkedName(info.TreeTableName), checkedName(info.ParentID_FE),
                                 checkedName(info.BigCat_FE), checkedName(info.SortBy_FE));
    const auto rows = selectRows(db, sql, {{QStringLiteral(":parentid"), parentId}, {QStringLiteral(":bigcat"), bigcat}},
                                 QStringLiteral("reading the tree nodes"));
    std::vector<TNodeDataInfo> out;
    out.reserve(rows.size());
    for (const QSqlRecord &r : rows) {
        TNodeDataInfo n;
        nodeDataFromRecord(r, n);
        out.push_back(std::move(n));
    }
    return out;
}

QString unitTreeSearchSql()
{
    return QStringLiteral("select * from unittree where %s like %s order by %s");
}

std::vector<QSqlRecord> searchUnitTree(const QSqlDatabase &db, const QString &keyword)
{
    QString sql = unitTreeSearchSql();
    sql.replace(sql.indexOf(QLatin1String("%s")), 2, QStringLiteral("fulltextsearch"));
    sql.replace(sql.indexOf(QLatin1String("%s")), 2, QStringLiteral(":pattern"));
    sql.replace(sql.indexOf(QLatin1String("%s")), 2, QStringLiteral("mainid,fulltextsearch,sortid"));
    return selectRows(db, sql, {{QStringLiteral(":pattern"), QString(QLatin1Char('%') + keyword + QLatin1Char('%'))}},
                      QStringLiteral("searching the tree"));
}

QString renameKeyPrefix(const QString &key, const QString &oldPrefix, const QString &newPrefix)
{
    if (oldPrefix.isEmpty() || !key.startsWith(oldPrefix))
        return key;
    // "R|A" is the start of "R|A|C" but not of "R|AB": only whole path elements count.
    if (key.size() > oldPrefix.size() && key.at(oldPrefix.size()) != QLatin1Char('|'))
        return key;
    return newPrefix + key.mid(oldPrefix.size());
}
