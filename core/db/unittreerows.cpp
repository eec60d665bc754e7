#include "unittreerows.h"

#include <algorithm>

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
    std::vector<QSqlRecord> rows = TBasedbserivce_class::fetchRows(q);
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

namespace {

// The columns of a tree row, found once per statement.
struct NodeColumns
{
    explicit NodeColumns(const QSqlRecord &shape)
        : mainid(shape.indexOf(QStringLiteral("MAINID")))
        , name(shape.indexOf(QStringLiteral("NODENAME")))
        , bigcat(shape.indexOf(QStringLiteral("NODEBIGCAT")))
        , data(shape.indexOf(QStringLiteral("NODEDATA")))
        , leve(shape.indexOf(QStringLiteral("NODELEVECODE")))
        , parent(shape.indexOf(QStringLiteral("PARENTID")))
        , sort(shape.indexOf(QStringLiteral("SORTID")))
        , key(shape.indexOf(QStringLiteral("FULLTEXTSEARCH")))
        , user(shape.indexOf(QStringLiteral("NODEUSER")))
        , pwd(shape.indexOf(QStringLiteral("NODEPWD")))
        , icon(shape.indexOf(QStringLiteral("ICONFILE")))
    {
    }

    // row is a QSqlRecord or a QSqlQuery on a row.
    template <typename Row> void copy(const Row &row, TNodeDataInfo &n) const
    {
        using S = TBasedbserivce_class;
        auto text = [&row](int i) { return i < 0 ? QString() : S::valueText(row.value(i)); };
        auto number = [&row](int i) { return i < 0 ? 0 : S::valueInt(row.value(i)); };
        n.MainID = number(mainid);
        n.NodeName = text(name);
        n.NodeBigCat = text(bigcat);
        n.NodeData = text(data);
        n.NodeLeveCode = text(leve);
        n.ParentID = number(parent);
        n.Sortid = number(sort);
        n.Fulltextsearch = text(key);
        n.NodeAuth = text(user);
        n.NodePwd = text(pwd);
        n.Iconfile = text(icon);
    }

    int mainid, name, bigcat, data, leve, parent, sort, key, user, pwd, icon;
};

// Firebird compares text padded with blanks: "R" and "R " are equal.
QString withoutTrailingBlanks(QString text)
{
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1) == QLatin1Char(' '))
        --n;
    text.truncate(n);
    return text;
}

int columnOf(const QSqlRecord &shape, const QString &name, const QString &context)
{
    const int i = shape.indexOf(name);
    if (i < 0)
        throw DbError(QStringLiteral("%1: the table has no column '%2'").arg(context, name));
    return i;
}

} // namespace

void nodeDataFromRecord(const QSqlRecord &r, TNodeDataInfo &n)
{
    NodeColumns(r).copy(r, n);
}

TUnitTreeRows TUnitTreeRows::read(const QSqlDatabase &db, const TNodeRecTableInfo &info)
{
    const QString context = QStringLiteral("reading the tree nodes");
    const QString table = checkedName(info.TreeTableName);
    const QString parentName = checkedName(info.ParentID_FE);
    const QString catName = checkedName(info.BigCat_FE);
    const QString sortName = checkedName(info.SortBy_FE);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("select * from %1").arg(table)) || !q.exec()) {
        const QSqlError err = q.lastError();
        q.finish();
        throw DbError(context, err);
    }
    struct Row
    {
        GroupKey group;
        QVariant mainid;
        QVariant sort;
        TNodeDataInfo node;
    };
    std::vector<Row> rows;
    {
        const QSqlRecord shape = q.record();
        int parentCol = -1, catCol = -1, mainCol = -1, sortCol = -1;
        try {
            parentCol = columnOf(shape, parentName, context);
            catCol = columnOf(shape, catName, context);
            mainCol = columnOf(shape, QStringLiteral("MAINID"), context);
            sortCol = columnOf(shape, sortName, context);
        } catch (...) {
            q.finish();
            throw;
        }
        const NodeColumns columns(shape);
        while (q.next()) {
            const QVariant parent = q.value(parentCol);
            const QVariant cat = q.value(catCol);
            // A NULL never equals the parent or category asked for.
            if (parent.isNull() || cat.isNull())
                continue;
            Row r;
            r.group = {parent.toLongLong(), withoutTrailingBlanks(TBasedbserivce_class::valueText(cat))};
            r.mainid = q.value(mainCol);
            r.sort = q.value(sortCol);
            columns.copy(q, r.node);
            rows.push_back(std::move(r));
        }
    }
    const QSqlError err = q.lastError();
    q.finish();
    if (err.isValid())
        throw DbError(context, err);

    // MAINID, then the sort column descending; NULL is below every value, as in the database.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        const int byId = TBasedbserivce_class::compareValues(a.mainid, b.mainid);
        return byId != 0 ? byId < 0 : TBasedbserivce_class::compareValues(b.sort, a.sort) < 0;
    });
    TUnitTreeRows out;
    for (Row &r : rows)
        out.m_children[r.group].push_back(std::move(r.node));
    return out;
}

const std::vector<TNodeDataInfo> &TUnitTreeRows::children(int parentId, const QString &bigcat) const
{
    static const std::vector<TNodeDataInfo> none;
    const auto it = m_children.constFind(GroupKey{parentId, withoutTrailingBlanks(bigcat)});
    return it == m_children.cend() ? none : it.value();
}

std::vector<TNodeDataInfo> readUnitTreeChildren(const QSqlDatabase &db, const TNodeRecTableInfo &info,
                                                int parentId, const QString &bigcat)
{
    return TUnitTreeRows::read(db, info).children(parentId, bigcat);
}

QString unitTreeSearchSql()
{
    return QStringLiteral("select * from unittree where %s like %s order by %s");
}

std::vector<QSqlRecord> searchUnitTree(const QSqlDatabase &db, const QString &keyword)
{
    // Only the columns the search shows, ordered here: the database would sort the rows whole,
    // and the wide columns it would hand over are never shown.
    auto rows = selectRows(db,
                           QStringLiteral("select MAINID, NODENAME, FULLTEXTSEARCH, NODEBIGCAT, SORTID from unittree "
                                          "where fulltextsearch like :pattern"),
                           {{QStringLiteral(":pattern"), QString(QLatin1Char('%') + keyword + QLatin1Char('%'))}},
                           QStringLiteral("searching the tree"));
    TBasedbserivce_class::sortRows(rows, {QStringLiteral("MAINID"), QStringLiteral("FULLTEXTSEARCH"),
                                          QStringLiteral("SORTID")});
    return rows;
}

int moduleCountOfNode(const QSqlDatabase &db, int nodeMainid)
{
    const auto rows = selectRows(db, QStringLiteral("select count(*) as N from MODULE where PARENTID = :id"),
                                 {{QStringLiteral(":id"), nodeMainid}}, QStringLiteral("counting the modules of a node"));
    return rows.empty() ? 0 : TBasedbserivce_class::fieldInt(rows.front(), QStringLiteral("N"));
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
