#include <algorithm>

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "core/db/transaction.h"
#include "core/gui/cashDbListView_ModuleByunit.h"
#include "core/gui/cashDbTreeView.h"
#include "core/helpers/prompter.h"
#include "core/modules/Moduledistc.h"
#include "modlist_testkind.h"
#include "treetestdb.h"
#include "tests/fixtures/moduleregistry.h"

// The tree and the module list on a generated site of a few hundred nodes, checked against the
// rows themselves: each node's children as the database orders them for that parent and
// category, each node's data as its row holds it, and each node's modules as the database
// selects and orders them.
class TestGeneratedSite : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void treeAndListFollowTheRows();

private:
    bool generate();
    // The MAINIDs of a select, in its order.
    QList<int> ids(const QString &sql, const QVariantList &values = {}) const;
    void checkChildren(QTreeWidgetItem *item, int parentId, const QString &cat, int &shown);
    void checkList(TCashDbTreeView &tree, TCashDbListView_ModulebyUnit &list, QTreeWidgetItem *item);

    TreeTestDb m_db;
    QTemporaryDir m_dir{QStringLiteral(BRIMLO_TEST_TMP "/generated-site-XXXXXX")};
    ModuleRegistryFixture m_modules;
    ScriptedPrompter m_prompter;
};

void TestGeneratedSite::initTestCase()
{
    QVERIFY(m_dir.isValid());
    initProgramFolders(m_dir.path());
    QVERIFY(m_db.open(QStringLiteral("tst_generatedsite")));
    setPrompter(&m_prompter);
    QVERIFY(testkind::install());
    QVERIFY(generate());
    m_modules.open(m_db.db());
}

void TestGeneratedSite::cleanupTestCase()
{
    m_modules.close();
    testkind::uninstall();
    setPrompter(nullptr);
    m_db.close();
}

// 300 nodes in two categories, identifiers not in the order the nodes were made, sort numbers
// that repeat; a few rows the fill must leave out or find despite their spelling; 240 modules,
// some of a kind that is never listed or that gets no module object.
bool TestGeneratedSite::generate()
{
    if (!m_db.reset({QStringLiteral("R"), QStringLiteral("S")}))
        return false;
    Transaction tx(m_db.db()); // one commit for the whole site
    QRandomGenerator rng(20261231);
    const int count = 300;
    QList<int> mainids;
    for (int i = 0; i < count; ++i)
        mainids << 1000 + i;
    std::shuffle(mainids.begin(), mainids.end(), rng);
    QList<int> made;
    QHash<int, QString> keyOf, catOf;
    for (int i = 0; i < count; ++i) {
        const int id = mainids[i];
        const bool top = made.size() < 12 || rng.bounded(8) == 0;
        const int parent = top ? 0 : made[rng.bounded(int(made.size()))];
        const QString cat = top ? (rng.bounded(2) ? QStringLiteral("R") : QStringLiteral("S")) : catOf.value(parent);
        const QString name = QStringLiteral("n%1").arg(i);
        const QString key = (top ? cat : keyOf.value(parent)) + QLatin1Char('|') + name;
        const QString icon = rng.bounded(4) == 0 ? QStringLiteral("dev.ico") : QString();
        if (!m_db.addNode(id, name, cat, parent, key, QStringLiteral("0%1").arg(i % 7), icon, rng.bounded(5)))
            return false;
        made << id;
        keyOf.insert(id, key);
        catOf.insert(id, cat);
    }
    // Shown despite the blank after its category; left out: another category than its parent's,
    // and no parent at all (the last node made has no children).
    const int inR = *std::find_if(made.cbegin(), made.cend(), [&](int id) { return catOf.value(id) == u"R"; });
    if (!m_db.addNode(2001, QStringLiteral("blank"), catOf.value(made[0]) + u' ', made[0],
                      keyOf.value(made[0]) + QStringLiteral("|blank"))
        || !m_db.addNode(2002, QStringLiteral("stray"), QStringLiteral("S"), inR, QStringLiteral("S|stray"))
        || !m_db.exec(QStringLiteral("update UNITTREE set PARENTID = null where MAINID = ?"), {made[count - 1]}))
        return false;
    for (int m = 0; m < 240; ++m) {
        const int node = made[rng.bounded(count)];
        const int pick = rng.bounded(10);
        const QString kind = pick == 0 ? QStringLiteral("MT_BRMTONET") : pick == 1 ? QStringLiteral("MT_LUAIDE")
                                                                                   : QStringLiteral("MT_TRTDB");
        // Every SORTID once, not in MAINID order: the database's order is then the only one.
        if (!m_db.exec(QStringLiteral("insert into MODULE (MAINID, MODNAME, MODULE_HANDLE, PARENTID, FULLTEXTSEARCH, "
                                      "SORTID, MODULE_PARAMS) values (?, ?, ?, ?, ?, ?, ?)"),
                       {500 + m, QStringLiteral("mod%1").arg(m), kind, node, keyOf.value(node), (m * 37) % 240,
                        QStringLiteral("id=%1\r\n").arg(m)}))
            return false;
    }
    tx.commit();
    return true;
}

QList<int> TestGeneratedSite::ids(const QString &sql, const QVariantList &values) const
{
    QSqlQuery q(m_db.db());
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    QList<int> out;
    if (!q.exec())
        return {-1};
    while (q.next())
        out << q.value(0).toInt();
    q.finish();
    return out;
}

void TestGeneratedSite::checkChildren(QTreeWidgetItem *item, int parentId, const QString &cat, int &shown)
{
    const QList<int> expected = ids(QStringLiteral("select MAINID from UNITTREE where PARENTID = ? and NODEBIGCAT = ? "
                                                   "order by MAINID, SORTID desc"),
                                    {parentId, cat});
    QList<int> children;
    for (int i = 0; i < item->childCount(); ++i)
        children << TBaseDbTreeView::nodeData(item->child(i))->NodeDataInfo.MainID;
    QCOMPARE(children, expected);
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem *child = item->child(i);
        const TNodeDataInfo &n = TBaseDbTreeView::nodeData(child)->NodeDataInfo;
        QSqlQuery q(m_db.db());
        QVERIFY(q.exec(QStringLiteral("select NODENAME, FULLTEXTSEARCH, NODELEVECODE, SORTID, PARENTID, ICONFILE "
                                      "from UNITTREE where MAINID = %1").arg(n.MainID)));
        QVERIFY(q.next());
        QCOMPARE(child->text(0), q.value(0).toString());
        QCOMPARE(n.NodeName, q.value(0).toString());
        QCOMPARE(n.Fulltextsearch, q.value(1).toString());
        QCOMPARE(n.NodeLeveCode, q.value(2).toString());
        QCOMPARE(n.Sortid, q.value(3).toInt());
        QCOMPARE(n.ParentID, parentId);
        QCOMPARE(child->data(0, TDbTreeNode::ImageIndexRole).toInt(), q.value(5).toString().isEmpty() ? -1 : 0);
        q.finish();
        ++shown;
        checkChildren(child, n.MainID, cat, shown);
        if (QTest::currentTestFailed())
            return;
    }
}

void TestGeneratedSite::checkList(TCashDbTreeView &tree, TCashDbListView_ModulebyUnit &list, QTreeWidgetItem *item)
{
    tree.setCurrentItem(item);
    const TNodeDataInfo &n = TBaseDbTreeView::nodeData(item)->NodeDataInfo;
    const QString key = item->parent() ? n.Fulltextsearch : n.NodeName;
    const QList<int> expected = ids(QStringLiteral("select MAINID from MODULE where FULLTEXTSEARCH like ? and "
                                                   "MODULE_HANDLE <> 'MT_BRMTONET' order by SORTID"),
                                    {QStringLiteral("%") + key + QStringLiteral("%")});
    QList<int> listed;
    qsizetype bound = 0;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        const TGUIBindModClass *d = TBaseDbListView_ByUnit::modData(list.topLevelItem(i));
        QVERIFY(d);
        const TModuleHandleInfo &m = d->ModuleHandleInfo;
        listed << m.mainid;
        QVERIFY2(m.fulltextsearch.contains(key), qPrintable(m.fulltextsearch));
        QCOMPARE(m.ByNode, n.NodeName);
        // The registry's place of the module and the row's place as the module was told it.
        QCOMPARE(d->ModuleIndex, int(m_modules.registry->ModuleMainids().indexOf(m.mainid)));
        bound += d->ModuleIndex >= 0;
        if (m.modhandle == QLatin1String("MT_TRTDB"))
            QCOMPARE(testkind::script().guiItemIndex.value(m.mainid, -2), i);
    }
    QCOMPARE(listed, expected);
    QCOMPARE(m_modules.registry->NowModuleHandleList().size(), bound);
}

void TestGeneratedSite::treeAndListFollowTheRows()
{
    Transaction reads(m_db.db()); // a commit per statement would cost more than the statements
    m_modules.registry->BuildAllModule(true);
    QCOMPARE(m_modules.registry->ModuleCount(),
             m_db.count(QStringLiteral("select count(*) from MODULE where MODULE_HANDLE = 'MT_TRTDB'")));
    TCashDbTreeView tree(m_modules.svc.get());
    tree.ReloadTree();
    QVERIFY(tree.TreeFilled());
    QCOMPARE(tree.topLevelItemCount(), 2);
    int shown = 0;
    for (int r = 0; r < tree.topLevelItemCount(); ++r) {
        QTreeWidgetItem *root = tree.topLevelItem(r);
        checkChildren(root, 0, root->text(0), shown);
        if (QTest::currentTestFailed())
            return;
    }
    // Every row but the two the database would not find either.
    QCOMPARE(shown, m_db.count(QStringLiteral("select count(*) from UNITTREE")) - 2);

    TCashDbListView_ModulebyUnit list;
    list.setCashDbserivce(m_modules.svc.get());
    list.setModuleDist(m_modules.registry.get());
    list.followTree(tree);
    m_modules.registry->setMsgFrm(&list);
    int visited = 0;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it, ++visited) {
        checkList(tree, list, *it);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(visited, shown + 2);
    list.detachServices();
    m_modules.registry->setMsgFrm(nullptr);
}

QTEST_MAIN(TestGeneratedSite)
#include "tst_generatedsite.moc"
