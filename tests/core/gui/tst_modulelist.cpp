/*
 * Tests the module list against three places that must stay in step: the MODULE rows in the
 * database, the bindings in the registry and the rows on screen. init builds them anew for each
 * test from the same small site of two nodes and six modules. The tests then run the list's
 * commands with scripted dialogs, a scripted prompter and a scripted module kind, so nothing waits
 * for an operator. After a change checkDbAndRegistryAgree compares database and registry, while
 * listedMainids and dbMainids show what is listed and what is stored.
 */
#include <QAbstractItemModelTester>
#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "core/db/cashDbservice.h"
#include "core/gui/cashDbListView_ModuleByunit.h"
#include "core/gui/manmodw.h"
#include "core/gui/querymodulew.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "core/modules/Moduledistc.h"
#include "core/modules/basemodulebindc.h"
#include "modlist_testkind.h"
#include "tests/core/db/dbservice_testdb.h"

// The module list on a real console database, with a scripted module kind behind the registry.
class TestModuleList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void listsTheModulesOfANode();
    void nodeKeyIsNoPattern_data();
    void nodeKeyIsNoPattern();
    void netDeviceRowsNeverListed();
    void fillByMainidListTakesOnlyKnownModules();
    void addModule_data();
    void addModule();
    void addKeepsRowAndBindingTogether();
    void editModule_data();
    void editModule();
    void editKeepsTheKeyOfARenamedNode();
    void deleteStopsAtTheFirstRefusal();
    void deleteRowWithoutBinding_data();
    void deleteRowWithoutBinding();
    void addOfKindWithoutObjectTellsWhy();
    void queryAndExtendedCommands();
    void telnetGoesToTheSelectedModule();
    void moduleSearch();
    void stateRefreshReachesTheRows();
    void failedStartTellsWhyAndKeepsSettings();
    void commandsSayWhatToSelect_data();
    void commandsSayWhatToSelect();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void moduleSearchFindsTheShownName();

private:
    bool addRow(int id, const QString &name, const QString &kind, const QString &fts, int sort);
    bool selectByMainid(const QList<int> &mainids);
    QList<int> listedMainids() const;
    QList<int> dbMainids(const QString &where = QString()) const;
    QString dbParams(int mainid) const;
    // Every test-kind row of the database has a binding with the same settings, and back.
    void checkDbAndRegistryAgree();
    TCashDbListView_ModulebyUnit::DialogRunner pickKind(const QString &kind);

    ServiceTestDb m_db;
    QTemporaryDir m_programDir{QStringLiteral(BRIMLO_TEST_TMP "/modlist-XXXXXX")};
    // Declared in the order they are built, each using those before it: the registry needs the
    // service, the list needs both. cleanup resets them in reverse.
    std::unique_ptr<TCashDbserivce> m_svc;
    std::unique_ptr<TModuleDist> m_registry;
    std::unique_ptr<TCashDbListView_ModulebyUnit> m_list;
    ScriptedPrompter m_prompter;
};

// Derives PARENTID from the end of the key: R|A|B goes under 101, R|C under 102, and other keys
// under 100. The settings are one line made from the identifier, so module 501 gets id=501, which
// the list later shows as part of its name.
bool TestModuleList::addRow(int id, const QString &name, const QString &kind, const QString &fts, int sort)
{
    return m_db.exec(QStringLiteral("insert into MODULE (MAINID, MODNAME, MODULE_HANDLE, FULLTEXTSEARCH, SORTID, "
                                    "PARENTID, MODULE_PARAMS) values (?, ?, ?, ?, ?, ?, ?)"),
                     {id, name, kind, fts, sort, fts.endsWith(QLatin1String("|B")) ? 101 : fts.endsWith(QLatin1String("|C")) ? 102 : 100,
                      QStringLiteral("id=%1\n").arg(id)});
}

void TestModuleList::initTestCase()
{
    QVERIFY(m_programDir.isValid());
    initProgramFolders(m_programDir.path());
    // The tests build expected messages with getmsgstr instead of writing them out, so the texts
    // have to be loaded first.
    QVERIFY(loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources")));
    QVERIFY(m_db.open(QStringLiteral("tst_modulelist")));
    setPrompter(&m_prompter);
}

void TestModuleList::cleanupTestCase()
{
    setPrompter(nullptr);
    m_db.close();
}

// Runs before each test and each data row, so none sees the changes of another.
void TestModuleList::init()
{
    QVERIFY(testkind::install());
    InitPool();
    // Only the rows go. The generator behind new identifiers keeps its value, so tests read the
    // identifier of an added module instead of expecting a fixed one.
    QVERIFY(m_db.exec(QStringLiteral("delete from MODULE")));
    QVERIFY(m_db.exec(QStringLiteral("delete from UNITTREE")));
    QVERIFY(m_db.exec(QStringLiteral("insert into UNITTREE (MAINID, NODENAME, PARENTID, FULLTEXTSEARCH) "
                                     "values (100, 'A', 0, 'R|A')")));
    QVERIFY(m_db.exec(QStringLiteral("insert into UNITTREE (MAINID, NODENAME, PARENTID, FULLTEXTSEARCH) "
                                     "values (101, 'B', 100, 'R|A|B')")));
    // The SORTID order differs from the MAINID order on purpose: 502 has 1 and 501 has 2, so a
    // list sorted by the wrong column shows at once.
    QVERIFY(addRow(501, QStringLiteral("m1"), QStringLiteral("MT_TRTDB"), QStringLiteral("R|A"), 2));
    QVERIFY(addRow(502, QStringLiteral("m2"), QStringLiteral("MT_TRTDB"), QStringLiteral("R|A|B"), 1));
    QVERIFY(addRow(503, QStringLiteral("net"), QStringLiteral("MT_BRMTONET"), QStringLiteral("R|A"), 3));
    // Has a binding, but R|C does not contain R|A, so it must stay out of the list of node 100.
    QVERIFY(addRow(504, QStringLiteral("other"), QStringLiteral("MT_TRTDB"), QStringLiteral("R|C"), 4));
    QVERIFY(addRow(505, QStringLiteral("m3"), QStringLiteral("MT_TRTDB"), QStringLiteral("R|A"), 5));
    // No object is built for this kind: the row is listed under its plain name, yet the registry
    // has no binding for it.
    QVERIFY(addRow(506, QStringLiteral("valves"), QStringLiteral("MT_GWCTRL"), QStringLiteral("R|A"), 6));

    m_svc = std::make_unique<TCashDbserivce>();
    m_svc->setSqlConnection(m_db.db());
    m_registry = std::make_unique<TModuleDist>();
    m_registry->setCashDbserivce(m_svc.get());
    m_list = std::make_unique<TCashDbListView_ModulebyUnit>();
    m_list->setCashDbserivce(m_svc.get());
    m_list->setModuleDist(m_registry.get());
    m_registry->setMsgFrm(m_list.get());
    QVERIFY(m_registry->BuildAllModule(true));
    // Drops whatever was said during the build, so a test can compare texts() with exactly its own
    // messages.
    m_prompter.clear();
}

// QtTest calls this after a failed test too. The list is detached while the registry and service
// still exist, then the objects go in reverse order of building. The scripted kind is uninstalled
// last, when no registry holds modules of it any more.
void TestModuleList::cleanup()
{
    m_list->detachServices();
    m_list.reset();
    m_registry.reset();
    m_svc.reset();
    FreePool();
    testkind::uninstall();
}

// Selects every listed row among mainids and returns false when one of them is not listed; the
// others are selected all the same.
bool TestModuleList::selectByMainid(const QList<int> &mainids)
{
    m_list->clearSelection();
    bool all = true;
    for (int id : mainids) {
        QTreeWidgetItem *item = m_list->itemByMainid(id);
        all = all && item;
        if (item) {
            item->setSelected(true);
            // Select adds to the selection, where the plain setCurrentItem would replace it. After
            // {505, 501, 502} all three rows are selected and 502 is the current one.
            m_list->setCurrentItem(item, 0, QItemSelectionModel::Select);
        }
    }
    return all;
}

// Gives the identifiers from top to bottom. A row without module data counts as -1, so it shows up
// in a comparison instead of being skipped.
QList<int> TestModuleList::listedMainids() const
{
    QList<int> out;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const TGUIBindModClass *d = TBaseDbListView_ByUnit::modData(m_list->topLevelItem(i));
        out << (d ? d->ModuleHandleInfo.mainid : -1);
    }
    return out;
}

// where is pasted between the table name and the order clause, so it has to bring the word where
// itself; empty takes the whole table. A failed query gives -1, which cannot be mistaken for an
// empty table.
QList<int> TestModuleList::dbMainids(const QString &where) const
{
    QSqlQuery q(m_db.db());
    QList<int> out;
    if (!q.exec(QStringLiteral("select MAINID from MODULE ") + where + QStringLiteral(" order by MAINID")))
        return {-1};
    while (q.next())
        out << q.value(0).toInt();
    return out;
}

QString TestModuleList::dbParams(int mainid) const
{
    return m_db.scalar(QStringLiteral("select MODULE_PARAMS from MODULE where MAINID = ?"), {mainid}).toString();
}

// A failed comparison leaves only this helper: the calling test is marked as failed but runs on.
void TestModuleList::checkDbAndRegistryAgree()
{
    // Limited to the scripted kind, as the MT_BRMTONET and MT_GWCTRL rows have no binding to
    // compare with.
    const QList<int> rows = dbMainids(QStringLiteral("where MODULE_HANDLE = 'MT_TRTDB'"));
    QList<int> bound = m_registry->ModuleMainids();
    // The registry keeps its own order while the rows come by MAINID, so both are brought to the
    // same order.
    std::sort(bound.begin(), bound.end());
    QCOMPARE(bound, rows);
    for (int id : rows) {
        TBaseModulesBindClass *binding = nullptr;
        QVERIFY(m_registry->FindModule(binding, id));
        // Trimmed because line ends at the edge of the text carry no setting: addRow stores id=501
        // with a line feed after it.
        QCOMPARE(binding->GModuleHandleInfo.moduleparams.trimmed(), dbParams(id).trimmed());
        // The binding also holds its settings as parsed lines, which could go stale while the text
        // beside them is right.
        QCOMPARE(binding->GModuleParams, NameValueList::fromText(dbParams(id)).lines());
    }
}

// Returns a runner that answers the kind picker without showing it. kind is copied into the
// lambda, since the list calls the runner after this function has returned. Another dialog, or a
// kind the picker cannot select, gives Rejected, just like an operator who cancels.
TCashDbListView_ModulebyUnit::DialogRunner TestModuleList::pickKind(const QString &kind)
{
    return [kind](QDialog &dialog) {
        auto *picker = qobject_cast<Tmanmodw *>(&dialog);
        if (!picker || !picker->selectKind(kind))
            return int(QDialog::Rejected);
        return int(QDialog::Accepted);
    };
}

void TestModuleList::listsTheModulesOfANode()
{
    // Watches the model while the list is filled and emptied; a breach of the model rules, such as
    // a row inserted without its signals, fails the test.
    QAbstractItemModelTester tester(m_list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QStringList ids;
    QVERIFY(m_list->ShowModulesOfNode(100, &ids));
    // The node's key anywhere in a module's key: its child node's module too, in SORTID order.
    QCOMPARE(listedMainids(), (QList<int>{502, 501, 505, 506}));
    QCOMPARE(ids, (QStringList{QStringLiteral("502"), QStringLiteral("501"), QStringLiteral("505"),
                               QStringLiteral("506")}));
    QTreeWidgetItem *m1 = m_list->itemByMainid(501);
    QCOMPARE(m1->text(0), QStringLiteral("m1 [id=501]"));
    QCOMPARE(m1->text(1), QStringLiteral("running"));
    QCOMPARE(m1->text(2), QStringLiteral("event 501"));
    QCOMPARE(TBaseDbListView_ByUnit::modData(m1)->ModuleHandleInfo.ByNode, QStringLiteral("A"));
    // Each module learnt its row; each row its module's place in the registry.
    QCOMPARE(testkind::script().guiItemIndex.value(501), 1);
    QCOMPARE(TBaseDbListView_ByUnit::modData(m1)->ModuleIndex, int(m_registry->ModuleMainids().indexOf(501)));
    // A module without a binding (no object for its kind) is listed with its name.
    QCOMPARE(m_list->itemByMainid(506)->text(0), QStringLiteral("valves"));
    QList<int> shown;
    // This registry list holds the shown modules that have a binding, so 506 is on screen but not
    // in it.
    for (const TModuleHandleInfo &info : m_registry->NowModuleHandleList())
        shown << info.mainid;
    std::sort(shown.begin(), shown.end());
    QCOMPARE(shown, (QList<int>{501, 502, 505}));

    QVERIFY(m_list->ShowModulesOfNode(101));
    QCOMPARE(listedMainids(), (QList<int>{502}));
    // The registry's list must follow each fill: three modules for node 100, now one.
    QCOMPARE(m_registry->NowModuleHandleList().size(), 1);
    // No such node: nothing listed.
    QVERIFY(!m_list->ShowModulesOfNode(999));
    QCOMPARE(m_list->topLevelItemCount(), 0);
}

// A node key may hold % or _, which SQL's like reads as wildcards. Read that way, R|A_1 would
// match R|AB1 and R|5% would match R|5 and more. The expected values are those of a plain
// substring test.
void TestModuleList::nodeKeyIsNoPattern_data()
{
    QTest::addColumn<QString>("nodeKey");
    QTest::addColumn<QString>("moduleKey");
    QTest::addColumn<bool>("listed");
    QTest::addRow("same key") << QStringLiteral("R|A_1") << QStringLiteral("R|A_1") << true;
    // The match may end inside a level: R|A_1 is the beginning of R|A_10, so the module counts
    // although that level has another name.
    QTest::addRow("key inside a longer key") << QStringLiteral("R|A_1") << QStringLiteral("R|A_10|X") << true;
    QTest::addRow("underscore is no wildcard") << QStringLiteral("R|A_1") << QStringLiteral("R|AB1") << false;
    QTest::addRow("percent is no wildcard") << QStringLiteral("R|5%") << QStringLiteral("R|5 and more") << false;
    QTest::addRow("percent as written") << QStringLiteral("R|5%") << QStringLiteral("R|5%|Y") << true;
    QTest::addRow("backslash as written") << QStringLiteral("R|C:\\x") << QStringLiteral("R|C:\\x") << true;
}

void TestModuleList::nodeKeyIsNoPattern()
{
    QFETCH(QString, nodeKey);
    QFETCH(QString, moduleKey);
    QFETCH(bool, listed);
    QVERIFY(m_db.exec(QStringLiteral("insert into UNITTREE (MAINID, NODENAME, PARENTID, FULLTEXTSEARCH) "
                                     "values (110, 'P', 0, ?)"),
                      {nodeKey}));
    // addRow puts 601 under PARENTID 100, not 110, so whether it is listed is decided by the key
    // alone.
    QVERIFY(addRow(601, QStringLiteral("p"), QStringLiteral("MT_TRTDB"), moduleKey, 1));
    QVERIFY(m_list->ShowModulesOfNode(110));
    QCOMPARE(listedMainids().contains(601), listed);
}

void TestModuleList::netDeviceRowsNeverListed()
{
    QVERIFY(m_list->ShowModulesOfNode(100));
    QVERIFY(!listedMainids().contains(503));
    TModuleHandleInfo net;
    net.mainid = 503;
    net.modname = QStringLiteral("net");
    net.modhandle = QStringLiteral("MT_BRMTONET");
    // Starts as null and must remain so: a refused row may not leave an item behind for the
    // caller.
    QTreeWidgetItem *added = nullptr;
    QVERIFY(!m_list->DoAddLVItem(net, &added));
    QVERIFY(!added);
    QVERIFY(!listedMainids().contains(503));
}

void TestModuleList::fillByMainidListTakesOnlyKnownModules()
{
    QVERIFY(!m_list->FillListViewByMainidlist({}));
    // 9999 has no row and 503 is of the kind that is never listed. Both are passed over without
    // failing the call, and the rest keep the given order, 505 before 501.
    QVERIFY(m_list->FillListViewByMainidlist(
        {QStringLiteral("505"), QStringLiteral("9999"), QStringLiteral("503"), QStringLiteral("501")}));
    QCOMPARE(listedMainids(), (QList<int>{505, 501}));
}

void TestModuleList::addModule_data()
{
    QTest::addColumn<int>("answer");
    QTest::addRow("accepted") << int(MRES_ACCEPTED);
    QTest::addRow("cancelled") << int(MRES_CANCELLED);
}

void TestModuleList::addModule()
{
    QFETCH(int, answer);
    QVERIFY(m_list->ShowModulesOfNode(101));
    const QList<int> before = dbMainids();
    testkind::script().guiConfigAnswer = answer;
    // The kind is accepted in both data rows; only the answer given for the module's own settings
    // differs.
    m_list->setDialogRunner(pickKind(QStringLiteral("MT_TRTDB")));

    const bool added = m_list->AddModNode(101, QStringLiteral("B"));
    // Stands before the branch because it must hold either way: a cancelled add may leave neither
    // a row nor a binding.
    checkDbAndRegistryAgree();
    if (answer != MRES_ACCEPTED) {
        QVERIFY(!added);
        QVERIFY(m_prompter.texts().isEmpty()); // the operator cancelled: no box for it
        QCOMPARE(dbMainids(), before);
        QCOMPARE(listedMainids(), (QList<int>{502}));
        return;
    }
    QVERIFY(added);
    QVERIFY(m_prompter.texts().isEmpty());
    const QList<int> listed = listedMainids();
    QCOMPARE(listed.size(), 2);
    // The new row is appended, so the last one carries the identifier that the add chose.
    const int id = listed.last();
    QVERIFY(!before.contains(id));
    QList<int> expected = before;
    expected << id;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(dbMainids(), expected);
    QCOMPARE(m_db.scalar(QStringLiteral("select PARENTID from MODULE where MAINID = ?"), {id}).toInt(), 101);
    QCOMPARE(m_db.scalar(QStringLiteral("select FULLTEXTSEARCH from MODULE where MAINID = ?"), {id}).toString(),
             QStringLiteral("R|A|B"));
    QCOMPARE(m_db.scalar(QStringLiteral("select MODULE_HANDLE from MODULE where MAINID = ?"), {id}).toString(),
             QStringLiteral("MT_TRTDB"));
    QVERIFY(dbParams(id).contains(QStringLiteral("configured=1")));
    QCOMPARE(m_list->itemByMainid(id)->text(1), QStringLiteral("running"));
    // The list of the node, filled again from the database, shows the same.
    QVERIFY(m_list->ShowModulesOfNode(101));
    // Compares the order as well: the stored sort order has to put the new module after 502, where
    // the add had placed it on screen.
    QCOMPARE(listedMainids(), listed);
}

void TestModuleList::addKeepsRowAndBindingTogether()
{
    // The identifier the next add gets is already taken by a row: the insert fails.
    const int next = m_db.scalar(QStringLiteral("select gen_id(GEN_MODULE_ID, 0) from rdb$database")).toInt() + 1;
    // gen_id with step 0 reads the generator without moving it. If it stands at 900, the next add
    // gets 901, and this row already holds that primary value.
    QVERIFY(addRow(next, QStringLiteral("squatter"), QStringLiteral("MT_GWCTRL"), QStringLiteral("R|Z"), 9));
    m_list->setDialogRunner(pickKind(QStringLiteral("MT_TRTDB")));
    QVERIFY(!m_list->AddModNode(100, QStringLiteral("A")));
    TBaseModulesBindClass *binding = nullptr;
    // No binding may remain for a module whose row was not written, and the operator gets one
    // message about it.
    QVERIFY(!m_registry->FindModule(binding, next));
    QCOMPARE(m_prompter.texts().size(), 1);
    checkDbAndRegistryAgree();
    QCOMPARE(m_db.scalar(QStringLiteral("select MODNAME from MODULE where MAINID = ?"), {next}).toString(),
             QStringLiteral("squatter"));

    // A cancelled kind picker adds nothing and says nothing.
    m_prompter.clear();
    m_list->setDialogRunner([](QDialog &) { return int(QDialog::Rejected); });
    QVERIFY(!m_list->AddModNode(100, QStringLiteral("A")));
    QVERIFY(m_prompter.texts().isEmpty());
    // No such node: no picker at all.
    m_list->setDialogRunner([](QDialog &) {
        // qFatal ends the whole run, so a picker opened by mistake cannot go unnoticed. The return
        // only gives the lambda the int result that a runner needs.
        qFatal("no dialog expected");
        return 0;
    });
    QVERIFY(!m_list->AddModNode(999, QStringLiteral("none")));
}

void TestModuleList::editModule_data()
{
    QTest::addColumn<int>("answer");
    QTest::addRow("accepted") << int(MRES_ACCEPTED);
    QTest::addRow("cancelled") << int(MRES_CANCELLED);
}

void TestModuleList::editModule()
{
    QFETCH(int, answer);
    QVERIFY(m_list->ShowModulesOfNode(100));
    QVERIFY(selectByMainid({505}));
    testkind::script().guiEditAnswer = answer;
    const bool edited = m_list->EditModNode(100);
    checkDbAndRegistryAgree();
    if (answer != MRES_ACCEPTED) {
        QVERIFY(!edited);
        QVERIFY(m_prompter.texts().isEmpty()); // the operator cancelled: no box for it
        QCOMPARE(dbParams(505).trimmed(), QStringLiteral("id=505"));
        return;
    }
    QVERIFY(edited);
    QVERIFY(m_prompter.texts().isEmpty());
    // Compared as parsed lines, so the kind of line end in the stored text does not matter. The
    // old setting must still be there before the new one.
    QCOMPARE(NameValueList::fromText(dbParams(505)).lines(),
             (QStringList{QStringLiteral("id=505"), QStringLiteral("edited=1")}));
    // The shown name is made from the settings, so a saved edit has to change the row's first
    // column too.
    QCOMPARE(m_list->itemByMainid(505)->text(0), QStringLiteral("m3 [id=505,edited=1]"));
    QCOMPARE(TBaseDbListView_ByUnit::modData(m_list->itemByMainid(505))->ModuleHandleInfo.ByNode, QStringLiteral("A"));
    // Nothing selected: nothing to edit.
    m_list->clearSelection();
    // Qt keeps the current item apart from the selection, so both are cleared to leave the command
    // nothing to work on.
    m_list->setCurrentItem(nullptr);
    QVERIFY(!m_list->EditModNode(100));
}

void TestModuleList::editKeepsTheKeyOfARenamedNode()
{
    QVERIFY(m_list->ShowModulesOfNode(100));
    // Node A is renamed to A2 while the list shows it: the rename rewrites the module keys.
    QVERIFY(m_db.exec(QStringLiteral("update UNITTREE set NODENAME = 'A2', FULLTEXTSEARCH = 'R|A2' where MAINID = 100")));
    // Both updates go straight to the database, so what the list loaded before still says R|A. A
    // save that wrote this old key back would undo the rename for that module.
    QVERIFY(m_db.exec(QStringLiteral("update MODULE set FULLTEXTSEARCH = 'R|A2' where PARENTID = 100")));
    QVERIFY(selectByMainid({501}));
    QVERIFY(m_list->EditModNode(100));
    QVERIFY(selectByMainid({505}));
    QVERIFY(m_list->ExecModeExtFunc(100));
    // 501 was saved by an edit and 505 by the extended function, so both ways of saving are
    // checked.
    for (int id : {501, 505})
        QCOMPARE(m_db.scalar(QStringLiteral("select FULLTEXTSEARCH from MODULE where MAINID = ?"), {id}).toString(),
                 QStringLiteral("R|A2"));
    QVERIFY(m_list->ShowModulesOfNode(100));
    // 502 has dropped out: its key is still R|A|B, which does not contain R|A2.
    QCOMPARE(listedMainids(), (QList<int>{501, 505, 506}));
    checkDbAndRegistryAgree();
}

void TestModuleList::deleteStopsAtTheFirstRefusal()
{
    QVERIFY(m_list->ShowModulesOfNode(100));
    // Rows top to bottom: 502, 501, 505. The second refuses with a negative state code.
    testkind::script().stateCode[501] = -2;
    // Selected in another order than the rows stand in, which shows that the delete works from top
    // to bottom: 502 goes, 501 refuses, and 505 is not reached.
    QVERIFY(selectByMainid({505, 501, 502}));
    // One answer covers the whole selection; the modules are not confirmed one by one.
    m_prompter.queueConfirm(true);
    QVERIFY(!m_list->DelModNode(100));
    QCOMPARE(m_prompter.texts(), QStringList{QStringLiteral("module is busy")});
    QCOMPARE(listedMainids(), (QList<int>{501, 505, 506}));
    QVERIFY(!dbMainids().contains(502));
    QVERIFY(dbMainids().contains(501));
    QVERIFY(dbMainids().contains(505));
    checkDbAndRegistryAgree();

    m_prompter.clear();
    // With the refusal taken out of the script, the same module can now be deleted.
    testkind::script().stateCode.clear();
    QVERIFY(selectByMainid({501}));
    m_prompter.queueConfirm(true);
    QVERIFY(m_list->DelModNode(100));
    QVERIFY(m_prompter.texts().isEmpty());
    QCOMPARE(listedMainids(), (QList<int>{505, 506}));
    checkDbAndRegistryAgree();
    m_list->clearSelection();
    QVERIFY(!m_list->DelModNode(100));
}

void TestModuleList::deleteRowWithoutBinding_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::addRow("operator agrees") << true;
    QTest::addRow("operator declines") << false;
}

// Row 506 is of a kind this console builds no object for: it is listed without a binding.
void TestModuleList::deleteRowWithoutBinding()
{
    QFETCH(bool, confirmed);
    // init does not empty ACTDEF, and the declined case leaves its row there, so leftovers are
    // removed before 9001 is inserted again.
    QVERIFY(m_db.exec(QStringLiteral("delete from ACTDEF where PARENTID = 506")));
    // A row that belongs to the module, to show that the delete takes it along.
    QVERIFY(m_db.exec(QStringLiteral("insert into ACTDEF (MAINID, PARENTID, ACTNAME) values (9001, 506, 'p')")));
    QVERIFY(m_list->ShowModulesOfNode(100));
    TBaseModulesBindClass *binding = nullptr;
    QVERIFY(!m_registry->FindModule(binding, 506));
    QVERIFY(selectByMainid({506}));
    m_prompter.queueConfirm(true); // the delete itself
    // A module without a binding brings a second question. Declining that one must keep
    // everything, although the first was agreed to.
    m_prompter.queueConfirm(confirmed);
    QCOMPARE(m_list->DelModNode(100), confirmed);
    const auto shown = m_prompter.shown();
    QCOMPARE(shown.size(), size_t(2));
    QCOMPARE(shown.back().kind, ScriptedPrompter::Kind::Confirm);
    QCOMPARE(shown.back().text, getmsgstr(QStringLiteral("msg_delunboundmodule"), {QStringLiteral("valves")}));
    QCOMPARE(dbMainids().contains(506), !confirmed);
    // The module and its ACTDEF row share one fate: both gone, or both still there.
    QCOMPARE(m_db.scalar(QStringLiteral("select count(*) from ACTDEF where PARENTID = 506")).toInt(), confirmed ? 0 : 1);
    QCOMPARE(listedMainids().contains(506), !confirmed);
    checkDbAndRegistryAgree();
}

void TestModuleList::addOfKindWithoutObjectTellsWhy()
{
    QVERIFY(m_list->ShowModulesOfNode(101));
    const QList<int> before = dbMainids();
    // The picker lets this kind be chosen, so the failure comes afterwards, when no module object
    // can be made, and before anything is stored.
    m_list->setDialogRunner(pickKind(QStringLiteral("MT_GWCTRL")));
    QVERIFY(!m_list->AddModNode(101, QStringLiteral("B")));
    QCOMPARE(m_prompter.texts(), QStringList{getmsgstr(QStringLiteral("msg_modobjbuilderror"))});
    QCOMPARE(dbMainids(), before);
    QCOMPARE(listedMainids(), (QList<int>{502}));
}

void TestModuleList::queryAndExtendedCommands()
{
    QVERIFY(m_list->ShowModulesOfNode(100));
    QVERIFY(selectByMainid({501}));
    // Until the script holds an answer, the module does not support the query, and the operator is
    // told so.
    QVERIFY(!m_list->QueryModeData(100));
    QCOMPARE(m_prompter.texts(), QStringList{getmsgstr(QStringLiteral("msg_notsupport"))});
    m_prompter.clear();
    testkind::script().queryAnswer = MRES_ACCEPTED;
    QVERIFY(m_list->QueryModeData(100));

    QVERIFY(m_list->ExecModeExtFunc(501));
    QCOMPARE(NameValueList::fromText(dbParams(501)).lines(),
             (QStringList{QStringLiteral("id=501"), QStringLiteral("extfunc=done")}));
    checkDbAndRegistryAgree();
    // The extended function changed the settings, so the shown name must follow without a new
    // fill.
    QCOMPARE(m_list->itemByMainid(501)->text(0), QStringLiteral("m1 [id=501,extfunc=done]"));
    QVERIFY(m_list->ExecModeExtCtrl(501));
    QVERIFY(m_prompter.texts().isEmpty());
}

void TestModuleList::telnetGoesToTheSelectedModule()
{
    QVERIFY(m_list->ShowModulesOfNode(100));
    // A module earlier in the registry goes: the registry indexes noted in the rows go stale.
    QVERIFY(selectByMainid({501}));
    m_prompter.queueConfirm(true);
    QVERIFY(m_list->DelModNode(100));
    QVERIFY(selectByMainid({505}));
    // With 501 gone, 505 stands one place further forward in the registry. An index noted earlier
    // would lead to another module or to none, so the module has to be found by its identifier.
    QVERIFY(m_list->Man_Telnet());
    QCOMPARE(testkind::script().telnetTo, QList<int>{505});
    const QString tool = programFolder() + QStringLiteral("corvin/corvint");
    // The scripted starter notes a launch as one text with bars between its parts: the program,
    // its arguments and a folder.
    QCOMPARE(testkind::script().started,
             QStringList{tool + QStringLiteral("|10.0.0.5 23|") + programFolder() + QStringLiteral("corvin")});
    m_list->clearSelection();
    QVERIFY(!m_list->Man_Telnet());
    QVERIFY(!m_list->TrackModuleData());
}

void TestModuleList::moduleSearch()
{
    // The list shows only 502 here, yet the search below finds modules of node 100 as well: it is
    // not bound to what is listed.
    QVERIFY(m_list->ShowModulesOfNode(101));
    TQueryACTMode seenMode = qam_none;
    QStringList seen;
    int raised = 0;
    m_list->setOnAtfterQuery([&](TCashDbListView_ModulebyUnit *, TQueryACTMode qam, const QStringList &ids) {
        seenMode = qam;
        seen = ids;
        ++raised;
    });
    m_list->setDialogRunner([](QDialog &dialog) {
        auto *search = qobject_cast<Tquerymodulew *>(&dialog);
        if (!search)
            return int(QDialog::Rejected);
        search->lbledtModule->setText(QStringLiteral("R|A"));
        search->startQuery();
        // Set after the search, as the dialog would on leaving: qam_list hands back each row
        // found, whether selected or not.
        search->GQueryACTMode = qam_list;
        return int(QDialog::Accepted);
    });
    QVERIFY(m_list->QueryModule(QStringLiteral("{guid}")));
    QCOMPARE(raised, 1);
    QCOMPARE(seenMode, qam_list);
    // The module search is ordered by MAINID, then key and SORTID, not as the node's list.
    QCOMPARE(seen, (QStringList{QStringLiteral("501"), QStringLiteral("502"), QStringLiteral("505"),
                                QStringLiteral("506")}));
    QCOMPARE(m_list->querymodulew()->GGUID, QStringLiteral("{guid}"));
    QVERIFY(m_list->FillListViewByMainidlist(seen));
    // 506 was found but has no binding, so filling by identifiers leaves it out, whereas
    // ShowModulesOfNode lists it by name.
    QCOMPARE(listedMainids(), (QList<int>{501, 502, 505}));

    // Going to the chosen rows only; closing hands back nothing.
    m_list->setDialogRunner([](QDialog &dialog) {
        auto *search = qobject_cast<Tquerymodulew *>(&dialog);
        search->lbledtModule->setText(QStringLiteral("m"));
        search->startQuery();
        // The grid counts from 0, and the text m finds m1 before m2, so this picks 502.
        search->grid->item(1)->setSelected(true);
        search->GQueryACTMode = qam_goto;
        return int(QDialog::Accepted);
    });
    QVERIFY(m_list->QueryModule(QString()));
    QCOMPARE(seenMode, qam_goto);
    QCOMPARE(seen, QStringList{QStringLiteral("502")}); // the second row in MAINID order
    m_list->setDialogRunner([](QDialog &) { return int(QDialog::Rejected); });
    QVERIFY(m_list->QueryModule(QString()));
    // The handler is called after a plain close too, with qam_none and an empty list, so an
    // earlier result is not taken for a new one.
    QCOMPARE(seenMode, qam_none);
    QVERIFY(seen.isEmpty());
    QCOMPARE(raised, 3);
}

void TestModuleList::stateRefreshReachesTheRows()
{
    QVERIFY(m_list->ShowModulesOfNode(100));
    testkind::script().rtmsg = QStringLiteral("link down");
    // The modules placed directly under node 100 (not 502, which is under 101).
    QCOMPARE(m_list->RefreshModulesOfNode(100), 2);
    // The new text may reach the row after the call has returned, so the event loop is run until
    // it is there or the wait is over.
    QTRY_COMPARE(m_list->itemByMainid(501)->text(1), QStringLiteral("link down"));
    QTRY_COMPARE(m_list->itemByMainid(505)->text(1), QStringLiteral("link down"));
    QCOMPARE(m_list->itemByMainid(502)->text(1), QStringLiteral("running"));
}

// A module whose start fails says why, in its own words, in the window where the operator
// acted; the settings typed for it are kept, so one corrected setting starts it.
void TestModuleList::failedStartTellsWhyAndKeepsSettings()
{
    QVERIFY(m_list->ShowModulesOfNode(101));
    testkind::script().startFailure = QStringLiteral("port 4000 is in use");
    const QString why = getmsgstr(QStringLiteral("msg_modstartfailed"), {QStringLiteral("port 4000 is in use")});
    m_list->setDialogRunner(pickKind(QStringLiteral("MT_TRTDB")));
    // Returns true: a failed start is not a failed add, and the row and the binding both stay.
    QVERIFY(m_list->AddModNode(101, QStringLiteral("B")));
    QCOMPARE(m_prompter.texts(), QStringList{why});
    const QList<int> listed = listedMainids();
    QCOMPARE(listed.size(), 2);
    const int id = listed.last();
    QVERIFY(dbParams(id).contains(QStringLiteral("configured=1")));
    checkDbAndRegistryAgree();

    // Edited while it still cannot start: the new settings are saved all the same.
    m_prompter.clear();
    QVERIFY(selectByMainid({id}));
    QVERIFY(m_list->EditModNode(101));
    QCOMPARE(m_prompter.texts(), QStringList{why});
    QVERIFY(dbParams(id).contains(QStringLiteral("edited=1")));
    // The edit adds to the settings stored before and does not replace them.
    QVERIFY(dbParams(id).contains(QStringLiteral("configured=1")));
    checkDbAndRegistryAgree();

    // Corrected: it starts, and nothing more is said.
    m_prompter.clear();
    testkind::script().startFailure.clear();
    QVERIFY(selectByMainid({id}));
    QVERIFY(m_list->EditModNode(101));
    QVERIFY(m_prompter.texts().isEmpty());
    // The count goes on from the edited=1 saved above, so the edit whose start failed was not
    // lost.
    QVERIFY(dbParams(id).contains(QStringLiteral("edited=2")));
    TBaseModulesBindClass *binding = nullptr;
    QVERIFY(m_registry->FindModule(binding, id));
    // Checked on the module object itself, since a missing message alone would not prove that it
    // runs.
    QVERIFY(binding->ModuleObj->Active());
    checkDbAndRegistryAgree();
}

// A module command without what it works on says what to select, and opens nothing.
void TestModuleList::commandsSayWhatToSelect_data()
{
    QTest::addColumn<QString>("shownRoot"); // the root category the list shows; empty: nothing shown
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("key");
    QTest::addRow("add, nothing selected") << QString() << "add" << "msg_selectnode";
    QTest::addRow("add, root category") << "R" << "add" << "msg_selectnodenotroot";
    for (const char *command : {"edit", "delete", "query", "extfunc", "extctrl", "telnet"})
        QTest::addRow("%s, no module", command) << "R" << command << "msg_selectmodule";
}

void TestModuleList::commandsSayWhatToSelect()
{
    QFETCH(QString, shownRoot);
    QFETCH(QString, command);
    QFETCH(QString, key);
    // An empty category skips the fill, so the list belongs to no node at all. Node 0 with a
    // category stands for the root category, which has no row in UNITTREE.
    if (!shownRoot.isEmpty())
        QVERIFY(m_list->ShowModulesOfTreeNode(0, shownRoot));
    m_list->clearSelection();
    m_list->setCurrentItem(nullptr);
    int dialogs = 0;
    // Counts instead of failing at once, so a dialog that should not open shows up as a number
    // other than 0 below.
    m_list->setDialogRunner([&dialogs](QDialog &) {
        ++dialogs;
        return int(QDialog::Rejected);
    });
    const QHash<QString, QAction *> actions{{"add", m_list->act_addmod},       {"edit", m_list->act_editmod},
                                            {"delete", m_list->act_delmod},    {"query", m_list->act_querydata},
                                            {"extfunc", m_list->act_extfunc},  {"extctrl", m_list->act_extctrl},
                                            {"telnet", m_list->act_telnet}};
    const QList<int> before = dbMainids();
    // Goes through the action, as a menu click does, so the message must come from the command
    // itself.
    actions.value(command)->trigger();
    QCOMPARE(m_prompter.texts(), QStringList{getmsgstr(key)});
    QCOMPARE(dialogs, 0);
    QCOMPARE(dbMainids(), before);
}

void TestModuleList::deleteAsksFirst_data()
{
    QTest::addColumn<bool>("agreed");
    QTest::addRow("agreed") << true;
    QTest::addRow("declined") << false;
}

// A delete names the modules it will delete, as the list shows them, and waits for the answer.
void TestModuleList::deleteAsksFirst()
{
    QFETCH(bool, agreed);
    QVERIFY(m_list->ShowModulesOfNode(100));
    QVERIFY(selectByMainid({501, 505}));
    // The joint is a closing quote, a comma and an opening quote; the first opening and the last
    // closing quote are left to the message text.
    const QString names = m_list->itemByMainid(501)->text(0) + QStringLiteral("”、“") + m_list->itemByMainid(505)->text(0);
    m_prompter.queueConfirm(agreed);
    // agreed is the expected result throughout: after yes both rows and the binding are gone,
    // after no each of them is still there.
    QCOMPARE(m_list->DelModNode(100), agreed);
    const auto shown = m_prompter.shown();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown.front().kind, ScriptedPrompter::Kind::Confirm);
    QCOMPARE(shown.front().text, getmsgstr(QStringLiteral("msg_delmodule"), {names}));
    QCOMPARE(dbMainids().contains(501), !agreed);
    QCOMPARE(dbMainids().contains(505), !agreed);
    TBaseModulesBindClass *binding = nullptr;
    QCOMPARE(m_registry->FindModule(binding, 505), !agreed);
    checkDbAndRegistryAgree();
}

// The search finds a module by the name the list shows for it, which its settings make.
void TestModuleList::moduleSearchFindsTheShownName()
{
    QVERIFY(m_list->ShowModulesOfNode(100));
    QCOMPARE(m_list->itemByMainid(505)->text(0), QStringLiteral("m3 [id=505]"));
    QStringList seen;
    m_list->setOnAtfterQuery([&](TCashDbListView_ModulebyUnit *, TQueryACTMode, const QStringList &ids) { seen = ids; });
    m_list->setDialogRunner([](QDialog &dialog) {
        auto *search = qobject_cast<Tquerymodulew *>(&dialog);
        if (!search)
            return int(QDialog::Rejected);
        // The stored MODNAME is just m3, and id=505 comes from the settings, so a search in the
        // stored name alone would find nothing.
        search->lbledtModule->setText(QStringLiteral("id=505"));
        search->startQuery();
        search->GQueryACTMode = qam_list;
        return int(QDialog::Accepted);
    });
    QVERIFY(m_list->QueryModule(QString()));
    QCOMPARE(seen, QStringList{QStringLiteral("505")});
}

// QTEST_MAIN creates the QApplication before the test object, which the list widget built in init
// depends on.
QTEST_MAIN(TestModuleList)
#include "tst_modulelist.moc"
