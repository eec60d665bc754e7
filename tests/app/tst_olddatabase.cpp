// A console database made before the module kinds came: at start-up it gets the kinds' default
// settings and products, and then a new module of every kind is accepted, as the kinds' own
// settings readers decide it.
#include <QSqlQuery>
#include <QTest>

#include "core/db/cashDbservice.h"
#include "core/db/consoleschema.h"
#include "core/helpers/namevaluelist.h"
#include "fixtures/testdb.h"
#include "gwctrl/gwctrldef.h"
#include "lua/module_varnol_utils.h"
#include "sqlgw/trtodbdef.h"

class TestOldDatabase : public QObject
{
    Q_OBJECT

private slots:
    void newModuleOfEveryKindAccepted_data();
    void newModuleOfEveryKindAccepted();
};

namespace {

void exec(QSqlDatabase db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    QVERIFY2(q.prepare(sql), qPrintable(sql));
    for (const QVariant &v : values)
        q.addBindValue(v);
    QVERIFY2(q.exec(), qPrintable(sql));
}

QString kindParams(QSqlDatabase db, const QString &kind)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select MODULE_PARAMS from MODULE_LIST where MODULE_HANDLE = ?"));
    q.addBindValue(kind);
    return q.exec() && q.next() ? q.value(0).toString() : QStringLiteral("<no row>");
}

// Whether a new module made from the kind's row would take its settings: the reader its module
// runs on the row's list with the ids the module list adds, and for the Lua IDE a product to
// pick in its settings dialog. The remote service needs nothing beyond the ids.
bool accepted(QSqlDatabase db, const QString &kind)
{
    NameValueList list = NameValueList::fromText(kindParams(db, kind));
    list.setValue(QStringLiteral("MAINID"), QStringLiteral("501"));
    list.setValue(QStringLiteral("PARENTID"), QStringLiteral("1"));
    if (kind == u"MT_TRTDB") {
        TTrtdb_Info info;
        return tstotrtdbinfo(list, info) == 1;
    }
    if (kind == u"MT_GWCTRL") {
        TGWCtrl_Info info;
        return tstogwctrlinfo(list, info) == 1;
    }
    if (kind == u"MT_LUAIDE") {
        // As its settings dialog hands the list back: a client of its controller.
        list.setValue(QStringLiteral("NetWorkMode"), QStringLiteral("mbtcp_cli"));
        TCashDbserivce svc;
        svc.setSqlConnection(db);
        TDeviceDefList products;
        TVARNOL_WorkInfo info;
        return readVarnolWorkInfo(list, info) && svc.GetDevListObjByDEVLST(QStringLiteral("LUAIDE"), products) > 0;
    }
    return kind == u"MT_RSERVICE";
}

} // namespace

void TestOldDatabase::newModuleOfEveryKindAccepted_data()
{
    QTest::addColumn<bool>("operatorRows"); // the operator has set a kind's list and a product of their own
    QTest::addColumn<QStringList>("filled");
    QTest::addRow("as an older console left it") << false
        << QStringList{"MODULE_LIST MT_LUAIDE", "MODULE_LIST MT_TRTDB", "MODULE_LIST MT_GWCTRL", "DEVICEDEF LUAIDE"};
    QTest::addRow("with the operator's rows") << true << QStringList{"MODULE_LIST MT_LUAIDE", "MODULE_LIST MT_TRTDB"};
}

void TestOldDatabase::newModuleOfEveryKindAccepted()
{
    QFETCH(bool, operatorRows);
    QFETCH(QStringList, filled);
    testdb::ConsoleDb older(QStringLiteral("olddb"));
    QSqlDatabase db = older.db();
    exec(db, QStringLiteral("update MODULE_LIST set MODULE_PARAMS = ''"));
    exec(db, QStringLiteral("delete from DEVICEDEF"));
    const QString own = QStringLiteral("ServerListPort=0\r\nMastertmo=0\r\nSlavetmo=900\r\nRecntinv=100\r\n"
                                       "queryinv=200\r\nCli_ConnectPort=1502\r\n");
    if (operatorRows) {
        exec(db, QStringLiteral("update MODULE_LIST set MODULE_PARAMS = ? where MODULE_HANDLE = 'MT_GWCTRL'"), {own});
        exec(db, QStringLiteral("insert into DEVICEDEF (DEVLIST, CAT, DEVNAME, PARAMS, SORTID) values ('LUAIDE', 'Lua', '自制控制器', '', 1)"));
    }
    QVERIFY(!accepted(db, QStringLiteral("MT_TRTDB")));
    QVERIFY(!accepted(db, QStringLiteral("MT_LUAIDE")));

    QCOMPARE(addMissingKindDefaults(db), filled);
    QVERIFY(addMissingKindDefaults(db).isEmpty());
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("select MODULE_HANDLE from MODULE_LIST where STATE = 0 order by SORTID")));
    QStringList kinds;
    while (q.next())
        kinds << q.value(0).toString();
    q.finish();
    QCOMPARE(kinds, (QStringList{"MT_LUAIDE", "MT_RSERVICE", "MT_TRTDB", "MT_GWCTRL"}));
    for (const QString &kind : kinds)
        QVERIFY2(accepted(db, kind), qPrintable(kind));
    // The operator's own rows stay as they were, and the hidden kinds keep their empty lists.
    if (operatorRows) {
        QCOMPARE(kindParams(db, QStringLiteral("MT_GWCTRL")), own);
        QVERIFY(q.exec(QStringLiteral("select DEVNAME from DEVICEDEF")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("自制控制器"));
        QVERIFY(!q.next());
        q.finish();
    }
    QCOMPARE(kindParams(db, QStringLiteral("MT_BRMTONET")), QString());
}

QTEST_GUILESS_MAIN(TestOldDatabase)
#include "tst_olddatabase.moc"
