#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include "core/db/consoleschema.h"
#include "core/db/dberror.h"
#include "tests/fixtures/testdb.h"

namespace {

QStringList column(QSqlDatabase db, const QString& sql)
{
    QStringList values;
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw DbError(sql, q.lastError());
    while (q.next())
        values << q.value(0).toString().trimmed();
    q.finish();
    return values;
}

// Runs sql with its :name placeholders bound; DbError when it fails.
QSqlQuery exec(QSqlDatabase db, const QString& sql, const QVariantMap& binds = {})
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw DbError(sql, q.lastError());
    for (auto it = binds.begin(); it != binds.end(); ++it)
        q.bindValue(u':' + it.key(), it.value());
    if (!q.exec())
        throw DbError(sql, q.lastError());
    return q;
}

QVariant single(QSqlDatabase db, const QString& sql, const QVariantMap& binds = {})
{
    QSqlQuery q = exec(db, sql, binds);
    const QVariant v = q.next() ? q.value(0) : QVariant();
    q.finish();
    return v;
}

QString namedSql(QSqlDatabase db, const QString& cat)
{
    return single(db, QStringLiteral("select SQLDATA from SQL_CORE where CAT = :CAT order by ID"), {{"CAT", cat}})
        .toString();
}

const QStringList kTables{"ACTDEF",   "ACTREC",      "DEFVALUE", "DEVICEDEF", "GWCTRL", "LUACODELIB", "LUAPROGDEV",
                          "LUASCRIPT", "MODULE",   "MODULE_LIST", "RESTREE",  "SHAREMODULE", "SQL_CORE", "TDTDB_LOG",
                          "TDTDB_UID", "TDTDB_UNREGUID", "UNITTREE", "WNQ_AUTHLST"};
const QStringList kViews{"VIEW_ACTRECMOD", "VIEW_ACTRECMOD_ALLDATA"};
const QStringList kGenerators{"GEN_ACTDEF_ID",   "GEN_ACTREC_ID",      "GEN_DEFVALUE_ID", "GEN_DEVICEDEF_ID",
                              "GEN_GWCTRL_ID", "GEN_LUACODELIB_ID", "GEN_LUAPROGDEV_ID", "GEN_LUASCRIPT_ID",
                              "GEN_MODULE_ID",   "GEN_MODULE_LIST_ID", "GEN_SQL_CORE_ID", "GEN_TDTDB_UID_ID",
                              "GEN_UNITTREE_ID", "GEN_WNQ_AUTHLST_ID"};
const QStringList kNamedStatements{"GetUnitTreeMainID",   "GetRESMainID",        "GetModMainid",
                                   "QueryUnitTreeNodeBymainid", "QueryResNodeByMainid", "QueryAllModuleHandle",
                                   "UpdateFullTextSeach", "AppendDefValue",      "DeleteDefValue",
                                   "Query_UpdateModule",  "AppendResNode",       "UpdateResNodeBymainid",
                                   "DeleteResMainid",     "AppendModule",        "UpdateModule"};

} // namespace

class TestConsoleSchema final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void scriptSplitsCleanly();
    void objectsExist();
    void databaseIsUtf8();
    void namedStatementsPresentAndPrepare();
    void namedStatementParameters_data();
    void namedStatementParameters();
    void programStatementsPrepare_data();
    void programStatementsPrepare();
    void seedRows();
    void identifiersAreFresh();
    void moduleReloadThroughResourceStatement();
    void defValueAppendAndDelete();
    void moduleStateWriteBack();
    void alarmViews();
    void sameFileTwiceIsRefused();
    void olderDatabaseGetsWhatItLacks_data();
    void olderDatabaseGetsWhatItLacks();

private:
    std::unique_ptr<testdb::ConsoleDb> m_db;
};

void TestConsoleSchema::initTestCase()
{
    try {
        m_db = std::make_unique<testdb::ConsoleDb>(QStringLiteral("schema"));
    } catch (const DbError& e) {
        QFAIL(qPrintable(e.text()));
    }
}

void TestConsoleSchema::cleanupTestCase()
{
    m_db.reset();
}

void TestConsoleSchema::scriptSplitsCleanly()
{
    const QStringList statements = consoleSchemaStatements();
    QVERIFY(statements.size() > 40);
    for (const QString& s : statements) {
        QVERIFY2(!s.startsWith(QLatin1String("SET TERM"), Qt::CaseInsensitive), qPrintable(s));
        QVERIFY2(!s.endsWith(u';') && !s.endsWith(u'^'), qPrintable(s));
    }
}

void TestConsoleSchema::objectsExist()
{
    const QSqlDatabase db = m_db->db();
    QCOMPARE(column(db, "select rdb$relation_name from rdb$relations where coalesce(rdb$system_flag, 0) = 0 "
                        "and rdb$view_blr is null order by 1"),
             kTables);
    QCOMPARE(column(db, "select rdb$relation_name from rdb$relations where coalesce(rdb$system_flag, 0) = 0 "
                        "and rdb$view_blr is not null order by 1"),
             kViews);
    QCOMPARE(column(db, "select rdb$generator_name from rdb$generators where coalesce(rdb$system_flag, 0) = 0 "
                        "order by 1"),
             kGenerators);
    // The module table carries the optional use count and the three state write-back columns.
    QSqlRecord module = db.record(QStringLiteral("MODULE"));
    for (const char* c : {"MAINID", "MODNAME", "MODULE_HANDLE", "MODULE_PARAMS", "PARAMCOUNT", "DPUCOUNT", "PARENTID",
                          "MODINFO", "ICONFILE", "FULLTEXTSEARCH", "SORTID", "LANG", "IMGINDEX", "USECOUNT",
                          "WORKSTATE", "QUERYSORTDATA", "QUERYNOTE"})
        QVERIFY2(module.contains(QString::fromLatin1(c)), c);
    QSqlRecord view = db.record(QStringLiteral("VIEW_ACTRECMOD"));
    QStringList viewColumns;
    for (int i = 0; i < view.count(); ++i)
        viewColumns << view.fieldName(i);
    QCOMPARE(viewColumns, (QStringList{"MAINID", "FRM_TITLE", "ACTMEMO", "POINT", "PARAMS", "IMGINDEX", "MODULEID",
                                       "RECDATETIME", "ACTNAME", "ACTDEF", "MODNAME", "MODULE_PARAMS",
                                       "FULLTEXTSEARCH"}));
}

void TestConsoleSchema::databaseIsUtf8()
{
    const QSqlDatabase db = m_db->db();
    QCOMPARE(single(db, "select rdb$character_set_name from rdb$database").toString().trimmed(), QString("UTF8"));
    exec(db, "insert into UNITTREE (NODENAME, PARENTID) values (:n, 0)", {{"n", QString("泵站一号|阀门")}});
    QCOMPARE(single(db, "select NODENAME from UNITTREE where NODENAME starting with :p", {{"p", QString("泵站")}})
                 .toString(),
             QString("泵站一号|阀门"));
    exec(db, "delete from UNITTREE");
}

void TestConsoleSchema::namedStatementsPresentAndPrepare()
{
    const QSqlDatabase db = m_db->db();
    QStringList cats = column(db, "select CAT from SQL_CORE order by ID");
    QCOMPARE(cats, kNamedStatements);
    QSqlQuery all(db);
    QVERIFY(all.exec("select CAT, SQLDATA from SQL_CORE order by ID"));
    QList<QPair<QString, QString>> rows;
    while (all.next())
        rows.append({all.value(0).toString(), all.value(1).toString()});
    all.finish();
    for (const auto& [cat, sql] : rows) {
        QSqlQuery q(db);
        QVERIFY2(q.prepare(sql), qPrintable(cat + ": " + q.lastError().text()));
    }
}

// Every parameter the callers bind is a placeholder of the statement, spelled as they bind it.
void TestConsoleSchema::namedStatementParameters_data()
{
    QTest::addColumn<QString>("cat");
    QTest::addColumn<QStringList>("params");
    QTest::addRow("GetUnitTreeMainID") << "GetUnitTreeMainID" << QStringList{};
    QTest::addRow("QueryUnitTreeNodeBymainid") << "QueryUnitTreeNodeBymainid" << QStringList{"MAINID"};
    QTest::addRow("QueryResNodeByMainid") << "QueryResNodeByMainid" << QStringList{"MAINID"};
    QTest::addRow("QueryAllModuleHandle") << "QueryAllModuleHandle" << QStringList{};
    QTest::addRow("UpdateFullTextSeach") << "UpdateFullTextSeach" << QStringList{"MAINID", "FULLTEXTSEARCH"};
    QTest::addRow("AppendDefValue") << "AppendDefValue" << QStringList{"DEFNAME", "DEFVALUE"};
    QTest::addRow("DeleteDefValue") << "DeleteDefValue" << QStringList{"DEFNAME", "DEFVALUE"};
    QTest::addRow("Query_UpdateModule") << "Query_UpdateModule"
                                        << QStringList{"MAINID", "workstate", "querysortdata", "querynote"};
    QTest::addRow("AppendResNode") << "AppendResNode" << QStringList{"MAINID"};
    QTest::addRow("UpdateResNodeBymainid") << "UpdateResNodeBymainid" << QStringList{"MAINID"};
    QTest::addRow("DeleteResMainid") << "DeleteResMainid" << QStringList{"MAINID"};
    const QStringList moduleParams{"MAINID", "modname", "MODULE_PARAMS", "PARENTID", "module_handle",
                                   "FULLTEXTSEARCH", "IMGINDEX"};
    QTest::addRow("AppendModule") << "AppendModule" << moduleParams;
    QTest::addRow("UpdateModule") << "UpdateModule" << moduleParams;
}

void TestConsoleSchema::namedStatementParameters()
{
    QFETCH(QString, cat);
    QFETCH(QStringList, params);
    const QString sql = namedSql(m_db->db(), cat);
    QVERIFY(!sql.isEmpty());
    for (const QString& p : params) {
        const QRegularExpression re(u':' + p + QStringLiteral("\\b"));
        QVERIFY2(re.match(sql).hasMatch(), qPrintable(cat + " lacks :" + p));
    }
    if (params.isEmpty())
        QVERIFY2(!sql.contains(u':'), qPrintable(sql));
}

// The statements the program holds itself run against this schema.
void TestConsoleSchema::programStatementsPrepare_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addRow("sql_core") << "select * from sql_core order by id";
    QTest::addRow("defvalue") << "select * from DEFVALUE where defname=:defname order by sortid,mainid";
    QTest::addRow("unittree insert")
        << "insert into unittree (mainid, nodename,nodebigcat,nodedata,nodelevecode,parentid,sortid,fulltextsearch,"
           "nodeuser,nodepwd)  values (:mainid,:nodename,:nodebigcat,:nodedata,:nodelevecode,:parentid,:sortid,"
           ":fulltextsearch, :nodeuser,:nodepwd)";
    QTest::addRow("unittree update")
        << " update unittree set nodename = :nodename, nodebigcat = :nodebigcat, nodedata = :nodedata, nodelevecode "
           "= :nodelevecode,  parentid = :parentid, sortid = :sortid, fulltextsearch = :fulltextsearch, nodeuser = "
           ":nodeuser, nodepwd = :nodepwd, iconfile = :iconfile  where (mainid = :mainid)";
    QTest::addRow("unittree delete") << "delete from unittree where mainid=:mainid";
    QTest::addRow("module fts") << "  update Module set  fulltextsearch = :fulltextsearch where (PARENTID=:mainid) ";
    QTest::addRow("tree walk") << "Select * from UNITTREE Where PARENTID=0\norder by mainid,SORTID";
    QTest::addRow("tree fill") << "Select * from UNITTREE Where PARENTID=:p and NODEBIGCAT=:c\norder by mainid,SORTID desc";
    QTest::addRow("kinds") << "select * from module_list where state=0 order by sortid";
    QTest::addRow("kind by handle") << "select * from module_list where MODULE_HANDLE=:MODULE_HANDLE";
    QTest::addRow("module containing")
        << "select * from module where MODULE_HANDLE=:h and MODULE_PARAMS CONTAINING(:a) and MODULE_PARAMS CONTAINING(:b) ";
    QTest::addRow("module delete") << "delete from module where mainid=:mainid";
    QTest::addRow("actdef delete") << "delete from actdef where parentid=:parentid";
    QTest::addRow("actdef") << "select * from actdef";
    QTest::addRow("sharemodule") << "select * from SHAREMODULE order by sortid";
    QTest::addRow("devicedef") << "select * from DEVICEDEF order by sortid";
    QTest::addRow("devicedef by name") << "select * from DEVICEDEF where DEVNAME=:n";
    QTest::addRow("tree search") << "select * from unittree where NODENAME like :p order by mainid,fulltextsearch,sortid";
    QTest::addRow("module search") << "select * from module where MODNAME like :p order by mainid,fulltextsearch,sortid";
    QTest::addRow("module list fill")
        << "select * from  MODULE where FULLTEXTSEARCH Like :f  and MODULE_HANDLE<>:h order by SORTID";
    QTest::addRow("actrec") << "select * from actrec ";
    QTest::addRow("alarm view") << "select * from VIEW_ACTRECMOD";
    QTest::addRow("alarm view all") << "select * from VIEW_ACTRECMOD_ALLDATA";
}

void TestConsoleSchema::programStatementsPrepare()
{
    QFETCH(QString, sql);
    QSqlQuery q(m_db->db());
    QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
}

void TestConsoleSchema::seedRows()
{
    const QSqlDatabase db = m_db->db();
    QVERIFY(!column(db, "select DEFVALUE from DEFVALUE where DEFNAME = 'ROOTLIST' order by SORTID, MAINID").isEmpty());
    QCOMPARE(column(db, "select MODULE_HANDLE from module_list where state=0 order by sortid"),
             (QStringList{"MT_LUAIDE", "MT_RSERVICE", "MT_TRTDB", "MT_GWCTRL"}));
    // The device kinds discovery maps to are found by handle but not offered.
    QCOMPARE(column(db, "select STATE from module_list where MODULE_HANDLE in ('MT_BRMTONET', 'MT_OZT') order by 1"),
             (QStringList{"1", "1"}));
    QVERIFY(column(db, "select MAINID from MODULE").isEmpty());
}

void TestConsoleSchema::identifiersAreFresh()
{
    const QSqlDatabase db = m_db->db();
    QSet<qint64> seen;
    for (const QString cat : {"GetModMainid", "GetRESMainID", "GetModMainid", "GetRESMainID"}) {
        QSqlQuery q(db);
        QVERIFY(q.exec(namedSql(db, cat)));
        QVERIFY(q.next());
        const qint64 id = q.record().value(QStringLiteral("GEN_ID")).toLongLong();
        q.finish();
        QVERIFY2(!seen.contains(id), "module and resource identifiers must never coincide");
        seen.insert(id);
    }
    QSqlQuery t(db);
    QVERIFY(t.exec(namedSql(db, "GetUnitTreeMainID")));
    QVERIFY(t.next());
    QVERIFY(t.record().value(QStringLiteral("GEN_ID")).toLongLong() > 0);
}

void TestConsoleSchema::moduleReloadThroughResourceStatement()
{
    const QSqlDatabase db = m_db->db();
    const qint64 id = single(db, namedSql(db, "GetModMainid")).toLongLong();
    exec(db, namedSql(db, "AppendModule"),
         {{"MAINID", id}, {"modname", "网关一"}, {"MODULE_PARAMS", "ServerListPort=5001\r\n"}, {"PARENTID", 7},
          {"module_handle", "MT_TRTDB"}, {"FULLTEXTSEARCH", "设备管理|泵站"}, {"IMGINDEX", 3}});
    QSqlQuery q(db);
    QVERIFY(q.prepare(namedSql(db, "QueryResNodeByMainid")));
    q.bindValue(":MAINID", id);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    QVERIFY(q.next());
    QCOMPARE(q.record().value("MAINID").toLongLong(), id);
    QCOMPARE(q.record().value("RESNAME").toString(), QString("网关一"));
    QCOMPARE(q.record().value("RESTYPE").toString(), QString("MT_TRTDB"));
    QCOMPARE(q.record().value("PARENTID").toLongLong(), 7);
    QCOMPARE(q.record().value("FULLTEXTSEARCH").toString(), QString("设备管理|泵站"));
    QVERIFY(!q.next());
    q.finish();
    // Written without a sort key, the module sorts by its identifier.
    QCOMPARE(single(db, "select SORTID from MODULE where MAINID = :id", {{"id", id}}).toLongLong(), id);

    exec(db, namedSql(db, "UpdateModule"),
         {{"MAINID", id}, {"modname", "网关二"}, {"MODULE_PARAMS", ""}, {"PARENTID", 8}, {"module_handle", "MT_TRTDB"},
          {"FULLTEXTSEARCH", "x"}, {"IMGINDEX", 4}});
    QCOMPARE(single(db, "select MODNAME from MODULE where MAINID = :id", {{"id", id}}).toString(), QString("网关二"));
    exec(db, "delete from MODULE");
}

void TestConsoleSchema::defValueAppendAndDelete()
{
    const QSqlDatabase db = m_db->db();
    exec(db, namedSql(db, "AppendDefValue"), {{"DEFNAME", "ROOTLIST"}, {"DEFVALUE", "水厂"}});
    exec(db, namedSql(db, "AppendDefValue"), {{"DEFNAME", "ROOTLIST"}, {"DEFVALUE", "泵站"}});
    const QStringList roots = column(db, "select DEFVALUE from DEFVALUE where DEFNAME = 'ROOTLIST' order by sortid,mainid");
    QCOMPARE(roots.mid(roots.size() - 2), (QStringList{"水厂", "泵站"}));
    exec(db, namedSql(db, "DeleteDefValue"), {{"DEFNAME", "ROOTLIST"}, {"DEFVALUE", "水厂"}});
    QVERIFY(!column(db, "select DEFVALUE from DEFVALUE where DEFNAME = 'ROOTLIST'").contains("水厂"));
    QVERIFY(column(db, "select DEFVALUE from DEFVALUE where DEFNAME = 'ROOTLIST'").contains("泵站"));
    exec(db, namedSql(db, "DeleteDefValue"), {{"DEFNAME", "ROOTLIST"}, {"DEFVALUE", "泵站"}});
}

void TestConsoleSchema::moduleStateWriteBack()
{
    const QSqlDatabase db = m_db->db();
    exec(db, "insert into MODULE (MAINID, MODNAME, MODULE_HANDLE) values (900, 'm', 'MT_LUAIDE')");
    exec(db, namedSql(db, "Query_UpdateModule"),
         {{"MAINID", 900}, {"workstate", 2}, {"querysortdata", 17}, {"querynote", "停止"}});
    QSqlQuery q(db);
    QVERIFY(q.exec("select WORKSTATE, QUERYSORTDATA, QUERYNOTE from MODULE where MAINID = 900"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 2);
    QCOMPARE(q.value(1).toInt(), 17);
    QCOMPARE(q.value(2).toString(), QString("停止"));
    q.finish();
    exec(db, "delete from MODULE");
}

void TestConsoleSchema::alarmViews()
{
    const QSqlDatabase db = m_db->db();
    exec(db, "insert into MODULE (MAINID, MODNAME, MODULE_HANDLE, FULLTEXTSEARCH) values (1, 'live', 'MT_TRTDB', 'a|b')");
    exec(db, "insert into ACTREC (MODULEID, ACTNAME, FRM_TITLE) values (1, 'p1', 'alarm one')");
    exec(db, "insert into ACTREC (MODULEID, ACTNAME, FRM_TITLE) values (2, 'p2', 'alarm of a deleted module')");
    QCOMPARE(column(db, "select FRM_TITLE from VIEW_ACTRECMOD"), QStringList{"alarm one"});
    QCOMPARE(column(db, "select MODNAME from VIEW_ACTRECMOD"), QStringList{"live"});
    QCOMPARE(column(db, "select FRM_TITLE from VIEW_ACTRECMOD_ALLDATA order by MODULEID"),
             (QStringList{"alarm one", "alarm of a deleted module"}));
    QVERIFY(single(db, "select RECDATETIME from VIEW_ACTRECMOD_ALLDATA where MODULEID = 2").toDateTime().isValid());
    exec(db, "delete from ACTREC");
    exec(db, "delete from MODULE");
}

void TestConsoleSchema::sameFileTwiceIsRefused()
{
    try {
        createConsoleDatabase(m_db->path());
        QFAIL("creating over an existing database file succeeded");
    } catch (const DbError& e) {
        QVERIFY2(e.text().contains(m_db->path()), qPrintable(e.text()));
    }
    // The existing database is untouched.
    QCOMPARE(column(m_db->db(), "select count(*) from SQL_CORE"), QStringList{QString::number(kNamedStatements.size())});
}

void TestConsoleSchema::olderDatabaseGetsWhatItLacks_data()
{
    QTest::addColumn<QStringList>("drop");
    QTest::addColumn<QStringList>("added");
    QTest::addRow("nothing missing") << QStringList{} << QStringList{};
    QTest::addRow("one table") << QStringList{"drop table LUAPROGDEV"} << QStringList{"LUAPROGDEV"};
    QTest::addRow("table and its generator")
        << QStringList{"drop table LUASCRIPT", "drop generator GEN_LUASCRIPT_ID"}
        << QStringList{"GEN_LUASCRIPT_ID", "LUASCRIPT"};
    QTest::addRow("valve table")
        << QStringList{"drop table GWCTRL", "drop generator GEN_GWCTRL_ID"} << QStringList{"GEN_GWCTRL_ID", "GWCTRL"};
    QTest::addRow("gateway tables")
        << QStringList{"drop table TDTDB_UNREGUID", "drop table WNQ_AUTHLST", "drop generator GEN_WNQ_AUTHLST_ID"}
        << QStringList{"GEN_WNQ_AUTHLST_ID", "TDTDB_UNREGUID", "WNQ_AUTHLST"};
    QTest::addRow("seeded table") << QStringList{"drop view VIEW_ACTRECMOD_ALLDATA", "drop view VIEW_ACTRECMOD",
                                                 "drop table SQL_CORE"}
                                  << QStringList{"SQL_CORE", "VIEW_ACTRECMOD", "VIEW_ACTRECMOD_ALLDATA"};
}

void TestConsoleSchema::olderDatabaseGetsWhatItLacks()
{
    QFETCH(QStringList, drop);
    QFETCH(QStringList, added);
    testdb::ConsoleDb older(QStringLiteral("older"));
    QSqlDatabase db = older.db();
    for (const QString& sql : drop)
        exec(db, sql);
    // A row the operator made stays as it is, and its table gets no second seed.
    exec(db, "insert into DEFVALUE (DEFNAME, DEFVALUE) values ('ROOTLIST', 'mine')");

    QStringList got = addMissingConsoleObjects(db);
    got.sort();
    QCOMPARE(got, added);
    QCOMPARE(column(db, "select rdb$relation_name from rdb$relations where coalesce(rdb$system_flag, 0) = 0 "
                        "and rdb$view_blr is null order by 1"),
             kTables);
    QCOMPARE(column(db, "select rdb$generator_name from rdb$generators where coalesce(rdb$system_flag, 0) = 0 "
                        "order by 1"),
             kGenerators);
    QCOMPARE(column(db, "select DEFVALUE from DEFVALUE where DEFNAME = 'ROOTLIST' order by MAINID"),
             (QStringList{"设备管理", "mine"}));
    QCOMPARE(column(db, "select count(*) from SQL_CORE"), QStringList{QString::number(kNamedStatements.size())});
    // Triggers of a recreated table give new rows their key.
    exec(db, "insert into LUAPROGDEV (TAGDEV, DEBUGPORT) values ('10.0.0.1', 9000)");
    QCOMPARE(column(db, "select count(*) from LUAPROGDEV where MAINID > 0"), QStringList{"1"});
    QVERIFY(addMissingConsoleObjects(db).isEmpty());
}

QTEST_GUILESS_MAIN(TestConsoleSchema)
#include "tst_consoleschema.moc"
