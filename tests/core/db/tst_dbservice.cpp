#include <QSqlField>
#include <QSqlRecord>
#include <QTest>

#include "core/db/cashDbservice.h"
#include "core/db/dberror.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "dbservice_testdb.h"

// The database service on a real embedded Firebird database with the console's schema.
class TestDbService : public QObject
{
    Q_OBJECT

private:
    ServiceTestDb m_db;
    std::unique_ptr<TCashDbserivce> m_svc;
    ScriptedPrompter m_prompter;

    // A tree node row; its key is the path of names as the tree writes it.
    bool addNode(int id, const QString &name, int parent, const QString &key, const QString &icon = {})
    {
        return m_db.exec(QStringLiteral("insert into UNITTREE (MAINID, NODENAME, NODEBIGCAT, PARENTID, SORTID, "
                                        "FULLTEXTSEARCH, ICONFILE) values (?, ?, 'R', ?, ?, ?, ?)"),
                         {id, name, parent, id, key, icon.isEmpty() ? QVariant() : QVariant(icon)});
    }
    bool addModule(int id, const QString &kind, int parent, const QString &key, const QString &params = {})
    {
        return m_db.exec(QStringLiteral("insert into MODULE (MAINID, MODNAME, MODULE_HANDLE, MODULE_PARAMS, PARENTID, "
                                        "FULLTEXTSEARCH, SORTID) values (?, ?, ?, ?, ?, ?, ?)"),
                         {id, QStringLiteral("mod%1").arg(id), kind, params, parent, key, id});
    }
    QString treeKey(int id) const
    {
        return m_db.scalar(QStringLiteral("select FULLTEXTSEARCH from UNITTREE where MAINID = ?"), {id}).toString();
    }
    QString moduleKey(int id) const
    {
        return m_db.scalar(QStringLiteral("select FULLTEXTSEARCH from MODULE where MAINID = ?"), {id}).toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_db.open(QStringLiteral("tst_dbservice")));
        setPrompter(&m_prompter);
    }
    void cleanupTestCase()
    {
        setPrompter(nullptr);
        m_svc.reset();
        m_db.close();
    }
    void init()
    {
        // A new service per test: its named-SQL and row caches start empty.
        m_svc = std::make_unique<TCashDbserivce>();
        m_svc->setSqlConnection(m_db.db());
        m_prompter.clear();
    }

    void namedSqlFirstRowByIdWins()
    {
        // Inserted in the opposite order of their ID: ID order decides, not insertion order.
        QVERIFY(m_db.exec(QStringLiteral("insert into SQL_CORE (ID, CAT, SQLDATA) values (1001, 'tstDup', 'second')")));
        QVERIFY(m_db.exec(QStringLiteral("insert into SQL_CORE (ID, CAT, SQLDATA) values (1000, 'tstDup', 'first')")));
        QString sql;
        QVERIFY(m_svc->GetSqlFromSqlcorebyname(QStringLiteral("tstDup"), sql));
        QCOMPARE(sql, QStringLiteral("first"));
    }

    void namedSqlReadOnceAndMissingLeavesTarget()
    {
        QString sql = QStringLiteral("unchanged");
        QVERIFY(!m_svc->initQuery(sql, QStringLiteral("tstLate")));
        QCOMPARE(sql, QStringLiteral("unchanged"));
        // Rows added after the first read are not seen by this service.
        QVERIFY(m_db.exec(QStringLiteral("insert into SQL_CORE (ID, CAT, SQLDATA) values (1010, 'tstLate', 'x')")));
        QVERIFY(!m_svc->GetSqlFromSqlcorebyname(QStringLiteral("tstLate"), sql));
        QCOMPARE(sql, QStringLiteral("unchanged"));
        TCashDbserivce fresh;
        fresh.setSqlConnection(m_db.db());
        QVERIFY(fresh.GetSqlFromSqlcorebyname(QStringLiteral("tstLate"), sql));
        QCOMPARE(sql, QStringLiteral("x"));
    }

    void tableIdsAreNew()
    {
        int a = 0, b = 0;
        QVERIFY(m_svc->GetTableID(a, gtim_modid));
        QVERIFY(m_svc->GetTableID(b, gtim_modid));
        QVERIFY(a > 0);
        QVERIFY(a != b);
    }

    void rootListInUseIsRefused()
    {
        QStringList roots;
        QVERIFY(m_svc->getdefdata_list(QStringLiteral("ROOTLIST"), roots));
        QVERIFY(!roots.isEmpty());
        QVERIFY(!m_svc->processRootList(roots.first(), QString(), mnm_new));
        QCOMPARE(m_prompter.texts(), QStringList{getmsgstr(QStringLiteral("msg_rootisused"))});

        m_prompter.clear();
        QVERIFY(m_svc->processRootList(QStringLiteral("tstRoot"), QString(), mnm_new));
        QVERIFY(m_prompter.texts().isEmpty());
        QStringList after;
        m_svc->getdefdata_list(QStringLiteral("ROOTLIST"), after);
        QCOMPARE(after, roots + QStringList{QStringLiteral("tstRoot")});

        QVERIFY(m_svc->processRootList(QStringLiteral("tstRoot"), QString(), mnm_delete));
        QStringList removed;
        m_svc->getdefdata_list(QStringLiteral("ROOTLIST"), removed);
        QCOMPARE(removed, roots);
    }

    void dictionaryListSkipsBlanks()
    {
        QVERIFY(m_db.exec(QStringLiteral("insert into DEFVALUE (DEFNAME, DEFVALUE, SORTID) values "
                                         "('tstList', 'b', 2)")));
        QVERIFY(m_db.exec(QStringLiteral("insert into DEFVALUE (DEFNAME, DEFVALUE, SORTID) values "
                                         "('tstList', '  ', 1)")));
        QVERIFY(m_db.exec(QStringLiteral("insert into DEFVALUE (DEFNAME, DEFVALUE, SORTID) values "
                                         "('tstList', 'c', 3)")));
        QStringList list;
        QVERIFY(m_svc->getdefdata_list(QStringLiteral("tstList"), list));
        QCOMPARE(list, (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
        QString first = QStringLiteral("old");
        QVERIFY(m_svc->getdefvalue(QStringLiteral("tstList"), first, true));
        QCOMPARE(first, QStringLiteral("  ")); // the first row, blank or not
        QStringList none;
        QVERIFY(!m_svc->getdefdata_list(QString(), none));
    }

    void checkparamisused_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("used");
        QTest::addRow("one line") << "port=5000" << "MT_TRTDB" << true;
        QTest::addRow("one line, last in the row") << "host=10.0.0.1" << "MT_TRTDB" << true;
        QTest::addRow("one line must end where the row's line ends") << "port=500" << "MT_TRTDB" << false;
        QTest::addRow("one line with its own line break") << "port=5000\r\n" << "MT_TRTDB" << true;
        QTest::addRow("case-insensitive as CONTAINING") << "PORT=5000" << "MT_TRTDB" << true;
        QTest::addRow("several lines each searched as they are") << "port=5000\nhost=10.0" << "MT_TRTDB" << true;
        QTest::addRow("several lines, one missing") << "port=5000\nhost=9.9.9.9" << "MT_TRTDB" << false;
        QTest::addRow("another kind") << "port=5000" << "MT_GWCTRL" << false;
        QTest::addRow("quote in a value is data") << "name=o'brien" << "MT_TRTDB" << true;
        QTest::addRow("empty") << "" << "MT_TRTDB" << true;
    }
    void checkparamisused()
    {
        QFETCH(QString, lines);
        QFETCH(QString, kind);
        QFETCH(bool, used);
        static bool seeded = false;
        if (!seeded) {
            QVERIFY(addModule(5100, QStringLiteral("MT_TRTDB"), 0, QStringLiteral("R"),
                              QStringLiteral("port=5000\r\nname=o'brien\r\nhost=10.0.0.1\r\n")));
            seeded = true;
        }
        QCOMPARE(m_svc->checkparamisused(lines, kind), used);
    }

    void renameReplacesWholePathElement()
    {
        // R|A (icon) > R|A|C > R|A|C|A ; R|A > R|A|AB ; an unrelated R|XA > R|XA|A
        QVERIFY(addNode(6001, QStringLiteral("A"), 0, QStringLiteral("R|A"), QStringLiteral("a.ico")));
        QVERIFY(addNode(6002, QStringLiteral("C"), 6001, QStringLiteral("R|A|C")));
        QVERIFY(addNode(6003, QStringLiteral("A"), 6002, QStringLiteral("R|A|C|A")));
        QVERIFY(addNode(6004, QStringLiteral("AB"), 6001, QStringLiteral("R|A|AB")));
        QVERIFY(addNode(6005, QStringLiteral("XA"), 0, QStringLiteral("R|XA")));
        QVERIFY(addNode(6006, QStringLiteral("A"), 6005, QStringLiteral("R|XA|A")));
        QVERIFY(addModule(6101, QStringLiteral("MT_TRTDB"), 6001, QStringLiteral("R|A")));
        QVERIFY(addModule(6102, QStringLiteral("MT_TRTDB"), 6003, QStringLiteral("R|A|C|A")));
        QVERIFY(addModule(6103, QStringLiteral("MT_TRTDB"), 6004, QStringLiteral("R|A|AB")));

        TTreeNodeDataClass node;
        QVERIFY(m_svc->GetUnitTreeNodeByMainid(6001, node));
        const TTreeNodeDataClass old = node;
        node.NodeDataInfo.Fulltextsearch = QStringLiteral("R|"); // the parent's path, as the tree sets it
        QVERIFY(m_svc->processUnitTree(QStringLiteral("B"), node, nullptr, &old, mnm_edit));

        QCOMPARE(node.NodeDataInfo.NodeName, QStringLiteral("B"));
        QCOMPARE(treeKey(6001), QStringLiteral("R|B"));
        QCOMPARE(treeKey(6002), QStringLiteral("R|B|C"));
        QCOMPARE(treeKey(6003), QStringLiteral("R|B|C|A"));
        QCOMPARE(treeKey(6004), QStringLiteral("R|B|AB"));
        QCOMPARE(treeKey(6005), QStringLiteral("R|XA"));
        QCOMPARE(treeKey(6006), QStringLiteral("R|XA|A"));
        QCOMPARE(moduleKey(6101), QStringLiteral("R|B"));
        QCOMPARE(moduleKey(6102), QStringLiteral("R|B|C|A"));
        QCOMPARE(moduleKey(6103), QStringLiteral("R|B|AB"));
        // The dialog does not edit the icon, so the update keeps it.
        QCOMPARE(node.NodeDataInfo.Iconfile, QStringLiteral("a.ico"));
    }

    void failedCascadeUndoesTheRename()
    {
        QVERIFY(addNode(6201, QStringLiteral("P"), 0, QStringLiteral("R|P")));
        QVERIFY(addNode(6202, QStringLiteral("Q"), 6201, QStringLiteral("R|P|Q")));
        // A broken key statement that wins over the seeded one (lower ID).
        QVERIFY(m_db.exec(QStringLiteral("insert into SQL_CORE (ID, CAT, SQLDATA) values "
                                         "(-1, 'UpdateFullTextSeach', 'update NO_SUCH_TABLE set X = :MAINID')")));
        TTreeNodeDataClass node;
        QVERIFY(m_svc->GetUnitTreeNodeByMainid(6201, node));
        const TTreeNodeDataClass old = node;
        node.NodeDataInfo.Fulltextsearch = QStringLiteral("R|");
        QVERIFY_THROWS_EXCEPTION(DbError, m_svc->processUnitTree(QStringLiteral("P2"), node, nullptr, &old, mnm_edit));
        QVERIFY(m_db.exec(QStringLiteral("delete from SQL_CORE where ID = -1")));

        QCOMPARE(m_db.scalar(QStringLiteral("select NODENAME from UNITTREE where MAINID = 6201")).toString(),
                 QStringLiteral("P"));
        QCOMPARE(treeKey(6201), QStringLiteral("R|P"));
        QCOMPARE(treeKey(6202), QStringLiteral("R|P|Q"));
    }

    void treeWalkSurvivesParentCycle()
    {
        // 6301 and 6302 are each other's parent; 6303 is its own.
        QVERIFY(addNode(6301, QStringLiteral("X"), 6302, QStringLiteral("R|X")));
        QVERIFY(addNode(6302, QStringLiteral("Y"), 6301, QStringLiteral("R|X|Y")));
        QVERIFY(addNode(6303, QStringLiteral("Z"), 6303, QStringLiteral("R|Z")));
        QList<int> seen;
        auto record = [&seen](int id, const QSqlRecord &, TSearchACTMode, TWithDataInfo *, int) { seen.append(id); };
        QVERIFY(m_svc->SearchTreeInDb(6301, sam_synfts, record, nullptr));
        QCOMPARE(seen, QList<int>{6302});
        seen.clear();
        QVERIFY(m_svc->SearchTreeInDb(6303, sam_synfts, record, nullptr));
        QVERIFY(seen.isEmpty());
        QVERIFY(m_svc->UpdateFTSByMainID(6301, QStringLiteral("X2"), QStringLiteral("X"), sam_synfts));
        QCOMPARE(treeKey(6302), QStringLiteral("R|X2|Y"));
    }

    void treeWalkIsDepthFirstParentBeforeSubtree()
    {
        QVERIFY(addNode(6401, QStringLiteral("T"), 0, QStringLiteral("R|T")));
        QVERIFY(addNode(6403, QStringLiteral("T2"), 6401, QStringLiteral("R|T|T2")));
        QVERIFY(addNode(6402, QStringLiteral("T1"), 6401, QStringLiteral("R|T|T1")));
        QVERIFY(addNode(6404, QStringLiteral("T11"), 6402, QStringLiteral("R|T|T1|T11")));
        QList<int> seen;
        m_svc->SearchTreeInDb(
            6401, sam_synfts,
            [&seen](int id, const QSqlRecord &, TSearchACTMode, TWithDataInfo *, int) { seen.append(id); }, nullptr);
        QCOMPARE(seen, (QList<int>{6402, 6404, 6403}));
    }

    void newNodeIsInsertedAndReloaded()
    {
        TTreeNodeDataClass node;
        node.NodeDataInfo.ParentID = 0;
        node.NodeDataInfo.NodeBigCat = QStringLiteral("R");
        node.NodeDataInfo.NodeLeveCode = QStringLiteral("0102");
        node.NodeDataInfo.Fulltextsearch = QStringLiteral("R|");
        QVERIFY(m_svc->processUnitTree(QStringLiteral("New"), node, nullptr, nullptr, mnm_new));
        QVERIFY(node.NodeDataInfo.MainID > 0);
        QCOMPARE(node.NodeDataInfo.NodeName, QStringLiteral("New"));
        QCOMPARE(node.NodeDataInfo.Fulltextsearch, QStringLiteral("R|New"));
        QCOMPARE(node.NodeDataInfo.NodeLeveCode, QStringLiteral("01000"));

        QVERIFY(m_svc->processUnitTree(QString(), node, nullptr, nullptr, mnm_delete));
        TTreeNodeDataClass gone;
        QVERIFY(!m_svc->GetUnitTreeNodeByMainid(node.NodeDataInfo.MainID, gone));
        TCommNodeDataInfo info;
        info.NodeName = QStringLiteral("stale");
        QVERIFY(m_svc->Comm_GetUnitTreeNodeInfo(node.NodeDataInfo.MainID, info));
        QCOMPARE(info.MainID, 0);
        QVERIFY(info.NodeName.isEmpty());
    }

    void deletedModuleTakesItsPoints()
    {
        QVERIFY(addModule(7001, QStringLiteral("MT_TRTDB"), 0, QStringLiteral("R")));
        QVERIFY(m_db.exec(QStringLiteral("insert into ACTDEF (PARENTID, ACTNAME, FRM_TITLE, ENACT) values (7001, 'p1', 'one', 0)")));
        QVERIFY(m_db.exec(QStringLiteral("insert into ACTDEF (PARENTID, ACTNAME, FRM_TITLE, ENACT) values (7001, 'p2', 'two', 1)")));
        TModuleHandleInfo info;
        QVERIFY(m_svc->GetModuleInfoByMainid(7001, info, false));
        TACTDef act;
        QVERIFY(m_svc->GetActdefInfo(7001, QStringLiteral("p1"), QString(), act, false));
        QCOMPARE(act.FRM_TITLE, QStringLiteral("one"));
        QVERIFY(!m_svc->GetActdefInfo(7001, QStringLiteral("p2"), QString(), act, false)); // not active
        QStringList acts;
        QVERIFY(m_svc->GetActListByParentID(7001, acts, false));
        QCOMPARE(acts, (QStringList{QStringLiteral("p1=one"), QStringLiteral("p2=two")}));

        TLVNodeDataClass row;
        row.ModuleInfo = info;
        QVERIFY(m_svc->processModuledata(row, nullptr, mnm_delete));
        QCOMPARE(m_db.scalar(QStringLiteral("select count(*) from ACTDEF where PARENTID = 7001")).toInt(), 0);
        QVERIFY(!m_svc->GetModuleInfoByMainid(7001, info, false));
    }

    void appendedModuleIsWrittenAndCached()
    {
        TLVNodeDataClass row;
        QVERIFY(m_svc->GetTableID(row.ModuleInfo.mainid, gtim_modid));
        row.ModuleInfo.modname = QStringLiteral("gw");
        row.ModuleInfo.modhandle = QStringLiteral("MT_TRTDB");
        row.ModuleInfo.moduleparams = QStringLiteral("port=1\r\n");
        row.ModuleInfo.fulltextsearch = QStringLiteral("R|A");
        TModuleHandleInfo before;
        QVERIFY(!m_svc->GetModuleInfoByMainid(row.ModuleInfo.mainid, before, false)); // cache opened now
        QVERIFY(m_svc->processModuledata(row, nullptr, mnm_new));
        QCOMPARE(row.LVNodeData.MainID, row.ModuleInfo.mainid);
        QCOMPARE(row.LVNodeData.RESNAME, QStringLiteral("gw"));
        TModuleHandleInfo cached;
        QVERIFY(m_svc->GetModuleInfoByMainid(row.ModuleInfo.mainid, cached, false));
        QCOMPARE(cached.moduleparams, QStringLiteral("port=1\r\n"));
    }

    void appendThatWritesNothingIsAFailure()
    {
        // An "AppendModule" that touches no row must not be reported as an added module.
        QVERIFY(m_db.exec(QStringLiteral("insert into SQL_CORE (ID, CAT, SQLDATA) values (-2, 'AppendModule', "
                                         "'update MODULE set MODNAME = :modname where MAINID = :MAINID')")));
        TLVNodeDataClass row;
        QVERIFY(m_svc->GetTableID(row.ModuleInfo.mainid, gtim_modid));
        row.ModuleInfo.modname = QStringLiteral("ghost");
        row.ModuleInfo.modhandle = QStringLiteral("MT_TRTDB");
        const bool added = m_svc->processModuledata(row, nullptr, mnm_new);
        QVERIFY(m_db.exec(QStringLiteral("delete from SQL_CORE where ID = -2")));
        QVERIFY(!added);
        TModuleHandleInfo info;
        QVERIFY(!m_svc->GetModuleInfoByMainid(row.ModuleInfo.mainid, info, true));
    }

    void duplicateModuleInsertRaisesAndWritesNothing()
    {
        QVERIFY(addModule(7101, QStringLiteral("MT_TRTDB"), 0, QStringLiteral("R")));
        TLVNodeDataClass row;
        row.ModuleInfo.mainid = 7101;
        row.ModuleInfo.modname = QStringLiteral("again");
        QVERIFY_THROWS_EXCEPTION(DbError, m_svc->processModuledata(row, nullptr, mnm_new));
        QCOMPARE(m_db.scalar(QStringLiteral("select MODNAME from MODULE where MAINID = 7101")).toString(),
                 QStringLiteral("mod7101"));
    }

    void moduleStateIsWrittenBack()
    {
        QVERIFY(addModule(7201, QStringLiteral("MT_GWCTRL"), 0, QStringLiteral("R")));
        TQueryLinkDBDataInfo state;
        state.ModuleHandleInfo.mainid = 7201;
        state.WORKSTATE = 3;
        state.QUERYSORTDATA = 9;
        state.QUERYNOTE = QStringLiteral("note");
        QVERIFY(m_svc->Query_UpdateModuleInfoByMainid(state));
        QCOMPARE(m_db.scalar(QStringLiteral("select QUERYNOTE from MODULE where MAINID = 7201")).toString(),
                 QStringLiteral("note"));
        QCOMPARE(m_db.scalar(QStringLiteral("select WORKSTATE from MODULE where MAINID = 7201")).toInt(), 3);
    }

    void moduleKindsByHandleAndDeviceText()
    {
        TLVNodeDataClass kind;
        QVERIFY(m_svc->GetModuleListByHandle(QStringLiteral("MT_TRTDB"), kind));
        QCOMPARE(kind.ModuleInfo.modhandle, QStringLiteral("MT_TRTDB"));
        QVERIFY(!m_svc->GetModuleListByHandle(QStringLiteral("MT_BRMTONET"), kind)); // hidden kind
        TLVNodeDataList all;
        QVERIFY(m_svc->GetModuleListfromDb(all));
        QVERIFY(!all.isEmpty());
        TLVNodeDataClass dev;
        QVERIFY(m_svc->GetModuleInfofromDbByModuleType(QStringLiteral("xOZT-1"), dev));
        QCOMPARE(dev.ModuleInfo.modhandle, QStringLiteral("MT_OZT"));
        QVERIFY(m_svc->GetModuleInfofromDbByModuleType(QStringLiteral("OZT"), dev));
        QCOMPARE(dev.ModuleInfo.modhandle, QStringLiteral("MT_BRMTONET"));
    }

    void moduleRowWithoutUseCount()
    {
        // A MODULE table of an older database has no USECOUNT column: the record keeps its
        // value, as it keeps the fields a module row does not set.
        QSqlRecord row;
        for (const char *name : {"MAINID", "MODNAME", "MODULE_HANDLE", "PARENTID", "MODULE_PARAMS", "IMGINDEX",
                                 "FULLTEXTSEARCH", "SORTID"})
            row.append(QSqlField(QString::fromLatin1(name), QMetaType(QMetaType::QString)));
        row.setValue(QStringLiteral("MAINID"), 5);
        row.setValue(QStringLiteral("MODNAME"), QStringLiteral("m"));
        row.setValue(QStringLiteral("MODULE_HANDLE"), QStringLiteral("MT_TRTDB"));
        row.setValue(QStringLiteral("SORTID"), 7);
        TModuleHandleInfo info;
        info.USECOUNT = 42;
        info.iconfile = QStringLiteral("kept.ico");
        info.displayname = QStringLiteral("cleared");
        TBasedbserivce_class::cpyDataSettoModulehandle(row, info);
        QCOMPARE(info.mainid, 5);
        QCOMPARE(info.modhandle, QStringLiteral("MT_TRTDB"));
        QCOMPARE(info.SORTID, 7);
        QCOMPARE(info.USECOUNT, 42);
        QCOMPARE(info.iconfile, QStringLiteral("kept.ico"));
        QVERIFY(info.displayname.isEmpty());
    }

    void currencyItem()
    {
        QVERIFY(m_db.exec(QStringLiteral("insert into DEFVALUE (DEFNAME, DEFVALUE) values ('tstPrice', '12.5')")));
        QVERIFY(m_db.exec(QStringLiteral("insert into DEFVALUE (DEFNAME, DEFVALUE) values ('tstBad', 'abc')")));
        double v = -1;
        QVERIFY(m_svc->initdefitem_Currency(QStringLiteral("tstPrice"), v));
        QCOMPARE(v, 12.5);
        v = -1;
        QVERIFY(!m_svc->initdefitem_Currency(QStringLiteral("tstNone"), v));
        QCOMPARE(v, -1.0);
        QVERIFY_THROWS_EXCEPTION(DbError, m_svc->initdefitem_Currency(QStringLiteral("tstBad"), v));
    }

    void resourceRows()
    {
        TLVNodeDataClass res;
        res.LVNodeData.RESNAME = QStringLiteral("r1");
        res.LVNodeData.RESTYPE = QStringLiteral("t");
        res.LVNodeData.PARENTID = 3;
        QVERIFY(m_svc->processResdata(res, nullptr, mnm_new, dblvm_restable));
        const int id = res.LVNodeData.MainID;
        QVERIFY(id > 0);
        TCommNodeDataInfo info;
        QVERIFY(m_svc->Comm_GetResNodeInfo(id, info));
        QCOMPARE(info.NodeName, QStringLiteral("r1"));
        QCOMPARE(info.PARENTID, 3);
        res.LVNodeData.RESNAME = QStringLiteral("r2");
        QVERIFY(m_svc->processResdata(res, nullptr, mnm_edit, dblvm_restable));
        QVERIFY(m_svc->Comm_GetResNodeInfo(id, info));
        QCOMPARE(info.NodeName, QStringLiteral("r2"));
        QVERIFY(m_svc->processResdata(res, nullptr, mnm_delete, dblvm_restable));
        TLVNodeDataClass gone;
        QVERIFY(!m_svc->GetResNodeByMainid(id, gone));
        // The module table mode writes nothing.
        QVERIFY(m_svc->processResdata(res, nullptr, mnm_new, dblvm_modtable));
        QVERIFY(!m_svc->GetResNodeByMainid(id, gone));
    }

    void products()
    {
        QVERIFY(m_db.exec(QStringLiteral("insert into DEVICEDEF (DEVLIST, DEVNAME, PARAMS, SORTID) values ('L', 'd2', 'two', 2)")));
        QVERIFY(m_db.exec(QStringLiteral("insert into DEVICEDEF (DEVLIST, DEVNAME, PARAMS, SORTID) values ('L', 'd1', 'one', 1)")));
        TDeviceDefList list;
        QCOMPARE(m_svc->GetDevListObjByDEVLST(QStringLiteral("L"), list), 2);
        QCOMPARE(list.at(0).first, QStringLiteral("d1"));
        QCOMPARE(list.at(1).second.ADeviceDef.PARAMS, QStringLiteral("two"));
        TDeviceDef def;
        def.PARAMS = QStringLiteral("kept");
        QCOMPARE(m_svc->GetDevDefByDEVNAME(QStringLiteral("nope"), def), 0);
        QCOMPARE(def.PARAMS, QStringLiteral("kept"));
        QCOMPARE(m_svc->GetDevDefByDEVNAME(QStringLiteral("d2"), def), 1);
        QCOMPARE(def.PARAMS, QStringLiteral("two"));
    }
};

QTEST_GUILESS_MAIN(TestDbService)
#include "tst_dbservice.moc"
