#pragma once

#include <utility>
#include <vector>

#include <QHash>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>

#include "core/types/typedefvclc.h"

// Reads of the management tree that the tree view and its search dialog make on the console's
// connection: the children of one node for the fill, and the key search. Main thread (the
// connection's thread); failures throw DbError, no row is an empty result.

enum TTreeCodeSortMode : int { tcsm_asc, tcsm_desc };
enum TTreeCodeDbIntfType : int { tcdt_zeodb };

// The table and column names the tree fill reads.
struct TNodeRecTableInfo
{
    QString TreeTableName;
    QString MainID_FE;
    QString NodeName_FE;
    QString NodeData_FE;
    QString BigCat_FE;
    QString SortBy_FE;
    QString ParentID_FE;
    QString NodeLeve_FE;
    TTreeCodeSortMode Sortmod = tcsm_asc;
    TTreeCodeDbIntfType Dbintftype = tcdt_zeodb;
    QString NodeUser_FE;
    QString NodePwd_FE;
    QString ICONFILE_FE;
};

// The names of UNITTREE, as the tree view is set up with.
TNodeRecTableInfo unitTreeTableInfo();

// Every column of a UNITTREE row (NODEUSER into NodeAuth).
void nodeDataFromRecord(const QSqlRecord &row, TNodeDataInfo &odata);

// Every row of the tree table, read with one statement and arranged in memory the way the fill
// takes them. The names come from info and must be plain identifiers; DbError when the read
// fails or the table lacks one of the columns.
class TUnitTreeRows
{
public:
    static TUnitTreeRows read(const QSqlDatabase &db, const TNodeRecTableInfo &info);

    // The rows with that parent in category bigcat, ordered by MAINID, then the sort column
    // descending. The category is compared as the database compares text: trailing blanks do
    // not count, and a row without parent or category belongs to none.
    const std::vector<TNodeDataInfo> &children(int parentId, const QString &bigcat) const;

private:
    using GroupKey = std::pair<qint64, QString>;
    QHash<GroupKey, std::vector<TNodeDataInfo>> m_children;
};

// The children of one parent as TUnitTreeRows arranges them.
std::vector<TNodeDataInfo> readUnitTreeChildren(const QSqlDatabase &db, const TNodeRecTableInfo &info,
                                                int parentId, const QString &bigcat);

// The statement of the key search, with its three places (column, pattern, order) still open.
QString unitTreeSearchSql();
// The rows whose key contains keyword (its '%' and '_' work as wildcards), bound as a parameter,
// ordered by MAINID, key and sort number, with the columns the search shows: MAINID, NODENAME,
// FULLTEXTSEARCH, NODEBIGCAT and SORTID.
std::vector<QSqlRecord> searchUnitTree(const QSqlDatabase &db, const QString &keyword);

// The MODULE rows placed under the node (their PARENTID): a node that still holds modules cannot
// go, or they would point at no node and keep running with no place in the tree.
int moduleCountOfNode(const QSqlDatabase &db, int nodeMainid);

// Column lengths, in characters, of what the operator names in the tree.
inline constexpr int kNodeNameChars = 255;  // UNITTREE.NODENAME
inline constexpr int kRootNameChars = 100;  // UNITTREE.NODEBIGCAT (DEFVALUE.DEFVALUE holds more)
inline constexpr int kTreeKeyChars = 1024;  // UNITTREE.FULLTEXTSEARCH and MODULE.FULLTEXTSEARCH

// The key of a node below a renamed one: oldPrefix (the renamed node's old key) at the start
// of key, as whole path elements, becomes newPrefix; any other key comes back unchanged.
QString renameKeyPrefix(const QString &key, const QString &oldPrefix, const QString &newPrefix);
