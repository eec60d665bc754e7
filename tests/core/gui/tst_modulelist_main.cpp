#include <QAction>
#include <QHeaderView>
#include <QSplitter>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "core/db/cashDbservice.h"
#include "core/gui/brimlow.h"
#include "core/gui/cashDbListView_ModuleByunit.h"
#include "core/gui/cashDbTreeView.h"
#include "core/gui/manmodw.h"
#include "core/gui/tree_mannodew.h"
#include "core/helpers/inifile.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "core/modules/Moduledistc.h"
#include "core/modules/basemodulebindc.h"
#include "modlist_testkind.h"
#include "treetestdb.h"
#include "tests/fixtures/moduleregistry.h"
#include "tests/fixtures/modulelistwindow.h"

// The main window with the management tree and the module list: a node and a module under it
// are added, edited and deleted through the window's parts, and after each step the database
// and the registry agree.
class TestModuleListMain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void nodeAndModuleThroughTheWindow();
    void proportionsShowTheListColumns();

private:
    // The module rows of the test kind against the registry's bindings: same modules, same
    // settings, same node.
    void checkAgree();
    QTreeWidgetItem *treeChild(QTreeWidgetItem *parent, const QString &text) const;

    TreeTestDb m_db;
    QTemporaryDir m_dir{QStringLiteral(BRIMLO_TEST_TMP "/modlist-main-XXXXXX")};
    ModuleRegistryFixture m_modules;
    ScriptedPrompter m_prompter;
};

void TestModuleListMain::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources")));
    initProgramFolders(m_dir.path());
    m_db.open(QStringLiteral("tst_modulelist_main"));
    QVERIFY(m_db.reset({QStringLiteral("R")}));
    setPrompter(&m_prompter);
    QVERIFY(testkind::install());
    m_modules.open(m_db.db());
}

void TestModuleListMain::cleanupTestCase()
{
    m_modules.close();
    testkind::uninstall();
    setPrompter(nullptr);
    m_db.close();
}

QTreeWidgetItem *TestModuleListMain::treeChild(QTreeWidgetItem *parent, const QString &text) const
{
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    }
    return nullptr;
}

void TestModuleListMain::checkAgree()
{
    QSqlQuery q(m_db.db());
    QVERIFY(q.exec(QStringLiteral("select MAINID, MODULE_PARAMS, PARENTID from MODULE "
                                  "where MODULE_HANDLE = 'MT_TRTDB' order by MAINID")));
    QList<int> rows;
    while (q.next()) {
        const int id = q.value(0).toInt();
        rows << id;
        TBaseModulesBindClass *binding = nullptr;
        QVERIFY(m_modules.registry->FindModule(binding, id));
        QCOMPARE(binding->GModuleParams, NameValueList::fromText(q.value(1).toString()).lines());
        QCOMPARE(binding->GModuleHandleInfo.parentid, q.value(2).toInt());
    }
    q.finish();
    QList<int> bound = m_modules.registry->ModuleMainids();
    std::sort(bound.begin(), bound.end());
    QCOMPARE(bound, rows);
}

void TestModuleListMain::nodeAndModuleThroughTheWindow()
{
    IniFile ini(m_dir.filePath(QStringLiteral("brimlo.ini")));
    ini.writeString(QStringLiteral("GUICfg"), QStringLiteral("resttimes"), QStringLiteral("08:30"));
    QDateTime now(QDate(2026, 12, 31), QTime(7, 0));
    TbrimlowServices services;
    services.clock = [&now] { return now; };
    services.ini = &ini;
    services.registry = m_modules.registry.get();
    services.starter = [](const QString &, const QStringList &, const QString &) { return true; };
    services.mayFlushNeighbours = [] { return false; };
    services.trayAvailable = [] { return false; };
    Tbrimlow window(std::move(services));

    auto *tree = new TCashDbTreeView(m_modules.svc.get());
    tree->BigCat() = QStringList{QStringLiteral("R")};
    tree->FillTree(true);
    window.setTreeWidget(tree);
    TCashDbListView_ModulebyUnit *list = TCashDbListView_ModulebyUnit::installInto(window, m_modules.svc.get(), m_modules.registry.get());
    list->followTree(*tree);
    QCOMPARE(window.listWidget(), list);
    checkAgree();

    // A node under the root category.
    QTreeWidgetItem *root = tree->topLevelItem(0);
    tree->setCurrentItem(root);
    auto answerNode = [](const QString &name) {
        return [name](QDialog &d) {
            auto *form = qobject_cast<Ttree_mannodew *>(&d);
            if (!form)
                return int(QDialog::Rejected);
            form->nodename->setText(name);
            return int(QDialog::Accepted);
        };
    };
    tree->setDialogRunner(answerNode(QStringLiteral("N1")));
    QVERIFY(tree->AppendNode());
    const int node = m_db.scalar(QStringLiteral("select MAINID from UNITTREE where NODENAME = 'N1'")).toInt();
    QVERIFY(node > 0);
    tree->setCurrentItem(treeChild(root, QStringLiteral("N1")));
    QCOMPARE(list->shownNode(), node);
    QCOMPARE(list->topLevelItemCount(), 0);
    checkAgree();

    // A module of the test kind under it, from the list's command.
    list->setDialogRunner([](QDialog &d) {
        auto *picker = qobject_cast<Tmanmodw *>(&d);
        return picker && picker->selectKind(QStringLiteral("MT_TRTDB")) ? int(QDialog::Accepted)
                                                                         : int(QDialog::Rejected);
    });
    list->act_addmod->trigger();
    QCOMPARE(list->topLevelItemCount(), 1);
    const int module = TBaseDbListView_ByUnit::modData(list->topLevelItem(0))->ModuleHandleInfo.mainid;
    QCOMPARE(m_db.scalar(QStringLiteral("select PARENTID from MODULE where MAINID = ?"), {module}).toInt(), node);
    QCOMPARE(m_db.scalar(QStringLiteral("select FULLTEXTSEARCH from MODULE where MAINID = ?"), {module}).toString(),
             QStringLiteral("R|N1"));
    checkAgree();
    // Its state reaches the row through the main window.
    testkind::script().rtmsg = QStringLiteral("polling");
    QCOMPARE(list->RefreshModulesOfNode(node), 1);
    QTRY_COMPARE(list->topLevelItem(0)->text(1), QStringLiteral("polling"));
    QCOMPARE(window.lastModuleState(module).rtmsg, QStringLiteral("polling"));

    // The configured restart builds new bindings: the list binds its rows to them again.
    TBaseModulesBindClass *before = nullptr;
    QVERIFY(m_modules.registry->FindModule(before, module));
    now.setTime(QTime(8, 30));
    window.onRestartTimer();
    TBaseModulesBindClass *after = nullptr;
    QVERIFY(m_modules.registry->FindModule(after, module));
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(m_modules.registry->NowModuleHandleList().size(), 1);
    QCOMPARE(after->GetGUIItem(), static_cast<void *>(list->topLevelItem(0)));
    checkAgree();

    // The node renamed: the tree rewrites the module's key and the list shows it again.
    tree->setCurrentItem(treeChild(root, QStringLiteral("N1")));
    tree->setDialogRunner(answerNode(QStringLiteral("N2")));
    QVERIFY(tree->EditSelNode());
    QCOMPARE(m_db.scalar(QStringLiteral("select FULLTEXTSEARCH from MODULE where MAINID = ?"), {module}).toString(),
             QStringLiteral("R|N2"));
    QCOMPARE(list->shownNode(), node);
    QCOMPARE(list->topLevelItemCount(), 1);
    checkAgree();

    // The module edited.
    list->topLevelItem(0)->setSelected(true);
    list->setCurrentItem(list->topLevelItem(0));
    list->act_editmod->trigger();
    QVERIFY(NameValueList::fromText(m_db.scalar(QStringLiteral("select MODULE_PARAMS from MODULE where MAINID = ?"),
                                                {module})
                                        .toString())
                .lines()
                .contains(QStringLiteral("edited=1")));
    QCOMPARE(m_db.scalar(QStringLiteral("select FULLTEXTSEARCH from MODULE where MAINID = ?"), {module}).toString(),
             QStringLiteral("R|N2"));
    checkAgree();

    // The module deleted, then the node.
    list->topLevelItem(0)->setSelected(true);
    m_prompter.queueConfirm(true); // the operator agrees to the delete
    list->act_delmod->trigger();
    QCOMPARE(list->topLevelItemCount(), 0);
    QCOMPARE(m_db.scalar(QStringLiteral("select count(*) from MODULE where MAINID = ?"), {module}).toInt(), 0);
    checkAgree();
    tree->setCurrentItem(treeChild(root, QStringLiteral("N2")));
    tree->setDialogRunner(answerNode(QStringLiteral("N2")));
    QVERIFY(tree->DelSelNode());
    QCOMPARE(m_db.scalar(QStringLiteral("select count(*) from UNITTREE where MAINID = ?"), {node}).toInt(), 0);
    checkAgree();
    QVERIFY(m_prompter.texts().isEmpty());

    // At shut-down the list lets go of the registry before it is freed.
    tree->setCurrentItem(root);
    window.detachServices();
    QCOMPARE(list->ModuleDist(), nullptr);
    QCOMPARE(list->topLevelItemCount(), 0);
    QVERIFY(m_modules.registry->NowModuleHandleList().isEmpty());
}

// At 1280×900 the module list beside the tree shows its three columns whole; the proportions the
// operator sets are kept in brimlo.ini.
void TestModuleListMain::proportionsShowTheListColumns()
{
    ModuleListWindow fixture(m_dir.filePath(QStringLiteral("proportions.ini")), m_modules.svc.get(),
                             m_modules.registry.get());
    Tbrimlow &window = fixture.window;
    TCashDbTreeView *tree = fixture.tree;
    TCashDbListView_ModulebyUnit *list = fixture.list;

    tree->setCurrentItem(tree->topLevelItem(0));
    tree->setDialogRunner([](QDialog &d) {
        auto *form = qobject_cast<Ttree_mannodew *>(&d);
        if (form)
            form->nodename->setText(QStringLiteral("一号泵站"));
        return form ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    QVERIFY(tree->AppendNode());
    tree->setCurrentItem(treeChild(tree->topLevelItem(0), QStringLiteral("一号泵站")));
    testkind::script().cfgmsg = QStringLiteral("数据库网关 SQL服务器 192.168.100.200:3306 数据库 brimlo_records");
    testkind::script().rtmsg = getmsgstr(QStringLiteral("msg_runluaide")) + QStringLiteral("，监听端口:35333");
    list->setDialogRunner([](QDialog &d) {
        auto *picker = qobject_cast<Tmanmodw *>(&d);
        return picker && picker->selectKind(QStringLiteral("MT_TRTDB")) ? int(QDialog::Accepted)
                                                                         : int(QDialog::Rejected);
    });
    list->act_addmod->trigger();
    list->act_addmod->trigger();
    QCOMPARE(list->topLevelItemCount(), 2);

    window.initmaingui();
    window.resize(1280, 900);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.width(), 1280);
    // The tree a quarter: room for its node names, the rest for the list.
    QVERIFY2(tree->width() <= window.width() * 3 / 10 && tree->width() >= window.width() / 5,
             qPrintable(QString::number(tree->width())));
    const QFontMetrics fm(list->font());
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = list->topLevelItem(row);
        for (int c = 0; c < 3; ++c) {
            const int needed = fm.horizontalAdvance(item->text(c));
            QVERIFY2(list->header()->sectionSize(c) >= needed, qPrintable(item->text(c)));
        }
    }
    const int last = list->header()->sectionPosition(2) + list->header()->sectionSize(2);
    QVERIFY(last <= list->viewport()->width());

    // The operator's own proportions come back with the next start.
    auto *splitter = window.findChild<QSplitter *>(QStringLiteral("mainsplitter"));
    QVERIFY(splitter);
    splitter->setSizes({300, window.width() - 300});
    const QList<int> set = splitter->sizes();
    window.saveLayout();
    TbrimlowServices again;
    again.ini = &fixture.ini;
    again.trayAvailable = [] { return false; };
    again.mayFlushNeighbours = [] { return false; };
    Tbrimlow next(std::move(again));
    next.initmaingui();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    const QList<int> restored = next.findChild<QSplitter *>(QStringLiteral("mainsplitter"))->sizes();
    QCOMPARE(restored.size(), set.size());
    for (int i = 0; i < set.size(); ++i) // the layout may round a pixel
        QVERIFY2(qAbs(restored[i] - set[i]) <= 2, qPrintable(QString::number(restored[i])));

    for (int i = 0; i < 2; ++i) {
        list->clearSelection();
        list->topLevelItem(0)->setSelected(true);
        m_prompter.queueConfirm(true);
        list->act_delmod->trigger();
    }
    QCOMPARE(list->topLevelItemCount(), 0);
    window.detachServices();
}

QTEST_MAIN(TestModuleListMain)
#include "tst_modulelist_main.moc"
