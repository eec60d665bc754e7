#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <QHash>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariantHash>

#include "core/db/dbservicetypes.h"
#include "core/modules/modulebindlist.h"
#include "core/types/typedefvclc.h"

class QSqlQuery;
class Transaction;
class TBaseModuleDist_class;

// Raised for every node visited by SearchTreeInDb. Searchres is the visited UNITTREE row,
// reccount the number of rows among its siblings.
using TSearchTreeInDbEvent = std::function<void(int mainid, const QSqlRecord &Searchres,
                                                TSearchACTMode sam, TWithDataInfo *withdata,
                                                int reccount)>;

using TLVNodeDataList = QList<std::pair<QString, TLVNodeDataClass>>;
using TDeviceDefList = QList<std::pair<QString, TDeviceDefClass>>;

// Runs sql on db with its :placeholders bound from params (names compared case-insensitively,
// a placeholder without a value is bound NULL). Returns the rows of a select, the query finished
// so that it holds no transaction open. DbError naming context on failure; db's thread.
std::vector<QSqlRecord> runSqlOn(QSqlDatabase db, const QString &sql, const QVariantHash &params,
                                 const QString &context, int *rowsAffected = nullptr);

// The one object through which the console reads its own database: the named SQL of SQL_CORE,
// the dictionary, identifiers, tree and resource rows, module kinds and rows, points, products,
// and the module bindings built at start-up.
//
// Main thread only: the connections are Qt connections of the main thread. Each area still
// has its own lock, held for the whole read, so the cached rows never change under a reader.
// Data-access failures (lost connection, bad or missing SQL, constraint violations) are thrown
// as DbError; "not found" is a false result. Writes of more than one statement run in one
// transaction: they are written entirely or not at all.
class TBasedbserivce_class
{
public:
    TBasedbserivce_class();
    virtual ~TBasedbserivce_class();
    TBasedbserivce_class(const TBasedbserivce_class &) = delete;
    TBasedbserivce_class &operator=(const TBasedbserivce_class &) = delete;

    // The main Firebird connection (owned by the start-up code, which keeps it open).
    void setSqlConnection(const QSqlDatabase &db) { FZConnection = db; }
    QSqlDatabase SqlConnection() const { return FZConnection; }
    // The optional MS SQL connection; HaveMssql is true once one is set.
    void setMSSQLConnection(const QSqlDatabase &db) { FMSSQLZConnection = db; }
    QSqlDatabase MSSQLConnection() const { return FMSSQLZConnection; }
    bool HaveMssql() const { return FMSSQLZConnection.isValid(); }

    virtual void initself();
    // Hooks for derived services; this service answers false.
    virtual bool CheckNodeNameIsUsed(const QString &nodename, int parentid);
    virtual bool CheckLeveCodeIsUsed(const QString &levecode);
    virtual bool GetUnitNameByLeveCode(const QString &levecode, QString &odata);

    // --- Named SQL and identifiers ---
    // querySql receives the SQLDATA of the first SQL_CORE row (in ID order) named catname, and
    // is left as it was when there is none; the answer tells whether one was found. SQL_CORE
    // is read once per service: rows added later are not seen.
    bool initQuery(QString &querySql, const QString &catname);
    bool GetSqlFromSqlcorebyname(const QString &catname, QString &odata);
    // A new identifier from the generator statement of the mode; never cached.
    bool GetTableID(int &odata, TGetTableIDMode mode);

    // --- Dictionary (DEFVALUE) ---
    // The first entry of list ADefName (SORTID, then MAINID order); unchanged when empty.
    bool getdefvalue(const QString &ADefName, QString &ADefData, bool cleardata);
    // Appends every non-blank entry of the list; false (nothing read) for an empty name.
    bool getdefdata_list(const QString &ADefName, QStringList &ADefData);
    // mnm_new adds, mnm_delete removes the entry. With CheckUsed an entry already in the list
    // is refused: the text of "msg_rootisused" is shown and the answer is false.
    bool processdatadict(const QString &AdefName, const QString &ADefdata,
                         TManNodeMode ManNodeMode, bool CheckUsed);

    // --- Tree rows (UNITTREE) and resource rows ---
    bool GetUnitTreeNodeByMainid(int mainid, TTreeNodeDataClass &odata);
    bool GetResNodeByMainid(int mainid, TLVNodeDataClass &odata);
    // Visits every descendant of startmainid, depth first, each parent before its subtree.
    // A node is visited at most once, so a PARENTID cycle ends the walk instead of looping.
    bool SearchTreeInDb(int startmainid, TSearchACTMode Asam,
                        const TSearchTreeInDbEvent &OnSearchTreeInDbEvent, TWithDataInfo *withdata);
    // Writes one node's new key and that of the modules directly under it.
    bool DoSQLUpdateFTSByMainID(int mainid, const QString &Newdata, const QString &OldData,
                                TSearchACTMode Asam, int reccount);

    // --- Module kinds (module_list) ---
    bool GetModuleListfromDb(TLVNodeDataList &odata);
    bool GetModuleListByHandle(const QString &idata, TLVNodeDataClass &odata);
    // idata is a device-type text from discovery.
    bool GetModuleInfofromDbByModuleType(const QString &idata, TLVNodeDataClass &odata);
    static void cpyDataSettoModData(const QSqlRecord &idata, TLVNodeDataClass &odata);
    static void cpyModuleDataSettoModData(const QSqlRecord &idata, TModuleHandleInfo &odata);

    // --- Module rows (MODULE) and bindings ---
    static void cpyDataSettoModulehandle(const QSqlRecord &idata, TModuleHandleInfo &odata);
    // One binding per module row, in the order of "QueryAllModuleHandle". A row whose binding
    // refuses act 300 gets none (its binding is freed). Keys are the mainid in decimal.
    bool DoBuildAllModHandle(TModuleBindList &odata, bool reload, TBaseModuleDist_class *parent,
                             QObject *msgfrm);
    // The binding of the one row with that MAINID, without registry or main window, kept
    // whatever act 300 answers; it takes the place of an entry with the same key. False when
    // no row has that MAINID.
    bool DoBuildModHandleByMainId(int mainid, TModuleBindList &odata, bool reload);
    bool DoBuildAllShareModHandle(TModuleBindList &odata, bool reload, TBaseModuleDist_class *parent);
    bool GetModuleInfoByMainid(int idata, TModuleHandleInfo &odata, bool reload);
    // True when a MODULE row of that kind holds every line of idata in its settings (a single
    // line must be followed by a line break there). An empty idata answers true.
    bool checkparamisused(const QString &idata, const QString &MODULE_HANDLE);
    bool Query_UpdateModuleInfoByMainid(const TQueryLinkDBDataInfo &idata);

    // --- Points (ACTDEF) and products (DEVICEDEF) ---
    bool GetActdefInfo(int parentid, const QString &actname, const QString &actdef, TACTDef &odata,
                       bool reload);
    bool GetActListByParentID(int parentid, QStringList &odata, bool reload);
    static void cpyDataSettoActdef(const QSqlRecord &idata, TACTDef &odata);
    // Every product of list DEVLST in SORTID order, added under its DEVNAME; the count added.
    int GetDevListObjByDEVLST(const QString &DEVLST, TDeviceDefList &odata);
    // The first product named DEVNAME into odata; the number of rows with that name.
    int GetDevDefByDEVNAME(const QString &DEVNAME, TDeviceDef &odata);

    // Row field helpers: text BLOBs arrive as bytes, NULL reads as empty or 0.
    static QString fieldText(const QSqlRecord &rec, const QString &name);
    static int fieldInt(const QSqlRecord &rec, const QString &name);
    static QString valueText(const QVariant &value);
    static int valueInt(const QVariant &value);
    // Two values of one column in the database's order: NULL before any value; <0, 0 or >0.
    static int compareValues(const QVariant &a, const QVariant &b);
    // Orders rows as "order by" the columns would, ascending; rows equal in all of them keep
    // their order. Sorting whole rows in the database costs several times reading them.
    static void sortRows(std::vector<QSqlRecord> &rows, const QStringList &columns);
    // Every remaining row of an executed select, as QSqlQuery::record() gives them; the query
    // describes its columns once instead of once per row.
    static std::vector<QSqlRecord> fetchRows(QSqlQuery &q);

protected:
    // Rows of a cached area: read once, searched in memory, closed by clearing them.
    struct CachedRows
    {
        bool open = false;
        std::vector<QSqlRecord> rows;
    };

    // Starts a transaction unless one of ours is running already, so that a write built from
    // other writes commits once. Rolls back when left without commit().
    class WriteScope
    {
    public:
        explicit WriteScope(TBasedbserivce_class &service);
        ~WriteScope();
        WriteScope(const WriteScope &) = delete;
        WriteScope &operator=(const WriteScope &) = delete;
        void commit();

    private:
        TBasedbserivce_class &m_service;
        std::unique_ptr<Transaction> m_tx; // only in the outermost scope
    };

    // The named statement; DbError when SQL_CORE has none of that name.
    QString requireNamedSql(const QString &catname);
    // runSqlOn on the service's own connection.
    std::vector<QSqlRecord> runSql(const QString &sql, const QVariantHash &params,
                                   const QString &context, int *rowsAffected = nullptr);
    void ensureOpen(CachedRows &area, const QString &sql, bool reload, const QString &context);
    // The module records of a cached area, copied out under its lock: the bindings are built
    // after the lock is released, because a module being built may read through the service.
    std::vector<TModuleHandleInfo> moduleRows(CachedRows &area, std::mutex &lock, const QString &sql,
                                              bool reload, const QString &context);
    void closeModuleCache();
    // Adds the row's binding to odata, or puts it in place of the entry with the same key;
    // positions (from bindingPositions) finds that entry and follows the additions.
    bool buildBinding(const TModuleHandleInfo &row, TBaseModuleDist_class *parent, QObject *msgfrm,
                      bool keepRefused, TModuleBindList &odata, QHash<QString, size_t> &positions);
    static QHash<QString, size_t> bindingPositions(const TModuleBindList &list);

    QSqlDatabase FZConnection;
    QSqlDatabase FMSSQLZConnection;

    std::mutex SQL_CORE_Lock;
    bool SQL_CORE_Open = false;
    std::vector<std::pair<QString, QString>> SQL_CORE; // CAT, SQLDATA in ID order

    std::mutex GetDefValueQuery_lock;
    std::mutex Query_GetTableID_Lock;
    std::mutex Query_ModuleList_Lock;
    CachedRows Query_ModuleList;
    std::mutex Query_ModuleHandle_Lock;
    CachedRows Query_ModuleHandle;
    std::mutex Query_ShareModuleHandle_Lock;
    CachedRows Query_ShareModuleHandle;
    std::mutex Query_ActDefList_Lock;
    CachedRows Query_ActDefList;
    std::mutex Query_UpdateModule_Lock;
    QString Query_UpdateModule;

    int m_txDepth = 0;
};
