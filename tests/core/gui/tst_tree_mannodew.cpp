#include <QAbstractItemModelTester>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "core/gui/cashDbTreeView.h"
#include "core/gui/inputstrw.h"
#include "core/gui/queryuntitreew.h"
#include "core/gui/selmantreew.h"
#include "core/gui/tree_mannodew.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "treetestdb.h"

// The node dialog, the one-line input, the search dialog and the node picker.
class TestTreeDialogs : public QObject
{
    Q_OBJECT

private:
    TreeTestDb m_db;
    std::unique_ptr<TCashDbserivce> m_svc;
    ScriptedPrompter m_prompter;

private slots:
    void initTestCase()
    {
        QVERIFY(loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources")));
        m_db.open(QStringLiteral("tst_tree_mannodew"));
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
        QVERIFY(m_db.reset({QStringLiteral("R"), QStringLiteral("S")}));
        m_svc = std::make_unique<TCashDbserivce>();
        m_svc->setSqlConnection(m_db.db());
        m_prompter.clear();
    }

    void nodeDialogModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("readOnly");
        QTest::addRow("new") << int(mnm_new) << QStringLiteral("正在新建结点") << QString() << false;
        QTest::addRow("edit") << int(mnm_edit) << QStringLiteral("正在修改结点") << QStringLiteral("A") << false;
        QTest::addRow("delete") << int(mnm_delete) << QStringLiteral("确认删除此结点吗？") << QStringLiteral("A") << true;
    }
    void nodeDialogModes()
    {
        QFETCH(int, mode);
        QFETCH(QString, title);
        QFETCH(QString, name);
        QFETCH(bool, readOnly);
        Ttree_mannodew form;
        QCOMPARE(form.windowTitle(), QStringLiteral("管理结点"));
        TTreeNodeDataClass data;
        data.NodeDataInfo.NodeName = QStringLiteral("A");
        data.ParentNodeName = QStringLiteral("P");
        form.nodename->setText(QStringLiteral("left over"));
        form.Buildintf(&data, TManNodeMode(mode));
        QCOMPARE(form.ShowMnm->text(), title);
        QCOMPARE(form.nodename->text(), name);
        QCOMPARE(form.nodename->isReadOnly(), readOnly);
        QCOMPARE(form.parentname->text(), QStringLiteral("P"));
        QVERIFY(form.parentname->isReadOnly());
        QCOMPARE(form.GNewTreeNodeData, &data);

        // Only a new node takes the typed name into its data.
        form.nodename->setText(QStringLiteral("typed"));
        form.GetTreeNodeData(&data, TManNodeMode(mode));
        QCOMPARE(data.NodeDataInfo.NodeName, mode == mnm_new ? QStringLiteral("typed") : QStringLiteral("A"));
    }

    void nodeDialogButtons()
    {
        Ttree_mannodew form;
        form.okButton->click();
        QCOMPARE(form.result(), int(QDialog::Accepted));
        form.cancelButton->click();
        QCOMPARE(form.result(), int(QDialog::Rejected));
    }

    // A name is stored whole or refused in the dialog, which stays open with what was typed.
    void nodeNameRules_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("keyPrefix"); // the parent's key, which the name follows
        QTest::addColumn<int>("subtreeTail");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        const QString bar = getmsgstr(QStringLiteral("msg_nodenamehasbar"));
        const QString empty = getmsgstr(QStringLiteral("msg_nodenameisnull"));
        auto tooLong = [](int chars) {
            return getmsgstr(QStringLiteral("msg_nametoolong"), {QStringLiteral("255"), QString::number(chars)});
        };
        auto keyTooLong = [](int chars) {
            return getmsgstr(QStringLiteral("msg_nodekeytoolong"), {QStringLiteral("1024"), QString::number(chars)});
        };
        const QString r = QStringLiteral("R|");
        const QString deep = QStringLiteral("R|") + QString(1000, u'k') + u'|';
        QTest::addRow("new, plain") << int(mnm_new) << QStringLiteral("A B") << r << 0 << QString();
        QTest::addRow("new, bar") << int(mnm_new) << QStringLiteral("A|B") << r << 0 << bar;
        QTest::addRow("edit, bar at the end") << int(mnm_edit) << QStringLiteral("A|") << r << 0 << bar;
        QTest::addRow("edit, plain") << int(mnm_edit) << QStringLiteral("阀门") << r << 0 << QString();
        QTest::addRow("new, empty") << int(mnm_new) << QString() << r << 0 << empty;
        QTest::addRow("edit, blank") << int(mnm_edit) << QStringLiteral("   ") << r << 0 << empty;
        QTest::addRow("new, as long as its column") << int(mnm_new) << QString(255, u'名') << r << 0 << QString();
        QTest::addRow("new, one past its column") << int(mnm_new) << QString(256, u'名') << r << 0 << tooLong(256);
        QTest::addRow("new, 300 characters") << int(mnm_new) << QString(300, u'x') << r << 0 << tooLong(300);
        QTest::addRow("new, key past its column") << int(mnm_new) << QString(30, u'n') << deep << 0
                                                  << keyTooLong(1033);
        QTest::addRow("edit, a key below past its column") << int(mnm_edit) << QString(200, u'n') << r << 900
                                                           << keyTooLong(1102);
        QTest::addRow("edit, the keys below fit") << int(mnm_edit) << QString(100, u'n') << r << 900 << QString();
        // Deleting a node that has such a name from before is no naming.
        QTest::addRow("delete, bar") << int(mnm_delete) << QStringLiteral("A|B") << r << 0 << QString();
        QTest::addRow("delete, empty") << int(mnm_delete) << QString() << r << 0 << QString();
    }
    void nodeNameRules()
    {
        QFETCH(int, mode);
        QFETCH(QString, name);
        QFETCH(QString, keyPrefix);
        QFETCH(int, subtreeTail);
        QFETCH(QString, refusal);
        Ttree_mannodew form;
        TTreeNodeDataClass data;
        data.NodeDataInfo.NodeName = name;
        data.NodeDataInfo.Fulltextsearch = keyPrefix;
        form.Buildintf(&data, TManNodeMode(mode));
        form.setSubtreeTail(subtreeTail);
        form.nodename->setText(name);
        form.show();
        form.okButton->click();
        QCOMPARE(form.result(), refusal.isEmpty() ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(form.isVisible(), !refusal.isEmpty());
        QCOMPARE(form.nodename->text(), name);
        QCOMPARE(m_prompter.texts(), refusal.isEmpty() ? QStringList() : QStringList{refusal});
        QVERIFY(!refusal.startsWith(QLatin1Char('[')));
    }

    void inputTakesLanguageText()
    {
        Tinputstrw input;
        QCOMPARE(input.windowTitle(), QStringLiteral("输入一个字符串"));
        input.SetInputmsg(QStringLiteral("msg_appendrootlist"));
        QCOMPARE(input.label->text(), getmsgstr(QStringLiteral("msg_appendrootlist")));
        QVERIFY(!input.label->text().startsWith(QLatin1Char('[')));
        input.lbledt1->setText(QStringLiteral("x"));
        QCOMPARE(input.inputText(), QStringLiteral("x"));
    }

    void searchDialogGrid()
    {
        QVERIFY(m_db.addNode(1001, QStringLiteral("pump"), QStringLiteral("R"), 0, QStringLiteral("R|pump"), {}, {}, 3));
        QVERIFY(m_db.addNode(1002, QStringLiteral("pump2"), QStringLiteral("R"), 1001, QStringLiteral("R|pump|pump2")));
        QVERIFY(m_db.addNode(1003, QStringLiteral("fan"), QStringLiteral("S"), 0, QStringLiteral("S|fan")));
        Tqueryuntitreew dlg(m_svc.get());
        dlg.intself();
        QCOMPARE(dlg.GQueryUnitSql, QStringLiteral("select * from unittree where %s like %s order by %s"));
        QCOMPARE(dlg.GQueryACTMode, qam_none);
        QAbstractItemModelTester tester(dlg.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList res;
        QVERIFY(!dlg.GetResList(res)); // no search yet
        QVERIFY(res.isEmpty());

        dlg.lbledtUnittree->setText(QStringLiteral("pump"));
        dlg.act_startquery->trigger();
        QCOMPARE(dlg.model()->rowCount(), 2);
        QCOMPARE(dlg.model()->headerData(TUnitTreeQueryModel::ColKey, Qt::Horizontal).toString(), QStringLiteral("隶属于"));
        QCOMPARE(dlg.model()->index(0, TUnitTreeQueryModel::ColMainId).data().toInt(), 1001);
        QCOMPARE(dlg.model()->index(0, TUnitTreeQueryModel::ColBigCat).data().toString(), QStringLiteral("R"));
        QCOMPARE(dlg.model()->index(0, TUnitTreeQueryModel::ColSortId).data().toInt(), 3);
        QVERIFY(dlg.GetResList(res));
        QCOMPARE(res, QStringList{QStringLiteral("1001")});
        dlg.grid->setCurrentIndex(dlg.model()->index(1, 0));
        res.clear();
        QVERIFY(dlg.GetResList(res));
        QCOMPARE(res, QStringList{QStringLiteral("1002")});

        // "全部显示" changes nothing.
        dlg.act_showall->trigger();
        QCOMPARE(dlg.model()->rowCount(), 2);

        // Nothing found: no identifier.
        dlg.lbledtUnittree->setText(QStringLiteral("nothing"));
        dlg.act_startquery->trigger();
        QCOMPARE(dlg.model()->rowCount(), 0);
        res.clear();
        QVERIFY(!dlg.GetResList(res));

        dlg.act_gotogui->trigger();
        QCOMPARE(dlg.GQueryACTMode, qam_goto);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }

    void startupPickerIsFilled()
    {
        QVERIFY(m_db.addNode(1001, QStringLiteral("A"), QStringLiteral("R"), 0, QStringLiteral("R|A")));
        std::unique_ptr<Tselmantreew> picker = newTreeNodeSelector(m_svc.get());
        TCashDbTreeView *tree = picker->CashDbTreeView1;
        QVERIFY(tree->TreeFilled());
        QCOMPARE(tree->topLevelItemCount(), 2);
        QCOMPARE(tree->topLevelItem(0)->childCount(), 1);
        QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("A"));

        // A service without an open database: nothing is read, nothing is shown.
        TCashDbserivce closed;
        picker = newTreeNodeSelector(&closed);
        QVERIFY(!picker->CashDbTreeView1->TreeFilled());
        QVERIFY(m_prompter.texts().isEmpty());
    }

    void pickerReadsTreeOnce()
    {
        QVERIFY(m_db.addNode(1001, QStringLiteral("A"), QStringLiteral("R"), 0, QStringLiteral("R|A")));
        Tselmantreew picker(m_svc.get());
        QCOMPARE(picker.windowTitle(), QStringLiteral("选择管理树节点"));
        QVERIFY(!picker.okButton->isEnabled());
        picker.initself();
        // A second refresh shows each category once.
        picker.actinitmtree->trigger();
        TCashDbTreeView *tree = picker.CashDbTreeView1;
        QCOMPARE(tree->topLevelItemCount(), 2);
        QCOMPARE(tree->BigCat(), (QStringList{QStringLiteral("R"), QStringLiteral("S")}));
        QVERIFY(tree->TreeFilled());
        QVERIFY(!picker.okButton->isEnabled());
        QCOMPARE(picker.GetMTreeNodeStr(), QString());

        tree->setCurrentItem(tree->topLevelItem(0)->child(0));
        QVERIFY(picker.okButton->isEnabled());
        QCOMPARE(picker.GetMTreeNodeStr(), QStringLiteral("R|A"));
        tree->setCurrentItem(tree->topLevelItem(1));
        QCOMPARE(picker.GetMTreeNodeStr(), QStringLiteral("S"));
        TTreeNodeDataClass data;
        QVERIFY(!picker.GetMtreeNodeInfo(&data));

        // Refreshing drops the selection, and with it the OK button.
        picker.actinitmtree->trigger();
        QVERIFY(!picker.okButton->isEnabled());
    }
};

QTEST_MAIN(TestTreeDialogs)
#include "tst_tree_mannodew.moc"
