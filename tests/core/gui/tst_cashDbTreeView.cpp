/*
 * Drives TCashDbTreeView against a test database and compares what a command leaves in the widget
 * items, in their node data and in the UNITTREE, MODULE and DEFVALUE rows. QtTest calls init
 * before a test function and again before a data row, so a run starts from reset tables and a new
 * service, while the database and the prompter stay for the whole class. A test stores rows
 * through m_db, fills a view, picks the current item and calls the command. Dialogs are answered
 * by a runner function set on the view, and message texts land in m_prompter, so no user input is
 * needed. Hooks and signal spies record what the view tells its listeners.
 */
#include <functional>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

#include "core/db/dberror.h"
#include "core/gui/cashDbTreeView.h"
#include "core/gui/inputstrw.h"
#include "core/gui/tree_mannodew.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "treetestdb.h"

// The management tree on a fresh console database: filling, the node commands through their
// dialogs with the database agreeing, root categories, search, codes and drag rules.
class TestCashDbTreeView : public QObject
{
    Q_OBJECT

private:
    // Opened once in initTestCase and emptied by reset in init. Tests also read through it
    // directly, so the stored rows are checked without going through the view.
    TreeTestDb m_db;
    // Replaced in init. The views get the raw pointer, so a view has to be gone before the next
    // init; the tests keep theirs as locals for that reason.
    std::unique_ptr<TCashDbserivce> m_svc;
    // Collects the message texts the code under test shows. It is cleared in init, so a test that
    // compares texts() sees its own messages, and tests that check twice clear it in between.
    ScriptedPrompter m_prompter;

    // A view over the given categories, filled.
    std::unique_ptr<TCashDbTreeView> filledView(const QStringList &roots)
    {
        // The categories are written straight into BigCat() instead of being read from ROOTLIST,
        // so a test can show a category the list does not hold, as fillsSeededTree does with
        // O'Neil.
        auto view = std::make_unique<TCashDbTreeView>(m_svc.get());
        view->BigCat() = roots;
        view->FillTree(true);
        return view;
    }
    static QTreeWidgetItem *child(QTreeWidgetItem *parent, const QString &text)
    {
        // Looks at direct children, not deeper ones, and takes the first with this text. The
        // result is null when there is none, and a null parent is not accepted, so nested calls
        // rely on the outer node being there.
        for (int i = 0; i < parent->childCount(); ++i) {
            if (parent->child(i)->text(0) == text)
                return parent->child(i);
        }
        return nullptr;
    }
    static QStringList childTexts(QTreeWidgetItem *parent)
    {
        // Keeps the display order, so comparing the result checks the order and the absence of
        // further children as well as the names.
        QStringList out;
        for (int i = 0; i < parent->childCount(); ++i)
            out << parent->child(i)->text(0);
        return out;
    }
    // Answers the node dialog with a name (or cancels it when name is null).
    static TCashDbTreeView::DialogRunner nodeDialogAnswer(const QString &name, QString *title = nullptr)
    {
        // The name is copied into the runner, but title is a bare pointer: the string behind it
        // has to live as long as the view may call the runner. A dialog of another type is
        // rejected, which makes the command under test return false instead of hanging.
        return [name, title](QDialog &d) {
            auto *form = qobject_cast<Ttree_mannodew *>(&d);
            if (!form)
                return int(QDialog::Rejected);
            // Read before the answer is decided, so the caption is captured for a cancelled dialog
            // too.
            if (title)
                *title = form->ShowMnm->text();
            // Tests for null, not for empty: QString() means cancel, while an empty but non-null
            // name would be typed in and accepted.
            if (name.isNull())
                return int(QDialog::Rejected);
            form->nodename->setText(name);
            return int(QDialog::Accepted);
        };
    }

private slots:
    void initTestCase()
    {
        // Has to come first, because the expected message texts are fetched with getmsgstr, even
        // in the _data functions, which QtTest calls after initTestCase.
        QVERIFY(loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources")));
        m_db.open(QStringLiteral("tst_cashDbTreeView"));
        // The prompter is set for the whole process, not for one view, so it is installed once
        // here and taken out again in cleanupTestCase.
        setPrompter(&m_prompter);
    }
    void cleanupTestCase()
    {
        // Order matters: the prompter is unhooked while m_prompter still exists, then the service
        // that uses the connection goes, and the database is closed last.
        setPrompter(nullptr);
        m_svc.reset();
        m_db.close();
    }
    void init()
    {
        // Leaves one ROOTLIST entry, R, and no nodes. Tests with absolute counts build on this:
        // rootNameRules expects 1 entry after a refusal and 2 after a new category.
        QVERIFY(m_db.reset({QStringLiteral("R")}));
        // A new service for each run, so nothing it may have kept about the previous run's rows
        // can reach the next one.
        m_svc = std::make_unique<TCashDbserivce>();
        m_svc->setSqlConnection(m_db.db());
        m_prompter.clear();
    }

    void fillsSeededTree()
    {
        // The arguments are MAINID, name, category, PARENTID and key, followed by the optional
        // level code, icon file and SORTID. The key is the path of names joined by bars, starting
        // with the category.
        QVERIFY(m_db.addNode(1001, QStringLiteral("A"), QStringLiteral("R"), 0, QStringLiteral("R|A"),
                             QStringLiteral("01"), QStringLiteral("a.ico")));
        // Has neither level code nor icon file, in contrast to A; the image checks at the end
        // compare the two.
        QVERIFY(m_db.addNode(1002, QStringLiteral("B"), QStringLiteral("R"), 0, QStringLiteral("R|B")));
        QVERIFY(m_db.addNode(1003, QStringLiteral("C"), QStringLiteral("R"), 1001, QStringLiteral("R|A|C")));
        // A category with a quote in its name: bound, not spliced into the statement.
        QVERIFY(m_db.addNode(1004, QStringLiteral("D"), QStringLiteral("O'Neil"), 0, QStringLiteral("O'Neil|D")));
        // Same parent but another category: not shown under R.
        QVERIFY(m_db.addNode(1005, QStringLiteral("E"), QStringLiteral("S"), 0, QStringLiteral("S|E")));

        // S is left out on purpose. E has PARENTID 0 just like A and B, so the exact child list of
        // R below shows that the fill selects by category as well as by parent.
        auto view = filledView({QStringLiteral("R"), QStringLiteral("O'Neil")});
        QVERIFY(view->TreeFilled());
        QCOMPARE(view->topLevelItemCount(), 2);
        QTreeWidgetItem *r = view->topLevelItem(0);
        QCOMPARE(r->text(0), QStringLiteral("R"));
        const TTreeNodeDataClass *rd = TBaseDbTreeView::nodeData(r);
        QVERIFY(rd);
        // A category is no UNITTREE row. Its item carries identifier 0, which is the PARENTID
        // stored for the nodes directly below it.
        QCOMPARE(rd->NodeDataInfo.MainID, 0);
        QCOMPARE(rd->NodeDataInfo.NodeBigCat, QStringLiteral("R"));
        QCOMPARE(childTexts(r), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        QTreeWidgetItem *a = child(r, QStringLiteral("A"));
        QCOMPARE(childTexts(a), QStringList{QStringLiteral("C")});
        const TTreeNodeDataClass *ad = TBaseDbTreeView::nodeData(a);
        QCOMPARE(ad->NodeDataInfo.MainID, 1001);
        QCOMPARE(ad->NodeDataInfo.Fulltextsearch, QStringLiteral("R|A"));
        QCOMPARE(ad->NodeDataInfo.NodeLeveCode, QStringLiteral("01"));
        QCOMPARE(ad->NodeDataInfo.Iconfile, QStringLiteral("a.ico"));
        QCOMPARE(childTexts(view->topLevelItem(1)), QStringList{QStringLiteral("D")});

        // A node without an icon file shows no image; one with an icon file does.
        QTreeWidgetItem *b = child(r, QStringLiteral("B"));
        // Index -1 stands for no image; the icon is checked too because the role and the icon are
        // separate item data.
        QCOMPARE(b->data(0, TDbTreeNode::ImageIndexRole).toInt(), -1);
        QVERIFY(b->icon(0).isNull());
        QVERIFY(!a->icon(0).isNull());
        // A root category has no image until it is selected.
        QVERIFY(r->icon(0).isNull());
        // Selecting is what gives the category its image, so the null check has to come before
        // this line.
        view->setCurrentItem(r);
        QVERIFY(!r->icon(0).isNull());
    }

    void childrenOrderedByMainId()
    {
        // Ordered by MAINID first; SORTID (descending) only among equal identifiers.
        QVERIFY(m_db.addNode(1011, QStringLiteral("second"), QStringLiteral("R"), 0, QStringLiteral("R|second"), {}, {}, 1));
        // Stored after the larger identifier, so plain insertion order would show second before
        // first. The expected order has to come from the ordering of the fill.
        QVERIFY(m_db.addNode(1010, QStringLiteral("first"), QStringLiteral("R"), 0, QStringLiteral("R|first"), {}, {}, 9));
        auto view = filledView({QStringLiteral("R")});
        QCOMPARE(childTexts(view->topLevelItem(0)), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    }

    void emptyCategoryListIsFilled()
    {
        QVERIFY(m_db.addNode(1001, QStringLiteral("A"), QStringLiteral("R"), 0, QStringLiteral("R|A")));
        // With no categories there is nothing to show, yet the tree counts as filled: TreeFilled
        // tells that a fill has run, not that there are items.
        auto view = filledView({});
        QCOMPARE(view->topLevelItemCount(), 0);
        QVERIFY(view->TreeFilled());
        // A lookup in a tree without items reports false, although 1001 exists in the database:
        // the search goes through the items shown, not the table.
        QVERIFY(!view->ExpandNodeByNameAndId(tenit_MainID, QString(), 1001));
        // Freeing the node data also takes back the filled state.
        view->FreeTreeAllNodeData();
        QVERIFY(!view->TreeFilled());
    }

    void fillWithoutConnectionDoesNothing()
    {
        // Has had no setSqlConnection call. The view is built by hand because filledView would use
        // the connected m_svc.
        TCashDbserivce unconnected;
        TCashDbTreeView view(&unconnected);
        view.BigCat() << QStringLiteral("R");
        view.FillTree(true);
        // The fill ends without an exception and leaves the flag unset, so this case differs from
        // a fill that ran and found nothing.
        QVERIFY(!view.TreeFilled());
        QCOMPARE(view.topLevelItemCount(), 0);
    }

    void fillSurvivesParentCycle()
    {
        // A row that is its own parent right below the category, and a pair pointing at each
        // other: the fill ends, and shows the first row once.
        QVERIFY(m_db.exec(QStringLiteral("insert into UNITTREE (MAINID, NODENAME, NODEBIGCAT, PARENTID, FULLTEXTSEARCH) "
                                         "values (0, 'self', 'R', 0, 'R|self')")));
        // X names Y as its parent and Y names X, so neither can be reached from PARENTID 0. The
        // fill starts at the category and does not come upon them.
        QVERIFY(m_db.addNode(1020, QStringLiteral("X"), QStringLiteral("R"), 1021, QStringLiteral("R|X")));
        QVERIFY(m_db.addNode(1021, QStringLiteral("Y"), QStringLiteral("R"), 1020, QStringLiteral("R|Y")));
        QVERIFY(m_db.addNode(1022, QStringLiteral("Z"), QStringLiteral("R"), 0, QStringLiteral("R|Z")));
        auto view = filledView({QStringLiteral("R")});
        QTreeWidgetItem *r = view->topLevelItem(0);
        // The row self has MAINID 0 and PARENTID 0, so looking for its children would find self
        // and Z again, and so on without end. It is therefore expected once, as a leaf next to Z.
        QCOMPARE(childTexts(r), (QStringList{QStringLiteral("self"), QStringLiteral("Z")}));
        QCOMPARE(r->child(0)->childCount(), 0);
    }

    void appendThroughDialog_data()
    {
        // The first column is the level code of the parent, the second the code expected in the
        // new row. A null QVariant stands for SQL NULL, which is not the same as an empty text.
        QTest::addColumn<QString>("parentLeve");
        QTest::addColumn<QVariant>("written");
        QTest::addRow("level code") << QStringLiteral("0102") << QVariant(QStringLiteral("01000"));
        QTest::addRow("no level code") << QString() << QVariant();
    }
    void appendThroughDialog()
    {
        QFETCH(QString, parentLeve);
        QFETCH(QVariant, written);
        QVERIFY(m_db.addNode(1001, QStringLiteral("A"), QStringLiteral("R"), 0, QStringLiteral("R|A"), parentLeve));
        // An existing child is needed to show that the new node is put in front of it and not at
        // the end.
        QVERIFY(m_db.addNode(1002, QStringLiteral("old"), QStringLiteral("R"), 1001, QStringLiteral("R|A|old")));
        auto view = filledView({QStringLiteral("R")});
        // Checks the model's signals and indexes while rows are inserted, and fails the running
        // test on an inconsistency. Declared after the view, it is destroyed before the model it
        // watches.
        QAbstractItemModelTester tester(view->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTreeWidgetItem *a = child(view->topLevelItem(0), QStringLiteral("A"));
        view->setCurrentItem(a);
        QString title;
        view->setDialogRunner(nodeDialogAnswer(QStringLiteral("N"), &title));
        // The after-append hook gets the parent of the new node, not the new node. Its code is the
        // parent's key with a closing bar, here R|A|, to which the new name N can be added to give
        // R|A|N.
        QTreeWidgetItem *raisedWith = nullptr;
        QString raisedCode;
        view->setOnAfterAppendNode([&](TBaseDbTreeView *, QTreeWidgetItem *node, const QString &code, const QString &) {
            raisedWith = node;
            raisedCode = code;
        });

        QVERIFY(view->AppendNode());
        QCOMPARE(title, QStringLiteral("正在新建结点"));
        QCOMPARE(raisedWith, a);
        QCOMPARE(raisedCode, QStringLiteral("R|A|"));
        // The new node is the first child, with the data of its new row.
        QCOMPARE(a->child(0)->text(0), QStringLiteral("N"));
        const TTreeNodeDataClass *nd = TBaseDbTreeView::nodeData(a->child(0));
        QVERIFY(nd);
        // A stored node has an identifier above 0; 0 would make it look like a category.
        QVERIFY(nd->NodeDataInfo.MainID > 0);
        QCOMPARE(nd->NodeDataInfo.ParentID, 1001);
        QCOMPARE(nd->NodeDataInfo.Fulltextsearch, QStringLiteral("R|A|N"));
        QVERIFY(a->child(0)->icon(0).isNull());

        // Reads the row back, since the node data above could be right while the insert wrote
        // something else.
        QSqlQuery q(m_db.db());
        QVERIFY(q.exec(QStringLiteral("select NODENAME, NODEBIGCAT, PARENTID, FULLTEXTSEARCH, NODELEVECODE from UNITTREE "
                                      "where MAINID = %1").arg(nd->NodeDataInfo.MainID)));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("N"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("R"));
        QCOMPARE(q.value(2).toInt(), 1001);
        QCOMPARE(q.value(3).toString(), QStringLiteral("R|A|N"));
        // Compares nullness before the text, because toString() turns a NULL column into an empty
        // string and would hide the difference.
        QCOMPARE(q.value(4).isNull(), written.isNull());
        if (!written.isNull())
            QCOMPARE(q.value(4).toString(), written.toString());
        // Ends the select, so no result set stays open on the shared connection.
        q.finish();
    }

    void appendUnderRootCategory()
    {
        auto view = filledView({QStringLiteral("R")});
        // The category's identifier 0 becomes the PARENTID of the new row, and its name the first
        // element of the key: R|top.
        view->setCurrentItem(view->topLevelItem(0));
        view->setDialogRunner(nodeDialogAnswer(QStringLiteral("top")));
        QVERIFY(view->AppendNode());
        QCOMPARE(m_db.count(QStringLiteral("select count(*) from UNITTREE where PARENTID = 0 and NODEBIGCAT = 'R' "
                                           "and FULLTEXTSEARCH = 'R|top'")),
                 1);
        // What was appended is what a new fill shows.
        view->FillTree(true);
        QCOMPARE(childTexts(view->topLevelItem(0)), QStringList{QStringLiteral("top")});
    }

    void appendCancelledOrWithoutSelection()
    {
        QVERIFY(m_db.addNode(1001, QStringLiteral("A"), QStringLiteral("R"), 0, QStringLiteral("R|A")));
        auto view = filledView({QStringLiteral("R")});
        int shown = 0;
        // Counts how often a dialog is run, which tells a command that stops before its dialog
        // from one that is cancelled in it. Both return false.
        view->setDialogRunner([&](QDialog &) { ++shown; return int(QDialog::Rejected); });
        QVERIFY(!view->AppendNode()); // nothing selected: no dialog at all
        QCOMPARE(shown, 0);
        view->setCurrentItem(child(view->topLevelItem(0), QStringLiteral("A")));
        QVERIFY(!view->AppendNode());
        QCOMPARE(shown, 1);
        // The one row stored above is still the only one; the next check makes sure that no item
        // was added to the view either.
        QCOMPARE(m_db.count(QStringLiteral("select count(*) from UNITTREE")), 1);
        QCOMPARE(view->currentItem()->childCount(), 0);
    }

    void renameCascadesWholePathElements()
    {
        QVERIFY(m_db.addNode(1001, QStringLiteral("A"), QStringLiteral("R"), 0, QStringLiteral("R|A"), {},
                             QStringLiteral("a.ico")));
        // The keys below A hold its name as an element, so renaming A to B has to rewrite them
        // too: R|A|C becomes R|B|C.
        QVERIFY(m_db.addNode(1002, QStringLiteral("C"), QStringLiteral("R"), 1001, QStringLiteral("R|A|C")));
        // A descendant that bears the old name itself, and one whose name contains it.
        QVERIFY(m_db.addNode(1003, QStringLiteral("A"), QStringLiteral("R"), 1002, QStringLiteral("R|A|C|A")));
        QVERIFY(m_db.addNode(1004, QStringLiteral("AA"), QStringLiteral("R"), 1002, QStringLiteral("R|A|C|AA")));
        // R|AB begins with the text R|A but does not lie below it. A replacement by text prefix
        // without regard to the bar would turn it into R|BB.
        QVERIFY(m_db.addNode(1005, QStringLiteral("AB"), QStringLiteral("R"), 0, QStringLiteral("R|AB")));
        QVERIFY(m_db.addModule(2001, 1002, QStringLiteral("R|A|C")));
        auto view = filledView({QStringLiteral("R")});
        QTreeWidgetItem *a = child(view->topLevelItem(0), QStringLiteral("A"));
        view->setCurrentItem(a);
        QString title;
        view->setDialogRunner(nodeDialogAnswer(QStringLiteral("B"), &title));
        QString beforeKey, afterKey;
        // Called with the parent's key and a closing bar, R|, whereas the after hook gets the
        // node's complete new key, R|B. Code that listens to both has to allow for this.
        view->setOnBeforeEditNode([&](TCashDbTreeView *, QTreeWidgetItem *, const QString &full, const QString &,
                                      const QString &, const QString &, const QString &, const QString &) {
            beforeKey = full;
        });
        view->setOnAfterEditNode([&](TBaseDbTreeView *, QTreeWidgetItem *, const QString &key, const QString &) {
            afterKey = key;
        });
        // Set up after setCurrentItem, so the signal of that selection is not counted and what it
        // records comes from the rename.
        QSignalSpy selected(view.get(), &TBaseDbTreeView::nodeSelected);

        QVERIFY(view->EditSelNode());
        QCOMPARE(title, QStringLiteral("正在修改结点"));
        QCOMPARE(beforeKey, QStringLiteral("R|"));
        QCOMPARE(afterKey, QStringLiteral("R|B"));
        QCOMPARE(a->text(0), QStringLiteral("B"));

        // The database: whole path elements only, the module follows, the icon stays.
        QCOMPARE(m_db.treeKey(1001), QStringLiteral("R|B"));
        QCOMPARE(m_db.treeKey(1002), QStringLiteral("R|B|C"));
        // Just the element that belongs to the renamed node changes. The last A is another node's
        // own name and stays.
        QCOMPARE(m_db.treeKey(1003), QStringLiteral("R|B|C|A"));
        QCOMPARE(m_db.treeKey(1004), QStringLiteral("R|B|C|AA"));
        QCOMPARE(m_db.treeKey(1005), QStringLiteral("R|AB"));
        QCOMPARE(m_db.scalar(QStringLiteral("select FULLTEXTSEARCH from MODULE where MAINID = 2001")).toString(),
                 QStringLiteral("R|B|C"));
        QCOMPARE(m_db.scalar(QStringLiteral("select ICONFILE from UNITTREE where MAINID = 1001")).toString(),
                 QStringLiteral("a.ico"));

        // The same in memory, without a new fill.
        auto key = [](QTreeWidgetItem *i) { return TBaseDbTreeView::nodeData(i)->NodeDataInfo.Fulltextsearch; };
        QTreeWidgetItem *c = child(a, QStringLiteral("C"));
        QCOMPARE(key(a), QStringLiteral("R|B"));
        QCOMPARE(key(c), QStringLiteral("R|B|C"));
        QCOMPARE(key(child(c, QStringLiteral("A"))), QStringLiteral("R|B|C|A"));
        QCOMPARE(key(child(c, QStringLiteral("AA"))), QStringLiteral("R|B|C|AA"));
        QCOMPARE(key(child(view->topLevelItem(0), QStringLiteral("AB"))), QStringLiteral("R|AB"));
        QCOMPARE(TBaseDbTreeView::nodeData(a)->NodeDataInfo.Iconfile, QStringLiteral("a.ico"));
        QVERIFY(!a->icon(0).isNull());
        // The module list hears the node's new key.
        QVERIFY(!selected.isEmpty());
        QCOMPARE(selected.last().at(1).toString(), QStringLiteral("R|B"));
    }

    // A subtree under R: old > C > old > D, with a module under each of old, C and D, and beside
    // it a node whose name only begins with old. Renamed, the database and the tree in memory
    // (also filled anew) agree, and the renamed node's key still finds its subtree's modules.
    void renameTable_data()
    {
        QTest::addColumn<QString>("oldName");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("accepted");
        QTest::addRow("plain") << "A" << "B" << true;
        // After one replacement the new key R|AA still contains the old text R|A, so replacing
        // repeatedly, or by text alone, would give wrong keys.
        QTest::addRow("new name holds the old") << "A" << "AA" << true;
        // Gives R|C|C|A|D for the deepest node: the same name occurs twice in a row and both
        // elements must stay.
        QTest::addRow("name of a descendant") << "A" << "C" << true;
        // Gives R|R|C|A|D, where category and node look alike within the key.
        QTest::addRow("name of the category") << "A" << "R" << true;
        QTest::addRow("unchanged") << "A" << "A" << true;
        QTest::addRow("chinese") << "A" << "阀门组" << true;
        // The stored key R|A|B reads like two nodes but is one name holding a bar. The rename has
        // to replace this whole prefix and cannot rely on splitting the key at bars: R|A|B|C
        // becomes R|E|C.
        QTest::addRow("old name with a bar, from before") << "A|B" << "E" << true;
        QTest::addRow("old name with a bar, to its first part") << "A|B" << "A" << true;
        // The bar separates the elements of a key, so a new name must not hold one, although a
        // node that already has such a name can still be renamed.
        QTest::addRow("new name with a bar") << "A" << "X|Y" << false;
        QTest::addRow("only a bar") << "A" << "|" << false;
        QTest::addRow("bar, old one too") << "A|B" << "A|B|C" << false;
    }
    void renameTable()
    {
        QFETCH(QString, oldName);
        QFETCH(QString, newName);
        QFETCH(bool, accepted);
        // The key of the node to be renamed. With the name A the rows below get R|A, R|A|C,
        // R|A|C|A and R|A|C|A|D, and the neighbour gets R|AX.
        const QString old = QStringLiteral("R|") + oldName;
        QVERIFY(m_db.addNode(1001, oldName, QStringLiteral("R"), 0, old));
        QVERIFY(m_db.addNode(1002, QStringLiteral("C"), QStringLiteral("R"), 1001, old + QStringLiteral("|C")));
        QVERIFY(m_db.addNode(1003, oldName, QStringLiteral("R"), 1002, old + QStringLiteral("|C|") + oldName));
        QVERIFY(m_db.addNode(1004, QStringLiteral("D"), QStringLiteral("R"), 1003,
                             old + QStringLiteral("|C|") + oldName + QStringLiteral("|D")));
        // Begins with the old key without lying below it, so both its key and its module's key
        // have to stay in every row of the table.
        QVERIFY(m_db.addNode(1005, oldName + QStringLiteral("X"), QStringLiteral("R"), 0, old + QStringLiteral("X")));
        QVERIFY(m_db.addModule(2001, 1001, old));
        QVERIFY(m_db.addModule(2002, 1002, old + QStringLiteral("|C")));
        QVERIFY(m_db.addModule(2004, 1004, old + QStringLiteral("|C|") + oldName + QStringLiteral("|D")));
        QVERIFY(m_db.addModule(2005, 1005, old + QStringLiteral("X")));
        auto view = filledView({QStringLiteral("R")});
        QTreeWidgetItem *node = child(view->topLevelItem(0), oldName);
        QVERIFY(node);
        view->setCurrentItem(node);
        view->setDialogRunner(nodeDialogAnswer(newName));

        QCOMPARE(view->EditSelNode(), accepted);
        // A refused name leaves the old key in place, so one expected map serves both outcomes.
        // For A renamed to B, node 1004 is expected at R|B|C|A|D, while 1005 stays at R|AX.
        const QString top = QStringLiteral("R|") + (accepted ? newName : oldName);
        const QMap<int, QString> expected{
            {1001, top},
            {1002, top + QStringLiteral("|C")},
            {1003, top + QStringLiteral("|C|") + oldName},
            {1004, top + QStringLiteral("|C|") + oldName + QStringLiteral("|D")},
            {1005, old + QStringLiteral("X")},
        };
        // One text for a refusal, although the runner would give the same name again: the edit
        // ends there. AppendRootList behaves differently and asks again.
        QCOMPARE(m_prompter.texts(),
                 accepted ? QStringList() : QStringList{getmsgstr(QStringLiteral("msg_nodenamehasbar"))});
        auto memoryKeys = [](QTreeWidgetItem *root) {
            QMap<int, QString> keys;
            // A std::function, because the lambda calls itself, which it could not do through a
            // variable declared with auto.
            std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *i) {
                // Leaves out the category, whose identifier is 0, so that the map holds the same
                // identifiers as the one read from the database.
                if (const TTreeNodeDataClass *d = TBaseDbTreeView::nodeData(i); d && d->NodeDataInfo.MainID > 0)
                    keys[d->NodeDataInfo.MainID] = d->NodeDataInfo.Fulltextsearch;
                for (int c = 0; c < i->childCount(); ++c)
                    walk(i->child(c));
            };
            walk(root);
            return keys;
        };
        QMap<int, QString> inDb;
        for (int id : expected.keys())
            inDb[id] = m_db.treeKey(id);
        QCOMPARE(inDb, expected);
        QCOMPARE(memoryKeys(view->topLevelItem(0)), expected);
        // Fills a second view from the database. The temporary view lives until the end of this
        // statement, and memoryKeys returns copies, so nothing refers to its items afterwards.
        QCOMPARE(memoryKeys(filledView({QStringLiteral("R")})->topLevelItem(0)), expected);
        QCOMPARE(node->text(0), accepted ? newName : oldName);
        // Each module has its node's key, and the renamed node's key finds the subtree's modules.
        const QMap<int, int> moduleNode{{2001, 1001}, {2002, 1002}, {2004, 1004}, {2005, 1005}};
        for (auto it = moduleNode.cbegin(); it != moduleNode.cend(); ++it)
            QCOMPARE(m_db.scalar(QStringLiteral("select FULLTEXTSEARCH from MODULE where MAINID = ?"), {it.key()})
                         .toString(),
                     expected[it.value()]);
        QSqlQuery q(m_db.db());
        // Looks for modules by a piece of their key, with the renamed node's key between two
        // percent signs.
        QVERIFY(q.prepare(QStringLiteral("select MAINID from MODULE where FULLTEXTSEARCH like ? order by MAINID")));
        q.addBindValue(QString(QLatin1Char('%') + top + QLatin1Char('%')));
        QVERIFY(q.exec());
        QList<int> found;
        while (q.next())
            found << q.value(0).toInt();
        // Asks for the subtree's modules without forbidding others, since the pattern matches text
        // and not elements. When the name stays A, %R|A% also matches R|AX, the key of module
        // 2005.
        QVERIFY(found.contains(2001) && found.contains(2002) && found.contains(2004));
    }

    void editCancelledLeavesNode()
    {
        QVERIFY(m_db.addNode(1001, QStringLiteral("A"), QStringLiteral("R"), 0, QStringLiteral("R|A")));
        auto view = filledView({QStringLiteral("R")});
        QTreeWidgetItem *a = child(view->topLevelItem(0), QStringLiteral("A"));
        view->setCurrentItem(a);
        // A null name makes the runner cancel the dialog.
        view->setDialogRunner(nodeDialogAnswer(QString()));
        QVERIFY(!view->EditSelNode());
        QCOMPARE(TBaseDbTreeView::nodeData(a)->NodeDataInfo.Fulltextsearch, QStringLiteral("R|A"));
        QCOMPARE(m_db.treeKey(1001), QStringLiteral("R|A"));
        // A root category is not edited here.
        int shown = 0;
        // Would accept if it were called. The count of 0 below shows that editing a category stops
        // before the dialog is opened.
        view->setDialogRunner([&](QDialog &) { ++shown; return int(QDialog::Accepted); });
        view->setCurrentItem(view->topLevelItem(0));
        QVERIFY(!view->EditSelNode());
        QCOMPARE(shown, 0);
    }

    void deleteLeafThroughDialog()
    {
        // The two level codes differ, so the joined value 0102 in the events shows that the codes
        // run from the top node down to the deleted one.
        QVERIFY(m_db.addNode(1001, QStringLiteral("A"), QStringLiteral("R"), 0, QStringLiteral("R|A"), QStringLiteral("01")));
        QVERIFY(m_db.addNode(1002, QStringLiteral("C"), QStringLiteral("R"), 1001, QStringLiteral("R|A|C"), QStringLiteral("02")));
        auto view = filledView({QStringLiteral("R")});
        QAbstractItemModelTester tester(view->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTreeWidgetItem *a = child(view->topLevelItem(0), QStringLiteral("A"));
        QTreeWidgetItem *c = child(a, QStringLiteral("C"));
        QStringList events;
        // The tree code is the full key with a closing bar, and the second text joins the level
        // codes along the path, 01 and 02, into 0102.
        view->setOnBeforeDelNode([&](TBaseDbTreeView *, QTreeWidgetItem *, const QString &tree, const QString &leve) {
            events << QStringLiteral("before ") + tree + QLatin1Char(' ') + leve;
        });
        view->setOnAfterDelNode([&](TBaseDbTreeView *, QTreeWidgetItem *, const QString &tree, const QString &) {
            // Raised once the row is gone.
            events << QStringLiteral("after %1 %2").arg(tree).arg(m_db.count(QStringLiteral("select count(*) from UNITTREE where MAINID = 1002")));
        });

        // A node with children is refused with its text.
        view->setCurrentItem(a);
        int shown = 0;
        view->setDialogRunner([&](QDialog &) { ++shown; return int(QDialog::Accepted); });
        QVERIFY(!view->DelSelNode());
        QCOMPARE(shown, 0);
        // The refusal comes as a message before any dialog, which is why the runner above has not
        // been called.
        QCOMPARE(m_prompter.texts(), QStringList{QStringLiteral("结点: A 不为空")});
        QCOMPARE(m_db.count(QStringLiteral("select count(*) from UNITTREE")), 2);

        view->setCurrentItem(c);
        QString title;
        // Deleting shows the same form as appending and editing, with another caption. Accepting
        // it is the confirmation, and the typed text is the name the node already has.
        view->setDialogRunner(nodeDialogAnswer(QStringLiteral("C"), &title));
        QVERIFY(view->DelSelNode());
        QCOMPARE(title, QStringLiteral("确认删除此结点吗？"));
        // The 0 at the end of the second event is the row count taken inside the hook: a listener
        // that queries the database there no longer finds the node.
        QCOMPARE(events, (QStringList{QStringLiteral("before R|A|C| 0102"), QStringLiteral("after R|A|C| 0")}));
        QCOMPARE(a->childCount(), 0);
        QCOMPARE(m_db.count(QStringLiteral("select count(*) from UNITTREE where MAINID = 1002")), 0);
        QCOMPARE(m_db.count(QStringLiteral("select count(*) from UNITTREE where MAINID = 1001")), 1);
    }

    void failedWriteLeavesTreeAndTellsNoOne_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addRow("edit") << true;
        QTest::addRow("delete") << false;
    }
    void failedWriteLeavesTreeAndTellsNoOne()
    {
        QFETCH(bool, edit);
        QVERIFY(m_db.addNode(1001, QStringLiteral("A"), QStringLiteral("R"), 0, QStringLiteral("R|A")));
        QVERIFY(m_db.exec(QStringLiteral("create exception E_TREE_KEEP 'kept'")));
        // Makes the database itself refuse the write to node 1001, for update and delete alike, so
        // both data rows run into the same failure after their dialog has been accepted.
        QVERIFY(m_db.exec(QStringLiteral("create trigger BUD_TREE_KEEP for UNITTREE active before update or delete "
                                         "position 0 as begin if (OLD.MAINID = 1001) then exception E_TREE_KEEP; end")));
        auto view = filledView({QStringLiteral("R")});
        QTreeWidgetItem *a = child(view->topLevelItem(0), QStringLiteral("A"));
        view->setCurrentItem(a);
        view->setDialogRunner(nodeDialogAnswer(QStringLiteral("B")));
        bool after = false;
        // One function serves both hooks, which take the same arguments. The hooks report a
        // finished change, so a failed write must not set the flag.
        auto told = [&](TBaseDbTreeView *, QTreeWidgetItem *, const QString &, const QString &) { after = true; };
        view->setOnAfterDelNode(told);
        view->setOnAfterEditNode(told);
        bool threw = false;
        // EditSelNode and DelSelNode pass the database error on to the caller. It is caught here
        // because an exception must not leave a test function, and so that the trigger is removed
        // in any case.
        try {
            if (edit)
                view->EditSelNode();
            else
                view->DelSelNode();
        } catch (const DbError &) {
            threw = true;
        }
        // Trigger and exception are dropped before the outcome is checked. A failed QVERIFY
        // returns at once and would otherwise leave them behind for the tests that follow.
        QVERIFY(m_db.exec(QStringLiteral("drop trigger BUD_TREE_KEEP")));
        QVERIFY(m_db.exec(QStringLiteral("drop exception E_TREE_KEEP")));
        QVERIFY(threw);
        QVERIFY(!after);
        // The items and their data must match what is still stored, which means the view may
        // change them only after the write has succeeded.
        QCOMPARE(view->topLevelItem(0)->childCount(), 1);
        QCOMPARE(a->text(0), QStringLiteral("A"));
        QCOMPARE(TBaseDbTreeView::nodeData(a)->NodeDataInfo.Fulltextsearch, QStringLiteral("R|A"));
        QCOMPARE(m_db.treeKey(1001), QStringLiteral("R|A"));
    }

    // The context menu: a new category refills the tree from ROOTLIST; a write the database
    // refuses is told through the prompter and never leaves the action.
    void contextActions()
    {
        QVERIFY(m_db.addNode(1001, QStringLiteral("A"), QStringLiteral("R"), 0, QStringLiteral("R|A")));
        TCashDbTreeView view(m_svc.get());
        view.installContextActions();
        // Unlike filledView, this takes the categories from ROOTLIST, which holds just R after
        // init.
        view.ReloadTree();
        QCOMPARE(view.topLevelItemCount(), 1);
        // Finds an action by its caption, as a user would. It returns false for an unknown
        // caption, so a changed text fails the test instead of skipping the step.
        auto trigger = [&view](const QString &text) {
            for (QAction *a : view.actions()) {
                if (a->text() == text) {
                    a->trigger();
                    return true;
                }
            }
            return false;
        };
        view.setDialogRunner([](QDialog &d) {
            auto *input = qobject_cast<Tinputstrw *>(&d);
            if (!input)
                return int(QDialog::Rejected);
            input->lbledt1->setText(QStringLiteral("New"));
            return int(QDialog::Accepted);
        });
        QVERIFY(trigger(QStringLiteral("添加分类")));
        QCOMPARE(view.topLevelItemCount(), 2);

        // Moves the selection to the new category first, so that finding A selected afterwards
        // must be the work of the search.
        view.setCurrentItem(view.topLevelItem(1));
        view.setDialogRunner([](QDialog &d) {
            auto *dlg = qobject_cast<Tqueryuntitreew *>(&d);
            if (!dlg)
                return int(QDialog::Rejected);
            dlg->lbledtUnittree->setText(QStringLiteral("A"));
            dlg->act_startquery->trigger();
            // Triggered after the search has run, so there is a found node to go to. The dialog's
            // own result is passed on, as that is how the view learns the user's choice.
            dlg->act_gotogui->trigger();
            return dlg->result();
        });
        QVERIFY(trigger(QStringLiteral("查询结点")));
        QCOMPARE(view.currentItem()->text(0), QStringLiteral("A"));

        QVERIFY(m_db.exec(QStringLiteral("create exception E_TREE_KEEP 'kept'")));
        QVERIFY(m_db.exec(QStringLiteral("create trigger BD_TREE_KEEP for UNITTREE active before delete "
                                         "position 0 as begin exception E_TREE_KEEP; end")));
        // A has neither children nor modules, so the refusals made before the dialog do not apply
        // and the delete gets as far as the trigger.
        view.setCurrentItem(child(view.topLevelItem(0), QStringLiteral("A")));
        view.setDialogRunner([](QDialog &) { return int(QDialog::Accepted); });
        // Drops earlier texts, so the single message expected below is the one for the failed
        // delete.
        m_prompter.clear();
        QVERIFY(trigger(QStringLiteral("删除结点")));
        QVERIFY(m_db.exec(QStringLiteral("drop trigger BD_TREE_KEEP")));
        QVERIFY(m_db.exec(QStringLiteral("drop exception E_TREE_KEEP")));
        // The cast gives both sides the same type, which QCOMPARE requires.
        QCOMPARE(m_prompter.shown().size(), size_t(1));
        // The text of the database's exception has to reach the user within the message.
        QVERIFY(m_prompter.texts().constFirst().contains(QStringLiteral("kept")));
        QCOMPARE(m_db.treeKey(1001), QStringLiteral("R|A"));
    }

    // A node that still holds modules is kept, with its modules: they would point at no node.
    void deleteNodeWithModulesIsRefused()
    {
        QVERIFY(m_db.addNode(1001, QStringLiteral("A"), QStringLiteral("R"), 0, QStringLiteral("R|A")));
        QVERIFY(m_db.addModule(2001, 1001, QStringLiteral("R|A")));
        QVERIFY(m_db.addModule(2002, 1001, QStringLiteral("R|A")));
        auto view = filledView({QStringLiteral("R")});
        view->setCurrentItem(child(view->topLevelItem(0), QStringLiteral("A")));
        int shown = 0;
        view->setDialogRunner([&](QDialog &) { ++shown; return int(QDialog::Accepted); });
        QVERIFY(!view->DelSelNode());
        QCOMPARE(shown, 0);
        // The message names the node and the number of its modules, here 2. The refusal comes
        // before the dialog, as the count of 0 above shows.
        QCOMPARE(m_prompter.texts(),
                 QStringList{getmsgstr(QStringLiteral("msg_nodehasmodules"), {QStringLiteral("A"), QStringLiteral("2")})});
        QCOMPARE(m_db.count(QStringLiteral("select count(*) from UNITTREE where MAINID = 1001")), 1);
        QCOMPARE(m_db.count(QStringLiteral("select count(*) from MODULE where PARENTID = 1001")), 2);
        QVERIFY(child(view->topLevelItem(0), QStringLiteral("A")));
    }

    // A rename whose keys below would outgrow their column is refused before anything is written.
    void renameThatOverflowsAKeyBelowIsRefused()
    {
        QVERIFY(m_db.addNode(1001, QStringLiteral("A"), QStringLiteral("R"), 0, QStringLiteral("R|A")));
        QString key = QStringLiteral("R|A");
        // Builds a chain of four nodes, 1002 to 1005, each below the previous one. With a bar and
        // 250 letters per step the deepest key has 3 + 4 * 251 = 1007 characters.
        for (int i = 0; i < 4; ++i) {
            const QString name = QString(250, QChar(u'a' + i));
            key += u'|' + name;
            QVERIFY(m_db.addNode(1002 + i, name, QStringLiteral("R"), 1001 + i, key));
        }
        QVERIFY(m_db.addModule(2001, 1005, key));
        auto view = filledView({QStringLiteral("R")});
        view->setCurrentItem(child(view->topLevelItem(0), QStringLiteral("A")));
        // The renamed node's own key would be just 22 characters long. The deepest key would grow
        // to 1007 - 1 + 20 = 1026, past the limit of 1024, so the check has to look at the whole
        // subtree.
        const QString longer(20, u'n');
        view->setDialogRunner(nodeDialogAnswer(longer));
        QVERIFY(!view->EditSelNode());
        QCOMPARE(m_prompter.texts(),
                 QStringList{getmsgstr(QStringLiteral("msg_nodekeytoolong"),
                                       {QStringLiteral("1024"), QString::number(key.size() - 1 + longer.size())})});
        // Both ends of the chain are compared, since a rename that stopped halfway could have
        // changed one of them.
        QCOMPARE(m_db.treeKey(1005), key);
        QCOMPARE(m_db.treeKey(1001), QStringLiteral("R|A"));
        // A name that leaves room for them is taken.
        m_prompter.clear();
        view->setDialogRunner(nodeDialogAnswer(QStringLiteral("AB")));
        QVERIFY(view->EditSelNode());
        QVERIFY(m_prompter.texts().isEmpty());
        // mid(3) cuts off R|A and keeps the rest from its bar on. The new key has 1008 characters
        // and fits.
        QCOMPARE(m_db.treeKey(1005), QStringLiteral("R|AB") + key.mid(3));
    }

    // A root category's name follows the node names' rules; a refused one is asked for again
    // with the typed text kept, and nothing is written.
    void rootNameRules_data()
    {
        QTest::addColumn<QString>("name");
        // An empty refusal means that the name is accepted.
        QTest::addColumn<QString>("refusal");
        QTest::addRow("bar") << QStringLiteral("Cat|X") << getmsgstr(QStringLiteral("msg_nodenamehasbar"));
        QTest::addRow("blank") << QStringLiteral(" ") << getmsgstr(QStringLiteral("msg_inputrootlistisnull"));
        // One character more than the 100 allowed. The sign takes three bytes in UTF-8, so
        // together with the next row this shows that the limit counts characters and not bytes.
        QTest::addRow("past its column") << QString(101, u'类')
                                         << getmsgstr(QStringLiteral("msg_nametoolong"), {"100", "101"});
        QTest::addRow("as long as its column") << QString(100, u'类') << QString();
    }
    void rootNameRules()
    {
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        auto view = filledView({QStringLiteral("R")});
        // Holds a single answer. When a refused name is asked for again the list is empty and the
        // runner cancels, which ends the asking.
        QStringList answers{name};
        QStringList asked;
        view->setDialogRunner([&](QDialog &d) {
            auto *input = qobject_cast<Tinputstrw *>(&d);
            if (!input)
                return int(QDialog::Rejected);
            // Records what the input field holds when the dialog opens: empty the first time, the
            // refused name the second time.
            asked << input->lbledt1->text();
            if (answers.isEmpty())
                return int(QDialog::Rejected);
            input->lbledt1->setText(answers.takeFirst());
            return int(QDialog::Accepted);
        });
        QCOMPARE(view->AppendRootList(), refusal.isEmpty());
        QCOMPARE(m_prompter.texts(), refusal.isEmpty() ? QStringList() : QStringList{refusal});
        // ROOTLIST starts with the one entry R, so 2 means that the name was added and 1 that
        // nothing was written.
        QCOMPARE(m_db.count(QStringLiteral("select count(*) from DEFVALUE where DEFNAME = 'ROOTLIST'")),
                 refusal.isEmpty() ? 2 : 1);
        if (!refusal.isEmpty())
            QCOMPARE(asked, (QStringList{QString(), name}));
    }

    void appendRootList()
    {
        auto view = filledView({QStringLiteral("R")});
        // First an empty (then a blank) name, asked again each time; then a new name.
        QStringList answers{QString(), QStringLiteral("  "), QStringLiteral("New")};
        QString label;
        view->setDialogRunner([&](QDialog &d) {
            auto *input = qobject_cast<Tinputstrw *>(&d);
            // Rejects once the answers are used up, so an endless series of questions would end in
            // a failed check and not in a hanging test.
            if (!input || answers.isEmpty())
                return int(QDialog::Rejected);
            label = input->label->text();
            input->lbledt1->setText(answers.takeFirst());
            return int(QDialog::Accepted);
        });
        QVERIFY(view->AppendRootList());
        QCOMPARE(label, getmsgstr(QStringLiteral("msg_appendrootlist")));
        const QString empty = getmsgstr(QStringLiteral("msg_inputrootlistisnull"));
        // Two messages for three answers: the empty and the blank name are both refused with the
        // same text, and the third name goes through.
        QCOMPARE(m_prompter.texts(), (QStringList{empty, empty}));
        QCOMPARE(m_db.count(QStringLiteral("select count(*) from DEFVALUE where DEFNAME = 'ROOTLIST' and DEFVALUE = 'New'")), 1);

        // A name already there is refused with its text.
        m_prompter.clear();
        // The runner refers to this list, so refilling it is enough to answer the next dialog.
        answers = QStringList{QStringLiteral("R")};
        QVERIFY(!view->AppendRootList());
        QCOMPARE(m_prompter.texts(), QStringList{getmsgstr(QStringLiteral("msg_rootisused"))});
        QCOMPARE(m_db.count(QStringLiteral("select count(*) from DEFVALUE where DEFNAME = 'ROOTLIST' and DEFVALUE = 'R'")), 1);

        // Cancelled.
        answers.clear();
        // The list is empty now, so the runner cancels at once.
        QVERIFY(!view->AppendRootList());
    }

    void deleteRootList()
    {
        QVERIFY(m_db.reset({QStringLiteral("R"), QStringLiteral("Empty")}));
        QVERIFY(m_db.addNode(1001, QStringLiteral("A"), QStringLiteral("R"), 0, QStringLiteral("R|A")));
        auto view = filledView({QStringLiteral("R"), QStringLiteral("Empty")});
        view->setCurrentItem(view->topLevelItem(0));
        // R still has node A. Removing the category would leave A in the table with no category to
        // show it under.
        QVERIFY(!view->DeleteRootList());
        QCOMPARE(m_prompter.texts(), QStringList{getmsgstr(QStringLiteral("msg_rootnotisnull"))});
        QCOMPARE(m_db.count(QStringLiteral("select count(*) from DEFVALUE where DEFNAME = 'ROOTLIST' and DEFVALUE = 'R'")), 1);

        // A stored node is no root category.
        m_prompter.clear();
        view->setCurrentItem(view->topLevelItem(0)->child(0));
        QVERIFY(!view->DeleteRootList());
        QCOMPARE(m_db.count(QStringLiteral("select count(*) from UNITTREE")), 1);

        view->setCurrentItem(view->topLevelItem(1));
        // The second category has no nodes, so its ROOTLIST entry can go.
        QVERIFY(view->DeleteRootList());
        QCOMPARE(m_db.count(QStringLiteral("select count(*) from DEFVALUE where DEFNAME = 'ROOTLIST' and DEFVALUE = 'Empty'")), 0);
        // The messages were cleared after the first refusal, so neither the refused stored node
        // nor the successful removal has shown a text.
        QVERIFY(m_prompter.texts().isEmpty());
    }

    void codesOfNodes()
    {
        QVERIFY(m_db.addNode(1001, QStringLiteral("A"), QStringLiteral("R"), 0, QStringLiteral("R|A"), QStringLiteral("01")));
        QVERIFY(m_db.addNode(1002, QStringLiteral("C"), QStringLiteral("R"), 1001, QStringLiteral("R|A|C"), QStringLiteral("02")));
        auto view = filledView({QStringLiteral("R")});
        QString codes = QStringLiteral("unchanged");
        // Without a selection the call returns false and leaves the passed string alone, so a
        // caller has to look at the result before using it.
        QVERIFY(!view->GetFullLeveCodes(codes));
        QCOMPARE(codes, QStringLiteral("unchanged"));
        QCOMPARE(view->GetShortTreeCode(), QString());
        // Two equal texts, one from each of the two calls. GetShortTreeCode reports the missing
        // selection this way and returns an empty string.
        QCOMPARE(m_prompter.texts(), (QStringList{QStringLiteral("没有选择的结点"), QStringLiteral("没有选择的结点")}));

        QTreeWidgetItem *c = child(child(view->topLevelItem(0), QStringLiteral("A")), QStringLiteral("C"));
        // Works on the item passed in and needs no selection. The closing bar is there for a
        // category as well, as the next line shows.
        QCOMPARE(view->GetFullTreeCodes(c), QStringLiteral("R|A|C|"));
        QCOMPARE(view->GetFullTreeCodes(view->topLevelItem(0)), QStringLiteral("R|"));
        view->setCurrentItem(c);
        QVERIFY(view->GetFullLeveCodes(codes));
        // The codes from the top node down to the selected one, 01 and 02, joined without a
        // separator.
        QCOMPARE(codes, QStringLiteral("0102"));
        QCOMPARE(view->GetShortTreeCode(), QStringLiteral("C"));
    }

    void expandAndSelectById()
    {
        QVERIFY(m_db.addNode(1001, QStringLiteral("A"), QStringLiteral("R"), 0, QStringLiteral("R|A")));
        QVERIFY(m_db.addNode(1002, QStringLiteral("C"), QStringLiteral("R"), 1001, QStringLiteral("R|A|C")));
        QVERIFY(m_db.addNode(1003, QStringLiteral("D"), QStringLiteral("R"), 1001, QStringLiteral("R|A|D")));
        auto view = filledView({QStringLiteral("R")});
        QSignalSpy selected(view.get(), &TBaseDbTreeView::nodeSelected);
        // The mode decides which argument counts: with tenit_MainID the identifier is used and the
        // name plays no part.
        QVERIFY(view->ExpandNodeByNameAndId(tenit_MainID, QStringLiteral("ignored"), 1002));
        QCOMPARE(view->currentItem()->text(0), QStringLiteral("C"));
        QVERIFY(view->currentItem()->isExpanded());
        QVERIFY(view->currentItem()->parent()->isExpanded());
        // One jump raises the signal once, with the identifier first and the key second. Expanding
        // the parents does not add further signals.
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toInt(), 1002);
        QCOMPARE(selected.at(0).at(1).toString(), QStringLiteral("R|A|C"));

        // C and D both have PARENTID 1001. The walk does not stop at the first match but selects
        // each in turn, so the selection ends on D.
        QVERIFY(view->ExpandNodeByNameAndId(tenit_ParentID, QString(), 1001));
        QCOMPARE(view->currentItem()->text(0), QStringLiteral("D")); // the last one visited

        view->setCurrentItem(view->topLevelItem(0));
        // For a category the signal carries identifier 0 and the bare category name as key.
        QCOMPARE(selected.last().at(0).toInt(), 0);
        QCOMPARE(selected.last().at(1).toString(), QStringLiteral("R"));
    }

    void clickRaisesLevelCodes()
    {
        QVERIFY(m_db.addNode(1001, QStringLiteral("A"), QStringLiteral("R"), 0, QStringLiteral("R|A"), QStringLiteral("07")));
        auto view = filledView({QStringLiteral("R")});
        // The view needs a size and must be on screen, because the click below is aimed at
        // coordinates of a visible item.
        view->resize(300, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // A child of a collapsed node has no visible rectangle to click on.
        view->expandAll();
        QTreeWidgetItem *a = view->topLevelItem(0)->child(0);
        QString tree, leve;
        view->setOnClickWithData([&](TBaseDbTreeView *, QTreeWidgetItem *, const QString &t, const QString &l) {
            tree = t;
            leve = l;
        });
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(a).center());
        QCOMPARE(view->currentItem(), a);
        // On a click both texts hold the level code, whereas the delete hooks get the key of names
        // as the first one.
        QCOMPARE(tree, QStringLiteral("07"));
        QCOMPARE(leve, QStringLiteral("07"));
    }

    void dragRulesAndExchange()
    {
        QVERIFY(m_db.reset({QStringLiteral("R"), QStringLiteral("S")}));
        QVERIFY(m_db.addNode(1001, QStringLiteral("A"), QStringLiteral("R"), 0, QStringLiteral("R|A")));
        QVERIFY(m_db.addNode(1002, QStringLiteral("B"), QStringLiteral("R"), 0, QStringLiteral("R|B")));
        QVERIFY(m_db.addNode(1003, QStringLiteral("C"), QStringLiteral("R"), 1001, QStringLiteral("R|A|C")));
        QVERIFY(m_db.addNode(1004, QStringLiteral("D"), QStringLiteral("R"), 1002, QStringLiteral("R|B|D")));
        auto view = filledView({QStringLiteral("R"), QStringLiteral("S")});
        QAbstractItemModelTester tester(view->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTreeWidgetItem *r = view->topLevelItem(0);
        QTreeWidgetItem *a = child(r, QStringLiteral("A"));
        QTreeWidgetItem *b = child(r, QStringLiteral("B"));
        QTreeWidgetItem *c = child(a, QStringLiteral("C"));
        QTreeWidgetItem *d = child(b, QStringLiteral("D"));
        // Nodes may be exchanged when they are siblings; the cases below break this in turn with
        // another parent, a node's own child and the node itself.
        QVERIFY(view->canDropOn(a, b));
        QVERIFY(!view->canDropOn(c, d)); // another parent
        QVERIFY(!view->canDropOn(a, c));
        QVERIFY(!view->canDropOn(a, a));
        QVERIFY(!view->canDropOn(a, view->topLevelItem(1))); // a category, though its ParentID is 0 too
        // Categories can trade places with each other but not with stored nodes.
        QVERIFY(view->canDropOn(r, view->topLevelItem(1)));
        view->exchangeNodes(view->topLevelItem(1), r);
        QCOMPARE(view->topLevelItem(1), r);
        // The category S stands at index 0 after the first exchange, so this puts R back in front
        // and also shows that the order of the arguments does not matter.
        view->exchangeNodes(r, view->topLevelItem(0));
        QCOMPARE(view->topLevelItem(0), r);

        // Selected beforehand, because moving items in a tree widget can change the current item;
        // the exchange has to keep it.
        view->setCurrentItem(a);
        view->exchangeNodes(a, b);
        QCOMPARE(childTexts(r), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
        // Each keeps its own children and data.
        QCOMPARE(childTexts(a), QStringList{QStringLiteral("C")});
        QCOMPARE(childTexts(b), QStringList{QStringLiteral("D")});
        // Position 1 now holds A with its identifier 1001: the items themselves moved, not just
        // their texts.
        QCOMPARE(TBaseDbTreeView::nodeData(r->child(1))->NodeDataInfo.MainID, 1001);
        QCOMPARE(view->currentItem(), a);
        // Nothing is written.
        QCOMPARE(m_db.treeKey(1001), QStringLiteral("R|A"));
    }

    void searchAndGoTo()
    {
        QVERIFY(m_db.addNode(1001, QStringLiteral("pump"), QStringLiteral("R"), 0, QStringLiteral("R|pump")));
        QVERIFY(m_db.addNode(1002, QStringLiteral("valve"), QStringLiteral("R"), 1001, QStringLiteral("R|pump|valve")));
        auto view = filledView({QStringLiteral("R")});
        QStringList keywords{QStringLiteral("valv"), QStringLiteral("x' or '1'='1")};
        // The runner refers to this flag, so clearing it later changes how the same runner ends
        // the second search.
        bool goTo = true;
        view->setDialogRunner([&](QDialog &d) {
            auto *dlg = qobject_cast<Tqueryuntitreew *>(&d);
            if (!dlg)
                return int(QDialog::Rejected);
            dlg->lbledtUnittree->setText(keywords.takeFirst());
            dlg->act_startquery->trigger();
            if (goTo) {
                dlg->act_gotogui->trigger();
                return dlg->result();
            }
            return int(QDialog::Rejected);
        });
        // Starts with a value neither search is expected to report, so a hook that was not called
        // would show up in the comparison.
        TQueryACTMode mode = qam_list;
        QStringList found;
        int size = 0;
        view->setOnAtfterQuery([&](TCashDbTreeView *, TQueryACTMode qam, QStringList *list, int datasize) {
            mode = qam;
            // Copies the list, so the result can still be read once the call that passed the
            // pointer has returned.
            found = *list;
            size = datasize;
        });
        QVERIFY(view->QueryUnitTree());
        QCOMPARE(mode, qam_goto);
        // The partial keyword valv finds valve. The hook gets the identifiers of the nodes found,
        // as text.
        QCOMPARE(found, QStringList{QStringLiteral("1002")});
        QCOMPARE(size, 8);
        // The test makes the jump itself, turning the reported text back into the identifier that
        // the lookup takes.
        QVERIFY(view->ExpandNodeByNameAndId(tenit_MainID, QString(), found.first().toInt()));
        QCOMPARE(view->currentItem()->text(0), QStringLiteral("valve"));

        // A keyword with quotes is only a pattern: it finds nothing, and closing the dialog
        // this time is no request to go anywhere.
        goTo = false;
        // The result is true even though the dialog was closed without a choice; the mode handed
        // to the hook tells the two cases apart.
        QVERIFY(view->QueryUnitTree());
        QCOMPARE(mode, qam_none);
        QVERIFY(found.isEmpty());
        QVERIFY(m_prompter.texts().isEmpty());
        QCOMPARE(m_db.count(QStringLiteral("select count(*) from UNITTREE")), 2);
    }
};

QTEST_MAIN(TestCashDbTreeView)
#include "tst_cashDbTreeView.moc"
