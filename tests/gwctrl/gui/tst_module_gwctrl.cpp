/*
 * Runs the gateway module and its windows end to end with a scripted peer in place of real
 * hardware. Qt Test calls initTestCase once, then init before each test and data row, so each row
 * meets a new peer and an empty prompter, while the database, the module registry and the
 * installed dialog runners are shared by the whole run. Dialogs are answered by runner callbacks
 * and message boxes by the scripted prompter, so no test waits for a person. Each test arms
 * registers or faults on the peer, acts on a window or module, then checks the texts shown, the
 * peer's registers and requests, and the database. Tests that fill the valve table themselves use
 * a module id of their own, because rows stay in the database from one test to the next.
 */
#include <QAction>
#include <QElapsedTimer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSignalSpy>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/db/cashDbservice.h"
#include "core/gui/brimlow.h"
#include "core/gui/cashDbListView_ModuleByunit.h"
#include "core/gui/cashDbTreeView.h"
#include "core/gui/manmodw.h"
#include "core/gui/tree_mannodew.h"
#include "core/helpers/inifile.h"
#include "core/helpers/langtext.h"
#include "core/helpers/namevaluelist.h"
#include "core/helpers/prompter.h"
#include "core/modules/Moduledistc.h"
#include "core/modules/basemodulebindc.h"
#include "core/modules/global_msgdef.h"
#include "gwctrl/gui/cfgfmparamc.h"
#include "gwctrl/gui/cfggwctrlc.h"
#include "gwctrl/gui/cfggwctrlparamc.h"
#include "gwctrl/gui/gwctrlkind.h"
#include "gwctrl/gui/mangwctrlw.h"
#include "gwctrl/mbframe.h"
#include "gwctrl/module_gwctrlc.h"
#include "gwctrl/th_gwctrlcli.h"
#include "tests/core/gui/treetestdb.h"
#include "valvegateway.h"
#include "tests/fixtures/moduleregistry.h"
#include "tests/fixtures/modulelistwindow.h"
#include "tests/fixtures/wholevalues.h"

// The valve gateway module through the main window's module list (add, stop, start, edit,
// delete) against a libmodbus gateway, and the valve and gateway parameter windows.
class TestModuleGwctrl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void moduleThroughTheList();
    void settingsDialogRefuses_data();
    void settingsDialogRefuses();
    void linkFailuresAreTheRowText();
    void valveWrites_data();
    void valveWrites();
    void closingEndsAWrite_data();
    void closingEndsAWrite();
    void gatewayWrites_data();
    void gatewayWrites();
    void managementWrites_data();
    void managementWrites();
    void actsCheckTheirSize_data();
    void actsCheckTheirSize();
    void silentGatewayLeavesTheWindowResponsive_data();
    void silentGatewayLeavesTheWindowResponsive();
    void silentValveLeavesItsWindowResponsive();

private:
    // Connection settings for the current peer. The module id is left unset, so a test whose
    // window reads rows from the database has to fill it in.
    TGWCtrl_Info peerInfo() const;
    // True once the stored return temperature equals the given one. The register counts tenths, so
    // 215 in the peer's register is awaited as 21.5.
    bool polledWith(int module, int station, double rtemp) const;

    TreeTestDb m_db;
    QTemporaryDir m_dir{QStringLiteral(BRIMLO_TEST_TMP "/gwctrl-module-XXXXXX")};
    ModuleRegistryFixture m_modules;
    // Replaced for each test and data row by init, so a port number must be read when it is
    // needed, not kept from an earlier test.
    std::unique_ptr<ValveGatewayPeer> m_peer;
    // Collects the texts that would be shown to the operator and gives queued answers to
    // questions. Most tests check the number of texts as well as their wording.
    ScriptedPrompter m_prompter;
    // What the dialog runner types as the poll interval. moduleThroughTheList raises it from 50 to
    // 60 before the edit, so the saved value shows that the edit took effect.
    int m_pollInterval = 50;
    int m_shownPoll = -1;   // what the settings dialog showed when it opened
    int m_shownRetry = -1;
};

void TestModuleGwctrl::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources")));
    initProgramFolders(m_dir.path());
    m_db.open(QStringLiteral("tst_module_gwctrl"));
    QVERIFY(m_db.reset({QStringLiteral("R")}));
    // The prompter is installed by address and belongs to this object, so cleanupTestCase has to
    // take it out again before the object goes.
    setPrompter(&m_prompter);
    registerGwctrlKind();
    // The basic settings dialog is answered with the peer's address and short intervals.
    setGwctrlDialogRunner([this](QDialog &d) {
        // Any dialog of another class is rejected, so an unexpected window makes the calling step
        // fail instead of being accepted unseen.
        auto *cfg = qobject_cast<Tcfggwctrlw *>(&d);
        if (!cfg)
            return int(QDialog::Rejected);
        // Read before the fields are overwritten below; otherwise the check that an edit opens on
        // the stored intervals would compare the runner's own input.
        m_shownPoll = cfg->se轮询间隔->value();
        m_shownRetry = cfg->se重试连接间隔->value();
        cfg->网关IP->setText(QStringLiteral("127.0.0.1"));
        // The port is looked up when the dialog opens. When this runner is installed no peer
        // exists yet, because init runs after initTestCase.
        cfg->网关监听端口->setValue(m_peer->port());
        cfg->se重试连接间隔->setValue(50);
        cfg->se轮询间隔->setValue(m_pollInterval);
        cfg->群控网关说明->setText(QStringLiteral("一号楼"));
        return int(QDialog::Accepted);
    });
    m_modules.open(m_db.db());
}

void TestModuleGwctrl::cleanupTestCase()
{
    // The modules are closed while their database, the prompter and the peer still exist. The
    // hooks after that are process-wide and refer to this object or its members, so they are
    // cleared before it is destroyed.
    m_modules.close();
    setModuleObjCreator(mt_gwctrl, {});
    setGwctrlDialogRunner({});
    setPrompter(nullptr);
    m_peer.reset();
    m_db.close();
}

void TestModuleGwctrl::init()
{
    // A new peer drops the registers, faults, recorded writes and requests of the row before,
    // which lets the tests count requests and writes from zero.
    m_peer = std::make_unique<ValveGatewayPeer>();
    QVERIFY(m_peer->start());
    m_prompter.clear();
}

TGWCtrl_Info TestModuleGwctrl::peerInfo() const
{
    TGWCtrl_Info i;
    i.网关IP = QStringLiteral("127.0.0.1");
    i.网关端口 = m_peer->port();
    // Milliseconds. Tests of silent stations replace it with a longer time, to have a window that
    // is still waiting while they look at it.
    i.TCPIP通讯超时 = 2000;
    return i;
}

bool TestModuleGwctrl::polledWith(int module, int station, double rtemp) const
{
    // The doubles are compared exactly, which works because both sides are the nearest double to a
    // value with one decimal, such as 21.6 for a register value of 216.
    return m_db.scalar(QStringLiteral("select RTEMP from GWCTRL where PARENTID = ? and GWSID = ?"), {module, station})
               .toDouble()
           == rtemp;
}

// One module goes through its whole life here, and each step builds on the one before: the id
// found after the add is used in all later queries, and the delete at the end expects the single
// row made at the start.
void TestModuleGwctrl::moduleThroughTheList()
{
    ModuleListWindow fx(m_dir.filePath(QStringLiteral("brimlo.ini")), m_modules.svc.get(), m_modules.registry.get());
    Tbrimlow &window = fx.window;
    TCashDbTreeView *tree = fx.tree;
    TCashDbListView_ModulebyUnit *list = fx.list;

    QTreeWidgetItem *root = tree->topLevelItem(0);
    tree->setCurrentItem(root);
    tree->setDialogRunner([](QDialog &d) {
        auto *form = qobject_cast<Ttree_mannodew *>(&d);
        if (!form)
            return int(QDialog::Rejected);
        form->nodename->setText(QStringLiteral("N1"));
        return int(QDialog::Accepted);
    });
    QVERIFY(tree->AppendNode());
    tree->setCurrentItem(root->child(0));

    // Added from the list: the kind's defaults, then the settings dialog.
    list->setDialogRunner([](QDialog &d) {
        // This runner answers just the picker for the kind of module. The settings dialog that
        // follows goes to the runner set in initTestCase. If the kind is not on offer, selectKind
        // fails, the picker is rejected and the row count below stays 0.
        auto *picker = qobject_cast<Tmanmodw *>(&d);
        return picker && picker->selectKind(QStringLiteral("MT_GWCTRL")) ? int(QDialog::Accepted)
                                                                          : int(QDialog::Rejected);
    });
    list->act_addmod->trigger();
    QCOMPARE(list->topLevelItemCount(), 1);
    QVERIFY(m_prompter.texts().isEmpty());
    const int module = TBaseDbListView_ByUnit::modData(list->topLevelItem(0))->ModuleHandleInfo.mainid;
    // The settings are stored as name=value text in one column, so they are parsed before single
    // values are compared.
    const NameValueList saved = NameValueList::fromText(
        m_db.scalar(QStringLiteral("select MODULE_PARAMS from MODULE where MAINID = ?"), {module}).toString());
    QCOMPARE(saved.value(QStringLiteral("Cli_ConnectPort")), QString::number(m_peer->port()));
    QCOMPARE(saved.value(QStringLiteral("ModMemo")), QStringLiteral("一号楼"));
    QCOMPARE(saved.value(QStringLiteral("MAINID")), QString::number(module));

    // Its state texts reach the main window through the pool: the gateway it connects to, and
    // once a second the event text.
    QTRY_COMPARE(window.lastModuleState(module).rtmsg, QStringLiteral("连接IP:127.0.0.1"));
    QTRY_COMPARE_WITH_TIMEOUT(window.lastModuleState(module).cymsg, QStringLiteral("单击右键，选择扩展设置，配置参数"), 5000);

    // It polls the module's valve.
    m_peer->setRegister(5, 3, 215);
    QVERIFY(m_db.exec(QStringLiteral("insert into GWCTRL (PARENTID, GWSID) values (?, 5)"), {module}));
    QTRY_VERIFY_WITH_TIMEOUT(polledWith(module, 5, 21.5), 10000);
    // The count covers all pollers of the process, not just this module's, so 1 also proves that
    // no second thread was left running.
    QTRY_COMPARE(TGWCtrlCli::runningCount(), 1);

    TBaseModulesBindClass *binding = nullptr;
    QVERIFY(m_modules.registry->FindModule(binding, module));
    auto *obj = dynamic_cast<TModule_gwctrl *>(binding->ModuleObj.get());
    QVERIFY(obj);
    QCOMPARE(obj->GetModuleName(), QStringLiteral("一号楼"));

    // Stopped, it polls no more; started twice, one poller runs.
    QVERIFY(binding->StopModuleObjService());
    // Compared at once, without waiting: stopping must not return before the thread has ended.
    QCOMPARE(TGWCtrlCli::runningCount(), 0);
    QCOMPARE(obj->thread(), nullptr);
    // A new value for every stage. With 215 left in place, the 21.5 stored before the stop would
    // pass the check even if the restarted poller did nothing.
    m_peer->setRegister(5, 3, 216);
    QVERIFY(binding->StartModuleObjService());
    QVERIFY(binding->StartModuleObjService());
    // The first start's thread was joined before the second began: never two at a time.
    QTRY_COMPARE(TGWCtrlCli::runningCount(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(polledWith(module, 5, 21.6), 10000);

    // Edited: the new settings are saved and one poller runs with them.
    m_pollInterval = 60;
    // The row is both selected and made current, so the edit finds it whichever of the two it goes
    // by.
    list->topLevelItem(0)->setSelected(true);
    list->setCurrentItem(list->topLevelItem(0));
    list->act_editmod->trigger();
    QVERIFY(m_prompter.texts().isEmpty());
    const NameValueList edited = NameValueList::fromText(
        m_db.scalar(QStringLiteral("select MODULE_PARAMS from MODULE where MAINID = ?"), {module}).toString());
    QCOMPARE(edited.value(QStringLiteral("queryinv")), QStringLiteral("60"));
    // The dialog opened on the stored intervals.
    QCOMPARE(m_shownPoll, 50);
    QCOMPARE(m_shownRetry, 50);
    // Looked up again instead of reusing the earlier pointers, so the checks hold even when the
    // edit has built a new module object.
    QVERIFY(m_modules.registry->FindModule(binding, module));
    obj = dynamic_cast<TModule_gwctrl *>(binding->ModuleObj.get());
    QVERIFY(obj);
    QCOMPARE(obj->info().总轮询间隔, 60);
    QTRY_COMPARE(TGWCtrlCli::runningCount(), 1);
    m_peer->setRegister(5, 3, 217);
    QTRY_VERIFY_WITH_TIMEOUT(polledWith(module, 5, 21.7), 10000);

    // The management window shows the valves and follows the thread's event after each valve.
    bool managed = false;
    // This replaces the runner of initTestCase and captures local variables by reference, so it
    // must be removed before the function ends. A later test that opens the settings dialog
    // through the module has to install its own runner.
    setGwctrlDialogRunner([&](QDialog &d) {
        auto *man = qobject_cast<Tmangwctrlw *>(&d);
        if (!man)
            return int(QDialog::Rejected);
        managed = true;
        // The checks sit in an inner lambda without a result, because a failing QCOMPARE executes
        // a plain return, which does not compile in a lambda that returns int. A failure leaves
        // just the inner lambda, but Qt Test still records it.
        [&] {
            QCOMPARE(man->model->rowCount(), 1);
            m_peer->setRegister(5, 3, 218);
            // The test does not refresh the model itself; the cell has to change from 21.7 to 21.8
            // through the window's own reaction to the poll.
            QTRY_COMPARE_WITH_TIMEOUT(man->model->data(man->model->index(0, 1)).toDouble(), 21.8, 10000);
            man->grid->selectRow(0);
            QCOMPARE(man->selectedStation(), 5);
            // Every column as wide as its title and its values (the update time among them).
            QVERIFY2(wholevalues::cutColumns(*man->grid).isEmpty(), qPrintable(wholevalues::cutColumns(*man->grid).join(u'|')));
        }();
        return int(QDialog::Accepted);
    });
    TModuleHandleInfo row = binding->GModuleHandleInfo;
    QVERIFY(m_modules.registry->ExecModeExtfunc(row, &window));
    setGwctrlDialogRunner({});
    // Without this, a management window that never opened would pass, because all its checks are
    // inside the runner.
    QVERIFY(managed);

    // Deleted: the poller is gone with it.
    list->topLevelItem(0)->setSelected(true);
    // Queued before the action, because the question is asked while trigger() is still running.
    m_prompter.queueConfirm(true); // the operator agrees to the delete
    list->act_delmod->trigger();
    QCOMPARE(list->topLevelItemCount(), 0);
    QCOMPARE(m_db.scalar(QStringLiteral("select count(*) from MODULE where MAINID = ?"), {module}).toInt(), 0);
    // As after the stop, no waiting: the delete must have ended the thread by the time it returns.
    QCOMPARE(TGWCtrlCli::runningCount(), 0);
    QVERIFY(m_prompter.texts().isEmpty());
    // The services belong to m_modules and live on for later tests, while this window goes at the
    // end of the function, so the window lets go of them first.
    window.detachServices();
}

void TestModuleGwctrl::settingsDialogRefuses_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("shown"); // empty: taken
    // Ports 502 and 65535 are taken, 0 and 70000 are refused on either side of the range, and a
    // host of blanks counts as empty.
    QTest::addRow("taken") << "127.0.0.1" << 502 << "";
    QTest::addRow("highest port") << "127.0.0.1" << 65535 << "";
    QTest::addRow("empty host") << "" << 502 << "网关IP不能为空。";
    QTest::addRow("blank host") << "  " << 502 << "网关IP不能为空。";
    QTest::addRow("port 0") << "127.0.0.1" << 0 << "网关端口：端口必须是 1 到 65535 之间的整数，不能是“0”。";
    QTest::addRow("port 70000") << "127.0.0.1" << 70000 << "网关端口：端口必须是 1 到 65535 之间的整数，不能是“70000”。";
}

void TestModuleGwctrl::settingsDialogRefuses()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, shown);
    Tcfggwctrlw w;
    // A stored port is shown as it is, not clamped into the field's range.
    w.SetGUICfg({QStringLiteral("MAINID=4"), QStringLiteral("PARENTID=1"), QStringLiteral("ServerListPort=0"),
                 QStringLiteral("Mastertmo=0"), QStringLiteral("Slavetmo=1000"), QStringLiteral("Recntinv=50"),
                 QStringLiteral("queryinv=50"), QStringLiteral("Cli_ConnectHost=%1").arg(host),
                 QStringLiteral("Cli_ConnectPort=%1").arg(port)});
    QCOMPARE(w.网关监听端口->value(), port);
    w.网关IP->setText(host);
    const QStringList before{QStringLiteral("x=1")};
    QStringList lines = before;
    // The result is true when the settings are taken. This direct call is the first of two checks;
    // the click on the OK button below is the second and runs the same rules through the dialog.
    QCOMPARE(w.GetGUICfg(lines), shown.isEmpty());
    w.show();
    w.okButton->click();
    QCOMPARE(w.result() == QDialog::Accepted, shown.isEmpty());
    if (shown.isEmpty()) {
        // The settings were added to the caller's list, which already held an unrelated line.
        QCOMPARE(NameValueList(lines).value(QStringLiteral("Cli_ConnectPort")), QString::number(port));
        QVERIFY(m_prompter.texts().isEmpty());
    } else {
        // A refusal must leave the caller's list exactly as it was, with no half-written settings
        // in it.
        QCOMPARE(lines, before);
        // The same text twice: once from the direct call and once from the OK button.
        QCOMPARE(m_prompter.texts(), (QStringList{shown, shown}));
    }
}

void TestModuleGwctrl::linkFailuresAreTheRowText()
{
    // Row texts in order of arrival. Declared before the modules, because their callbacks hold a
    // reference to it and it has to outlive them.
    std::vector<QString> rows;
    // Builds a configured but not yet started module that records its row texts. It gives null
    // when the settings are refused, which is why each caller checks the pointer first.
    auto module = [&](int mainid, const QStringList &gateway) {
        auto m = std::make_unique<TModule_gwctrl>();
        m->OnNeedUpdateGUI = [&rows](TBaseModulesObjClass *, int, const void *data, int size) {
            // The data comes untyped, so the size is checked before the cast, and the message type
            // is read only from a block of the right size.
            if (size == SIZE_GUIINTFINFO && static_cast<const TGUIIntfInfo *>(data)->MsgType == MSGTYPE_RTSTATE)
                rows.push_back(static_cast<const TGUIIntfInfo *>(data)->rtmsg);
        };
        int size = SIZE_OBJREF;
        m->ConfigModuleObject(nullptr, MACT_SETDBSERVICE, m_modules.svc.get(), size);
        QStringList lines{QStringLiteral("MAINID=%1").arg(mainid), QStringLiteral("PARENTID=1"),
                          QStringLiteral("ServerListPort=0"), QStringLiteral("Mastertmo=0"),
                          QStringLiteral("Slavetmo=1000"), QStringLiteral("Recntinv=50"), QStringLiteral("queryinv=50")};
        lines << gateway;
        // Here the size is the number of lines, no longer that of an object reference. The module
        // without a host passes 8, the seven fixed lines and its port; the other two pass 9.
        size = int(lines.size());
        return m->ConfigModuleObject(nullptr, MACT_SETCFGLIST, &lines, size) == MRES_DONE ? std::move(m) : nullptr;
    };
    auto last = [&rows] { return rows.empty() ? QString() : rows.back(); };

    // Settings without a gateway start no poller; the row says why.
    auto noHost = module(91, {QStringLiteral("Cli_ConnectPort=502")});
    QVERIFY(noHost);
    QVERIFY(!noHost->StartObjService());
    QCOMPARE(noHost->thread(), nullptr);
    QCOMPARE(last(), QStringLiteral("网关IP不能为空。"));
    // Stopping a module that never started a thread must succeed too.
    QVERIFY(noHost->StopObjService());
    noHost.reset();

    // A gateway that refuses: the connection's own text, never answered since the start.
    const quint16 gone = m_peer->port();
    m_peer->stop();
    // Cleared so that last() cannot return the text of the module before.
    rows.clear();
    auto refused = module(92, {QStringLiteral("Cli_ConnectHost=127.0.0.1"), QStringLiteral("Cli_ConnectPort=%1").arg(gone)});
    QVERIFY(refused);
    QVERIFY(refused->StartObjService());
    QTRY_VERIFY_WITH_TIMEOUT(last().contains(QStringLiteral("连接失败")), 10000);
    QVERIFY2(last().startsWith(QStringLiteral("连接IP:127.0.0.1 连接失败：connect to 127.0.0.1:%1").arg(gone))
                 && last().endsWith(QStringLiteral("（最后一次成功：启动后从未连通）")),
             qPrintable(last()));
    QVERIFY(refused->StopObjService());
    refused.reset();

    // A gateway that answered and then went: the failure with the time it last answered.
    m_peer = std::make_unique<ValveGatewayPeer>();
    QVERIFY(m_peer->start());
    rows.clear();
    auto lost = module(93, {QStringLiteral("Cli_ConnectHost=127.0.0.1"), QStringLiteral("Cli_ConnectPort=%1").arg(m_peer->port())});
    QVERIFY(lost);
    QVERIFY(lost->StartObjService());
    // The start returns before the first exchange is done. The thread pointer is tested first
    // because the wait evaluates the whole expression again and again.
    QTRY_VERIFY_WITH_TIMEOUT(lost->thread() && lost->thread()->linkState().lastSuccess.isValid(), 10000);
    QCOMPARE(last(), QStringLiteral("连接IP:127.0.0.1"));
    // Formatted to the second, in the same form as the time at the end of the row text.
    const QString answered = lost->thread()->linkState().lastSuccess.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    m_peer->stop();
    QTRY_VERIFY_WITH_TIMEOUT(last().contains(QStringLiteral("连接失败")), 10000);
    QVERIFY2(last().endsWith(QStringLiteral("（最后一次成功：%1）").arg(answered)), qPrintable(last()));
    QVERIFY(lost->StopObjService());
}

void TestModuleGwctrl::valveWrites_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");  // for a list: the item index
    QTest::addColumn<QString>("fault"); // after the image was read: "", "exception 500", "exception 501", "silent"
    QTest::addColumn<int>("reg");       // image register written, -1 for none
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");  // the text the operator sees begins so
    QTest::addColumn<QString>("detail"); // and holds this
    QTest::addColumn<QList<int>>("written"); // registers the gateway took, when a fault is set
    const QString ok = QStringLiteral("写参数成功");
    // The mode register holds the list index plus one: item 1 is written as 2, and the image value
    // 1 is shown as item 0. The group in the next row has no such offset, so item 4 is written as
    // 4.
    QTest::addRow("mode") << "BitBtn1" << "cb阀门控制模式" << "1" << "" << 601 << 2 << ok << "" << QList<int>{};
    QTest::addRow("group") << "BitBtn11" << "cb阀门分组" << "4" << "" << 610 << 4 << ok << "" << QList<int>{};
    // Percentages, angles and temperatures are sent in tenths, so 100 becomes 1000. The interval
    // in the next row is sent as it stands.
    QTest::addRow("step 100") << "BitBtn7" << "sse单次步进调整开度" << "100" << "" << 602 << 1000 << ok << "" << QList<int>{};
    QTest::addRow("interval 6000") << "BitBtn8" << "sse调整间隔时间" << "6000" << "" << 603 << 6000 << ok << "" << QList<int>{};
    // 6000 becomes 60000, which fits the 16-bit register only as an unsigned number.
    QTest::addRow("open limit 6000") << "BitBtn9" << "sse开阀限制角度" << "6000" << "" << 604 << 60000 << ok << "" << QList<int>{};
    // A negative value goes out as two's complement: -5 becomes -50 in tenths, and 65536 - 50 is
    // 65486.
    QTest::addRow("compensation -5") << "BitBtn3" << "sss回水控温补偿值" << "-5" << "" << 606 << 65486 << ok << "" << QList<int>{};
    // 12.37 is 123.7 in tenths and is cut, not rounded, to 123.
    QTest::addRow("opening 12.37") << "BitBtn4" << "sse阀门开度" << "12.37" << "" << 30 << 123 << ok << "" << QList<int>{};
    QTest::addRow("deviation over 100") << "BitBtn5" << "sse温度偏离值" << "100.5" << "" << -1 << 0 << "参数值错误。" << "" << QList<int>{};
    QTest::addRow("compensation over 50") << "BitBtn3" << "sss回水控温补偿值" << "51" << "" << -1 << 0 << "参数值错误。" << "" << QList<int>{};
    // Below the signed register's range: refused with that range, not sent cut to 16 bits.
    QTest::addRow("compensation -3300") << "BitBtn3" << "sss回水控温补偿值" << "-3300" << "" << -1 << 0
                                        << "数值必须是 -32768 到 32767" << "-33000" << QList<int>{};
    QTest::addRow("dead zone not a number") << "BitBtn6" << "sse温度死区值" << "abc" << "" << -1 << 0 << "请输入有效的数值。" << "" << QList<int>{};
    // No fault is set in this row; the failure comes from the target number that the test has the
    // valve refuse. The gateway does take the writes here.
    QTest::addRow("valve refuses") << "BitBtn6" << "sse温度死区值" << "2" << "" << -1 << 0 << "写参数失败，请重试" << "" << QList<int>{};
    // The gateway refuses the value: the write ends there, the target number never goes out.
    QTest::addRow("500 refused") << "BitBtn6" << "sse温度死区值" << "2" << "exception 500" << 609 << 0
                                 << "设置阀门参数失败，请重试。" << "Modbus 异常 2（非法数据地址）" << QList<int>{};
    // The value went into 500 before 501 was refused, so exactly one write is on record, and the
    // image register keeps its 25.
    QTest::addRow("501 refused") << "BitBtn7" << "sse单次步进调整开度" << "40" << "exception 501" << 602 << 25
                                 << "设置阀门参数失败，请重试。" << "写寄存器 501" << QList<int>{500};
    // No echo: the connection's own text, not a fixed one.
    QTest::addRow("no echo") << "BitBtn6" << "sse温度死区值" << "2" << "silent" << 609 << 0
                             << "设置阀门参数失败，请重试。" << "timed out" << QList<int>{};
}

// Each row reads the image first, then arms its fault, fills one field, presses that field's
// button and waits for the single text that ends the write. After that it compares the image
// register with what was sent.
void TestModuleGwctrl::valveWrites()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, fault);
    QFETCH(int, reg);
    QFETCH(int, value);
    QFETCH(QString, shown);
    QFETCH(QString, detail);
    QFETCH(QList<int>, written);
    // The starting image. These values are checked in the fields after the read: 25 is shown as
    // 2.50, and -20, stored as 65516, as -2.00.
    m_peer->setRegister(5, 601, 1);
    m_peer->setRegister(5, 602, 25);
    m_peer->setRegister(5, 603, 30);
    m_peer->setRegister(5, 606, quint16(-20));
    m_peer->setRegister(5, 610, 2);
    m_peer->setRefusedTarget(5, 23);
    m_peer->setStateDelay(5, 1);
    Tcfgfmparamw w(peerInfo(), 5);
    // Connected before the read starts, so the signal cannot slip past.
    QSignalSpy read(&w, &Tcfgfmparamw::imageRead);
    QVERIFY(w.getfmparamtogui());
    QVERIFY(read.wait(10000));
    QCOMPARE(read.first().first().toBool(), true);
    QVERIFY(w.paramPage->isEnabled());
    QCOMPARE(w.cb阀门控制模式->currentIndex(), 0);
    QCOMPARE(w.sse单次步进调整开度->text(), QStringLiteral("2.50"));
    QCOMPARE(w.sse调整间隔时间->text(), QStringLiteral("30"));
    QCOMPARE(w.sss回水控温补偿值->text(), QStringLiteral("-2.00"));
    QCOMPARE(w.cb阀门分组->currentIndex(), 2);
    // Half a second, so that the silent row ends well within the ten seconds allowed for the text.
    w.le写超时->setText(QStringLiteral("500"));
    // Armed only now, because reading the image above needs a station that answers.
    if (fault == u"exception 500")
        m_peer->setException(5, 500);
    else if (fault == u"exception 501")
        m_peer->setException(5, 501);
    else if (fault == u"silent")
        m_peer->setSilent(5, true);

    // The type of the field decides what the text column means: an index for a list, typed
    // characters for an edit field.
    if (auto *combo = w.findChild<QComboBox *>(field))
        combo->setCurrentIndex(text.toInt());
    else
        w.findChild<QLineEdit *>(field)->setText(text);
    // Any name not listed falls through to BitBtn9, so a row for a further button needs a branch
    // of its own here.
    auto *b = qobject_cast<QPushButton *>(
        button == QLatin1String("BitBtn1")    ? w.BitBtn1
        : button == QLatin1String("BitBtn11") ? w.BitBtn11
        : button == QLatin1String("BitBtn3")  ? w.BitBtn3
        : button == QLatin1String("BitBtn4")  ? w.BitBtn4
        : button == QLatin1String("BitBtn5")  ? w.BitBtn5
        : button == QLatin1String("BitBtn6")  ? w.BitBtn6
        : button == QLatin1String("BitBtn7")  ? w.BitBtn7
        : button == QLatin1String("BitBtn8")  ? w.BitBtn8
                                              : w.BitBtn9);
    b->click();
    if (button == QLatin1String("BitBtn1"))
        QCOMPARE(w.paramPage->isEnabled(), false);  // while the mode is written
    QTRY_COMPARE_WITH_TIMEOUT(m_prompter.texts().size(), 1, 10000);
    const QString said = m_prompter.texts().front();
    QVERIFY2(said.startsWith(shown) && said.contains(detail), qPrintable(said));
    // An empty detail means the text must match in full; otherwise there must be more to the text
    // than the expected beginning.
    QCOMPARE(said == shown, detail.isEmpty());
    QVERIFY(!w.busy());
    QVERIFY(w.paramPage->isEnabled());
    if (reg >= 0)
        QCOMPARE(int(m_peer->registerValue(5, reg)), value);
    if (!fault.isEmpty()) {
        QList<int> took;
        for (const ValveGatewayPeer::Write &wr : m_peer->writes())
            took << wr.reg;
        // The order counts as well: the value register comes before the target number.
        QCOMPARE(took, written);
        // Nothing is written after the failure: no request for the target number, no wait on 207.
        const QByteArray target = gwmb::mbRequest(5, gwmb::FuncWriteSingle, gwmb::RegParamTarget, 0).left(10);
        int targetRequests = 0, stateReads = 0;
        for (const QByteArray &r : m_peer->requests()) {
            targetRequests += r.left(10) == target;
            stateReads += r == gwmb::mbRequest(5, gwmb::FuncReadHolding, gwmb::RegParamState, 1);
        }
        // With 501 refused, the request for the target number does go out once and is the one that
        // fails. In the other two faults the write of the value fails first.
        QCOMPARE(targetRequests, fault == u"exception 501" ? 1 : 0);
        QCOMPARE(stateReads, 0);
    } else if (reg < 0 && shown != QStringLiteral("写参数失败，请重试")) {
        QVERIFY(m_peer->writes().isEmpty());
    }
}

void TestModuleGwctrl::closingEndsAWrite_data()
{
    QTest::addColumn<bool>("management"); // the management window's registration, else a valve's parameter
    QTest::addRow("valve parameter") << false;
    QTest::addRow("valve registration") << true;
}

// A write that waits on a silent valve with a minute's time-out: closing its window ends it.
void TestModuleGwctrl::closingEndsAWrite()
{
    QFETCH(bool, management);
    m_peer->setSilent(5, true);
    // The valve window takes its write time-out from a field, the management window from these
    // settings, so the minute is set in a different place for each branch.
    TGWCtrl_Info info = peerInfo();
    std::unique_ptr<QDialog> w;
    if (management) {
        info.TCPIP通讯超时 = 60000;
        // An id of its own, with old rows deleted first, keeps the grid to the one station
        // inserted here, whatever other tests left in the table.
        info.Mainid = 903;
        QVERIFY(m_db.exec(QStringLiteral("delete from GWCTRL where PARENTID = ?"), {info.Mainid}));
        QVERIFY(m_db.exec(QStringLiteral("insert into GWCTRL (PARENTID, GWSID) values (?, 5)"), {info.Mainid}));
        auto m = std::make_unique<Tmangwctrlw>();
        m->setModule(info, m_db.db(), nullptr);
        m->grid->selectRow(0);
        m->btnRegister->click();
        QVERIFY(m->busy());
        w = std::move(m);
    } else {
        auto v = std::make_unique<Tcfgfmparamw>(info, 5);
        v->le写超时->setText(QStringLiteral("60000"));
        v->sse温度死区值->setText(QStringLiteral("2"));
        qobject_cast<QPushButton *>(v->BitBtn6)->click();
        QVERIFY(v->busy());
        w = std::move(v);
    }
    // The window may be closed only after the request has reached the peer. Closed earlier, there
    // would be no waiting write to end and the test would prove nothing.
    QTRY_VERIFY(m_peer->requestCount(5) >= 1);
    QElapsedTimer t;
    t.start();
    w.reset();
    // Five seconds is far below the 60-second time-out, so a destructor that waited for the reply
    // would fail here.
    QVERIFY(t.elapsed() < 5000);
}

void TestModuleGwctrl::gatewayWrites_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("refusedReg"); // a register the gateway answers with an exception, or -1
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("shown");
    QTest::addRow("control period") << "sse阀门控制周期" << "30" << -1 << 296 << 30 << QStringList{"写参数成功:阀门控制周期"};
    // Sent in tenths: 46 becomes 460. The field takes whole degrees only, so 45.7 in the next row
    // is refused and the register keeps 455.
    QTest::addRow("abnormal temperature 46") << "sse异常温度值" << "46" << -1 << 305 << 460 << QStringList{"写参数成功:异常温度值"};
    QTest::addRow("abnormal temperature 45.7") << "sse异常温度值" << "45.7" << -1 << 305 << 455 << QStringList{"请输入有效的数值。"};
    // 45.5 is what the read put into the field. An unchanged value is neither checked nor written,
    // so it passes although it is not a whole number.
    QTest::addRow("unchanged") << "sse异常温度值" << "45.5" << -1 << 305 << 455 << QStringList{};
    // -3 is sent as 65536 - 3, which is 65533.
    QTest::addRow("negative difference") << "sse激活调整温差" << "-3" << -1 << 302 << 65533 << QStringList{"写参数成功:激活阀门调整水温差值"};
    // The block is signed: what does not fit is refused with the range, never sent as 4464.
    QTest::addRow("time-out 70000") << "sse通讯超时" << "70000" << -1 << 304 << 0
                                    << QStringList{"与阀门通讯超时：数值必须是 -32768 到 32767 之间的整数，不能是“70000”。"};
    // The largest value the signed register holds, still accepted.
    QTest::addRow("time-out 32767") << "sse通讯超时" << "32767" << -1 << 304 << 32767 << QStringList{"写参数成功:与阀门通讯超时"};
    // The limit applies after scaling: 3276 gives 32760, which fits, while 3277 gives 32770, above
    // 32767.
    QTest::addRow("abnormal temperature 3277") << "sse异常温度值" << "3277" << -1 << 305 << 455
                                               << QStringList{"异常温度值：数值必须是 -3276 到 3276 之间的整数，不能是“3277”。"};
    QTest::addRow("gateway refuses") << "sse阀门控制周期" << "30" << 296 << 296 << 10
                                     << QStringList{"写参数失败\n网关拒绝写寄存器 296：Modbus 异常 2（非法数据地址）。"};
}

// The read comes first because the save compares each field with what was read and sends just the
// changed one. Each row therefore expects one write at most.
void TestModuleGwctrl::gatewayWrites()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(int, refusedReg);
    QFETCH(int, reg);
    QFETCH(int, value);
    QFETCH(QStringList, shown);
    // Station 253 answers for the gateway's own parameters. The register values differ from those
    // the rows write, so a write that went missing shows up.
    m_peer->setRegister(253, 296, 10);
    m_peer->setRegister(253, 305, 455);
    m_peer->setRegister(253, 303, quint16(-7));
    Tcfggwctrlparamw w(peerInfo());
    QSignalSpy finished(&w, &Tcfggwctrlparamw::exchangeFinished);
    QVERIFY(w.readgwparamtogui());
    QVERIFY(finished.wait(10000));
    QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("ole异常温度值"))->text(), QStringLiteral("45.5"));
    QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("sse异常温度差值"))->text(), QStringLiteral("-7"));
    if (refusedReg >= 0)
        m_peer->setException(253, refusedReg);
    w.findChild<QLineEdit *>(field)->setText(text);
    w.btnSave->click();
    // Input refused by the window, or nothing changed, starts no exchange and sends no signal, so
    // the wait applies only when the window is busy. The wait needs a new signal; the one from the
    // read does not satisfy it.
    if (w.busy())
        QVERIFY(finished.wait(10000));
    QCOMPARE(m_prompter.texts(), shown);
    QCOMPARE(int(m_peer->registerValue(253, reg)), value);
    // A write that the peer answers with an exception is not counted as taken.
    QCOMPARE(m_peer->writes().size(), shown.size() == 1 && shown.first().startsWith(QStringLiteral("写参数成功")) ? 1 : 0);
}

// The management window's own writes: the selected valve's registration (register 200) and the
// mode of every valve (the gateway's target 300), each reaching the gateway's registers.
void TestModuleGwctrl::managementWrites_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("mode");       // the list's item for every valve's mode
    QTest::addColumn<bool>("refused");   // the gateway refuses the write
    QTest::addColumn<QList<int>>("regs"); // station 5's 200, station 5's 601, station 6's 601 afterwards
    QTest::addColumn<QString>("shown");
    const QString ok = QStringLiteral("写参数成功:");
    // Register 200 starts at 7, so both results, 1 for registered and 0 for cancelled, differ from
    // the starting value, and a 7 afterwards means that nothing was stored.
    QTest::addRow("register") << "register" << 0 << false << QList<int>{1, 1, 1} << ok + getmsgstr(QStringLiteral("msg_gwregvalve"));
    QTest::addRow("cancel registration") << "unregister" << 0 << false << QList<int>{0, 1, 1}
                                         << ok + getmsgstr(QStringLiteral("msg_gwunregvalve"));
    QTest::addRow("register refused") << "register" << 0 << true << QList<int>{7, 1, 1} << "写参数失败";
    // Item 1 is written as mode 2, as in the valve window, and must arrive at both stations while
    // the registration stays untouched.
    QTest::addRow("every valve automatic") << "allmodes" << 1 << false << QList<int>{7, 2, 2} << "写参数成功";
    QTest::addRow("every valve refused") << "allmodes" << 1 << true << QList<int>{7, 1, 1} << "写参数失败，请重试";
}

void TestModuleGwctrl::managementWrites()
{
    QFETCH(QString, button);
    QFETCH(int, mode);
    QFETCH(bool, refused);
    QFETCH(QList<int>, regs);
    QFETCH(QString, shown);
    const int module = 901;
    QVERIFY(m_db.exec(QStringLiteral("delete from GWCTRL where PARENTID = ?"), {module}));
    for (int station : {5, 6}) {
        QVERIFY(m_db.exec(QStringLiteral("insert into GWCTRL (PARENTID, GWSID) values (?, ?)"), {module, station}));
        m_peer->setRegister(station, 601, 1);
    }
    m_peer->setRegister(5, 200, 7);
    // The two kinds of write are refused in different places: the mode of all valves by a refused
    // target at station 253, the registration by a scripted reply from station 5.
    if (refused && button == QLatin1String("allmodes"))
        m_peer->setRefusedTarget(253, 300);
    else if (refused)
        m_peer->setRawReply(5, QByteArray::fromHex("000000000006050600c80000"));
    TGWCtrl_Info info = peerInfo();
    info.Mainid = module;
    Tmangwctrlw w;
    w.setModule(info, m_db.db(), nullptr);
    QCOMPARE(w.model->rowCount(), 2);
    // The first row must be station 5, since the registration goes to the selected valve and the
    // scripted reply is set for that station.
    w.grid->selectRow(0);
    QCOMPARE(w.selectedStation(), 5);
    w.cb所有阀门控制模式->setCurrentIndex(mode);
    QPushButton *b = button == QLatin1String("register")     ? w.btnRegister
                     : button == QLatin1String("unregister") ? w.btnUnregister
                                                              : w.btnAllModes;
    b->click();
    // The whole list is compared, so a second text or any addition to the wording fails the row.
    QTRY_COMPARE_WITH_TIMEOUT(m_prompter.texts(), QStringList{shown}, 10000);
    QVERIFY(!w.busy());
    QVERIFY(b->isEnabled());
    QCOMPARE((QList<int>{m_peer->registerValue(5, 200), m_peer->registerValue(5, 601), m_peer->registerValue(6, 601)}), regs);
    if (QTest::currentDataTag() == QLatin1String("register")) {
        w.resize(900, 360);
        w.show();
        // The window has to be on screen before it is grabbed. One row is enough for the picture,
        // taken after all its checks have passed.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString path = QStringLiteral(BRIMLO_TEST_TMP "/mangwctrlw.png");
        QVERIFY(w.grab().save(path));
        qInfo("screenshot: %s", qPrintable(path));
    }
}

void TestModuleGwctrl::actsCheckTheirSize_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    // Each code appears twice, once with the size it accepts and once with a wrong one, which must
    // give -1 and leave the output text empty.
    QTest::addRow("406 of 8") << 406 << 8 << 0 << "单击右键，选择扩展设置，配置参数";
    QTest::addRow("406 of 4") << 406 << 4 << -1 << "";
    QTest::addRow("408 of 8") << 408 << 8 << 0 << "连接IP:10.1.2.3";
    QTest::addRow("408 of 4") << 408 << 4 << -1 << "";
    QTest::addRow("410 of 1") << 410 << 1 << 0 << "";
    QTest::addRow("410 of 4") << 410 << 4 << -1 << "";
}

void TestModuleGwctrl::actsCheckTheirSize()
{
    QFETCH(int, code);
    QFETCH(int, size);
    QFETCH(int, result);
    QFETCH(QString, text);
    TModule_gwctrl m;
    QStringList lines{"MAINID=902", "PARENTID=1", "ServerListPort=0", "Mastertmo=0", "Slavetmo=1000", "Recntinv=50",
                      "queryinv=50", "Cli_ConnectPort=502", "Cli_ConnectHost=10.1.2.3"};
    int listSize = int(lines.size());
    QCOMPARE(m.ConfigModuleObject(nullptr, MACT_SETCFGLIST, &lines, listSize), 0);
    QString out;
    quint8 flag = 1;
    // Code 410 takes a one-byte flag, the other codes a text to fill. The pointer is untyped, so
    // the size is the module's one means of telling a wrong caller.
    void *data = code == 410 ? static_cast<void *>(&flag) : static_cast<void *>(&out);
    QCOMPARE(m.ConfigModuleObject(nullptr, code, data, size), result);
    QCOMPARE(out, text);
}

void TestModuleGwctrl::silentGatewayLeavesTheWindowResponsive_data()
{
    QTest::addColumn<bool>("save"); // else the read
    QTest::addRow("read") << false;
    QTest::addRow("save") << true;
}

// A gateway that takes the connection and never answers: the button returns at once with the
// window busy, a second start is refused, the event loop turns meanwhile, and the outcome comes.
void TestModuleGwctrl::silentGatewayLeavesTheWindowResponsive()
{
    QFETCH(bool, save);
    m_peer->setSilent(253, true);
    TGWCtrl_Info info = peerInfo();
    // Four seconds leave ample time for the 50 ms tick and the checks below while the window is
    // still waiting.
    info.TCPIP通讯超时 = 4000;
    Tcfggwctrlparamw w(info);
    QSignalSpy finished(&w, &Tcfggwctrlparamw::exchangeFinished);
    // The save needs a changed field, or it would have nothing to send and would not become busy.
    w.findChild<QLineEdit *>(QStringLiteral("sse阀门控制周期"))->setText(QStringLiteral("30"));
    bool ticked = false, busyAtTick = false;
    // The tick can fire only when the event loop turns. If the click blocked until the time-out,
    // the tick would come after the exchange had ended and busyAtTick would be false.
    QTimer::singleShot(50, &w, [&] {
        ticked = true;
        busyAtTick = w.busy();
    });
    (save ? w.btnSave : w.btnRead)->click();
    QVERIFY(w.busy());
    QVERIFY(!w.btnRead->isEnabled() && !w.btnSave->isEnabled());
    QCOMPARE(w.stateLabel->text(), getmsgstr(QStringLiteral("msg_waitgwreply")));
    if (save)
        w.grab().save(QStringLiteral(BRIMLO_TEST_TMP "/gwctrlparam-busy.png"));
    // Both ways of starting are tried while busy, whichever button began the exchange.
    QVERIFY(!w.readgwparamtogui());
    QVERIFY(!w.saveparamtowgw());
    QTRY_VERIFY(ticked);
    QVERIFY(busyAtTick);
    QVERIFY(finished.wait(30000));
    QVERIFY(!w.busy());
    QVERIFY(w.btnRead->isEnabled() && w.btnSave->isEnabled());
    QVERIFY(w.stateLabel->text().isEmpty());
    // One text for the one exchange; the two refused starts add none.
    QCOMPARE(m_prompter.texts().size(), 1);
    if (save)
        QVERIFY(m_prompter.texts().front().startsWith(QStringLiteral("写参数失败\n")));
    // The request did arrive, so the failure is a missing reply and not a missing connection, and
    // no value was taken.
    QVERIFY(m_peer->requestCount(253) >= 1);
    QVERIFY(m_peer->writes().isEmpty());
}

// The valve window's read against a valve that never answers: the window waits with its page
// disabled and takes no second read, the event loop turns meanwhile, and the failure is told.
void TestModuleGwctrl::silentValveLeavesItsWindowResponsive()
{
    m_peer->setSilent(5, true);
    TGWCtrl_Info info = peerInfo();
    info.TCPIP通讯超时 = 4000;
    Tcfgfmparamw w(info, 5);
    QSignalSpy read(&w, &Tcfgfmparamw::imageRead);
    bool ticked = false, busyAtTick = false;
    // As for the gateway window, busyAtTick proves that the tick ran during the wait and not after
    // it.
    QTimer::singleShot(50, &w, [&] {
        ticked = true;
        busyAtTick = w.busy();
    });
    QVERIFY(w.getfmparamtogui());
    QVERIFY(w.busy());
    QVERIFY(!w.paramPage->isEnabled());
    QCOMPARE(w.stateLabel->text(), getmsgstr(QStringLiteral("msg_waitgwreply")));
    QVERIFY(!w.getfmparamtogui());
    QTRY_VERIFY(ticked);
    QVERIFY(busyAtTick);
    QVERIFY(read.wait(30000));
    // The signal is sent on failure too, with false as its argument, so a caller can wait for it
    // in either case.
    QCOMPARE(read.first().first().toBool(), false);
    QVERIFY(!w.busy());
    QVERIFY(w.stateLabel->text().isEmpty());
    QCOMPARE(m_prompter.texts().size(), 1);
    QVERIFY(m_peer->requestCount(5) >= 1);
}

// Creates the application object that the widgets need and runs the slots in the order of their
// declaration. The include after it is required because a class with Q_OBJECT is defined in a
// source file.
QTEST_MAIN(TestModuleGwctrl)
#include "tst_module_gwctrl.moc"
