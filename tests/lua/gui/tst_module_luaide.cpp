#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "core/db/cashDbservice.h"
#include "core/gui/brimlow.h"
#include "core/gui/cashDbListView_ModuleByunit.h"
#include "core/gui/cashDbTreeView.h"
#include "core/gui/manmodw.h"
#include "core/gui/seldevicelist.h"
#include "core/helpers/inifile.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "core/modules/Moduledistc.h"
#include "core/modules/basemodulebindc.h"
#include "core/modules/global_msgdef.h"
#include "core/modules/modfrmobj.h"
#include "lua/gui/cfgluaidew.h"
#include "lua/gui/luaidew.h"
#include "lua/gui/module_luaide.h"
#include "lua/module_varnol_utils.h"
#include "tests/core/gui/treetestdb.h"
#include "tests/fixtures/moduleregistry.h"
#include "tests/fixtures/modulelistwindow.h"

// The Lua IDE module: its settings, its act codes, and its life in the module list.
class TestModuleLuaide final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void settingsRead_data();
    void settingsRead();
    void actCodes_data();
    void actCodes();
    void telnetAlwaysPort23();
    void extFuncOpensAndFreesTheIde();
    void throughTheModuleList();

private:
    std::unique_ptr<TModule_luaide> configured(const QString &params = QStringLiteral("varnolMemo=pump"));
    void checkAgree();

    TreeTestDb m_db;
    std::unique_ptr<TCashDbserivce> m_svc;
    std::unique_ptr<TModFrmObj> m_frm;
    std::unique_ptr<TModuleDist> m_registry;
    ScriptedPrompter m_prompter;
    QTemporaryDir m_programDir{QStringLiteral(BRIMLO_TEST_TMP "/module-luaide-XXXXXX")};
    QStringList m_started;
    std::function<int(QDialog &)> m_answer;
};

void TestModuleLuaide::initTestCase()
{
    QVERIFY(loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources")));
    QVERIFY(m_programDir.isValid());
    initProgramFolders(m_programDir.path());
    m_db.open(QStringLiteral("tst_module_luaide"));
    QVERIFY(m_db.reset({QStringLiteral("R")}));
    setPrompter(&m_prompter);
    InitPool();
    m_svc = std::make_unique<TCashDbserivce>();
    m_svc->setSqlConnection(m_db.db());
    m_frm = std::make_unique<TModFrmObj>(m_svc.get());
    m_registry = std::make_unique<TModuleDist>();
    m_registry->setCashDbserivce(m_svc.get());
    m_registry->setModFrmObj(m_frm.get());
    QVERIFY(setModuleObjCreator(mt_luaide, [] { return std::make_unique<TModule_luaide>(); }));
    TLuaIdeEnv env;
    env.prompter = &m_prompter;
    env.runDialog = [this](QDialog &d) { return m_answer ? m_answer(d) : int(QDialog::Rejected); };
    env.starter = [this](const QString &program, const QStringList &args, const QString &) {
        m_started << program + u'|' + args.join(u' ');
        return true;
    };
    setLuaIdeEnv(env);
}

void TestModuleLuaide::cleanupTestCase()
{
    setLuaIdeEnv({});
    setModuleObjCreator(mt_luaide, {});
    m_registry.reset();
    m_svc.reset();
    FreePool();
    setPrompter(nullptr);
    m_db.close();
}

std::unique_ptr<TModule_luaide> TestModuleLuaide::configured(const QString &params)
{
    auto m = std::make_unique<TModule_luaide>();
    m->initself();
    TModuleHandleInfo info;
    info.mainid = 77;
    info.parentid = 5;
    info.moduleparams = params;
    int size = SIZE_MODULEHANDLEINFO;
    m->ConfigModuleObject(nullptr, MACT_SETHANDLEINFO, &info, size);
    size = SIZE_OBJREF;
    m->ConfigModuleObject(nullptr, MACT_SETMODFRMOBJ, m_frm.get(), size);
    return m;
}

void TestModuleLuaide::settingsRead_data()
{
    QTest::addColumn<QString>("params");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("why");
    QTest::addRow("defaults") << "mainid=1\nPARENTID=2" << true << "";
    QTest::addRow("server mode skips the host") << "mainid=1\nPARENTID=2\nNetWorkMode=mtcpsrv" << true << "";
    QTest::addRow("client without host") << "mainid=1\nPARENTID=2\nNetWorkMode=mbtcp_cli" << false << "Cli_ConnectHost=";
    QTest::addRow("client with bad port")
        << "mainid=1\nPARENTID=2\nNetWorkMode=1\nCli_ConnectHost=h\nCli_ConnectPort=x" << false << "Cli_ConnectPort=x";
    QTest::addRow("client") << "mainid=1\nPARENTID=2\nNetWorkMode=mbtcp_cli\nCli_ConnectHost=10.0.0.9" << true << "";
    QTest::addRow("mainid not a number") << "mainid=abc\nPARENTID=2" << false << "mainid=abc";
    QTest::addRow("PARENTID missing") << "mainid=1" << false << "PARENTID=";
}

void TestModuleLuaide::settingsRead()
{
    QFETCH(QString, params);
    QFETCH(bool, ok);
    QFETCH(QString, why);
    TVARNOL_WorkInfo info;
    info.VARNOLComm_WorkInfo.VARNOLMemo = QStringLiteral("before");
    QString reason;
    QCOMPARE(readVarnolWorkInfo(NameValueList::fromText(params), info, &reason), ok);
    QCOMPARE(reason, why);
    if (!ok) {
        QCOMPARE(info.VARNOLComm_WorkInfo.VARNOLMemo, QStringLiteral("before"));
        return;
    }
    const TVARNOLComm_WorkInfo &v = info.VARNOLComm_WorkInfo;
    QCOMPARE(v.VARNOLMemo, QStringLiteral("?"));
    QCOMPARE(v.VARNOLType, QStringLiteral("No type"));
    QCOMPARE(v.VARNOLDeviceInfo.luaprogport, 9100u);
    QCOMPARE(v.VARNOLDeviceInfo.luadebugport, 9000u);
    QCOMPARE(v.VARNOLDeviceInfo.supportres1, 255);
    QCOMPARE(v.VARNOLDeviceInfo.心跳包发送周期, 4000);
    QCOMPARE(info.TCPIPComm_WorkInfo.NTObuffsize, 0x4000);
    if (params.contains(QStringLiteral("10.0.0.9"))) {
        QCOMPARE(info.TCPIPClient_WorkInfo.Rhost, QStringLiteral("10.0.0.9"));
        QCOMPARE(info.TCPIPClient_WorkInfo.RhostPort, 6020);
    }
}

void TestModuleLuaide::actCodes_data()
{
    QTest::addColumn<int>("act");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("answer");
    const QList<std::pair<int, int>> sized{{MACT_GETCYMSG, 8},   {MACT_GETRTMSG, 8},   {MACT_GUILINK, 1},
                                           {3011, 1},            {MACT_GETSORTDATA, 4}, {MACT_SETGUIITEMINDEX, 95},
                                           {MACT_GETEXTWORKSTATE, 2}, {422, 1},       {3008, 8},
                                           {3009, 190},          {3012, 8},           {3013, 16},
                                           {3016, 16},           {MACT_GETGUIINFO, 95}, {MACT_GETWORKSTATE, 13},
                                           {MACT_SETHANDLEINFO, 128}, {MACT_SETMODFRMOBJ, 8}};
    for (const auto &[act, size] : sized) {
        QTest::addRow("%d right size", act) << act << size << MRES_DONE;
        QTest::addRow("%d wrong size", act) << act << size + 1 << MRES_NOTHANDLED;
    }
    for (int act : {210, MACT_TRACKLOCK, MACT_QUERYDATA, 329, MACT_BEFOREDELETE, 409, MACT_SETMODULEDIST, MACT_AFTEREXTFUNC})
        QTest::addRow("%d any size", act) << act << 3 << MRES_DONE;
    QTest::addRow("unknown") << 9999 << 0 << MRES_NOTHANDLED;
}

void TestModuleLuaide::actCodes()
{
    QFETCH(int, act);
    QFETCH(int, size);
    QFETCH(int, answer);
    auto m = configured(QStringLiteral("varnolMemo=pump\nOutputCount=3\nInputCount=4"));
    // One record of each kind the acts take; the act picks its own.
    QString text;
    TGUIIntfInfo gui;
    gui.GUIItemIndex = 6;
    TModuleObjWorkStateInfo state;
    TMEWSFlags flags;
    TLuaIoCountInfo io;
    TModuleHandleInfo info;
    info.mainid = 77;
    info.moduleparams = QStringLiteral("varnolMemo=pump");
    QStringList lines{QStringLiteral("a"), QStringLiteral("b")};
    std::int32_t value = 5;
    std::uint8_t byte = 0;
    void *data = &value;
    switch (act) {
    case MACT_GETCYMSG: case MACT_GETRTMSG: data = &text; break;
    case MACT_SETGUIITEMINDEX: case MACT_GETGUIINFO: data = &gui; break;
    case MACT_GETWORKSTATE: data = &state; break;
    case MACT_GETEXTWORKSTATE: data = &flags; break;
    case 3013: case 3016: data = &io; break;
    case MACT_SETHANDLEINFO: data = &info; break;
    case MACT_SETMODFRMOBJ: data = m_frm.get(); break;
    case 3008: data = &lines; break;
    case 422: case MACT_GUILINK: case 3011: data = &byte; break;
    default: break;
    }
    QCOMPARE(m->ConfigModuleObject(nullptr, act, data, size), answer);
    if (answer != MRES_DONE)
        return;
    switch (act) {
    case MACT_GETCYMSG: QCOMPARE(text, getmsgstr(QStringLiteral("msg_showluaide"))); break;
    case MACT_GETRTMSG: QCOMPARE(text, getmsgstr(QStringLiteral("msg_runluaide"))); break;
    case MACT_GETSORTDATA: QCOMPARE(value, 77); break;
    case MACT_AFTEREXTFUNC: QCOMPARE(value, 0); break;
    case 422: QCOMPARE(byte, 1); break;
    case 3013: QCOMPARE(io.count, 3); QVERIFY(io.params.contains(QStringLiteral("OutputCount=3"))); break;
    case 3016: QCOMPARE(io.count, 4); break;
    case MACT_SETGUIITEMINDEX: QCOMPARE(m->GGUIIntfInfo.GUIItemIndex, 6); break;
    case MACT_GETGUIINFO:
        QCOMPARE(gui.cfgmsg, QStringLiteral("pump"));
        QCOMPARE(gui.modnote, QStringLiteral("pump"));
        QCOMPARE(gui.Mainid, 77);
        QCOMPARE(gui.ModuleObject, m.get());
        break;
    case MACT_GETWORKSTATE: QCOMPARE(state.StateCode, 0); break;
    default: break;
    }
    QCOMPARE(m->GetGUISortID(), 1077);
}

void TestModuleLuaide::telnetAlwaysPort23()
{
    m_started.clear();
    auto m = configured(QStringLiteral("NetWorkMode=mbtcp_cli\nCli_ConnectHost=10.1.2.3\nCli_ConnectPort=6020"));
    int size = 1;
    QCOMPARE(m->ConfigModuleObject(nullptr, MACT_TELNET, nullptr, size), MRES_DONE);
    QCOMPARE(m_started, QStringList{programFolder() + QStringLiteral("corvin/corvint|10.1.2.3 23")});
    // Settings that do not read are refused and the module keeps what it had.
    NameValueList bad = NameValueList::fromText(QStringLiteral("mainid=77\nPARENTID=5\nNetWorkMode=mbtcp_cli"));
    size = 0;
    QCOMPARE(m->ConfigModuleObject(nullptr, MACT_SETCFGLIST, &bad, size), MRES_NOTHANDLED);
    QCOMPARE(m->GVARNOL_WorkInfo.TCPIPClient_WorkInfo.Rhost, QStringLiteral("10.1.2.3"));
    QString cy;
    size = 8;
    m->ConfigModuleObject(nullptr, MACT_GETCYMSG, &cy, size);
    QVERIFY2(cy.contains(QStringLiteral("Cli_ConnectHost")), qPrintable(cy));
    // An empty settings text in act 206 answers -1 and changes nothing.
    TModuleHandleInfo empty;
    empty.mainid = 78;
    size = SIZE_MODULEHANDLEINFO;
    QCOMPARE(m->ConfigModuleObject(nullptr, MACT_SETHANDLEINFO, &empty, size), MRES_NOTHANDLED);
    QCOMPARE(m->GVARNOL_WorkInfo.VARNOLComm_WorkInfo.Mainid, 77);

    // A module built with refused settings shows why and can still be stopped.
    auto refused = configured(QStringLiteral("NetWorkMode=mbtcp_cli"));
    size = 8;
    refused->ConfigModuleObject(nullptr, MACT_GETCYMSG, &cy, size);
    QCOMPARE(cy, getmsgstr(QStringLiteral("msg_modulehandinfoerror")) + QStringLiteral(" Cli_ConnectHost="));
    QVERIFY(refused->StopObjService());
}

void TestModuleLuaide::extFuncOpensAndFreesTheIde()
{
    auto m = configured();
    QStringList params;
    TModExtFuncPair pair{m_registry.get(), &params};
    int opened = 0;
    m_answer = [&opened](QDialog &d) {
        opened += dynamic_cast<Tlua编程界面 *>(&d) ? 1 : 0;
        return int(QDialog::Accepted);
    };
    int size = 8;
    QCOMPARE(m->ConfigModuleObject(nullptr, MACT_EXTFUNC, &pair, size), MRES_NOTHANDLED);
    size = SIZE_OBJPAIR;
    QCOMPARE(m->ConfigModuleObject(nullptr, MACT_EXTFUNC, &pair, size), MRES_DONE);
    QCOMPARE(opened, 1);
    QVERIFY(!m->Gprogluaidew);
    QCOMPARE(m->ConfigModuleObject(nullptr, MACT_EXTFUNC, &pair, size), MRES_DONE);
    QCOMPARE(opened, 2);
    m_answer = nullptr;
}

void TestModuleLuaide::checkAgree()
{
    checkRowsAgreeWithRegistry<TModule_luaide>(m_db.db(), *m_registry, QStringLiteral("MT_LUAIDE"));
}

void TestModuleLuaide::throughTheModuleList()
{
    QTemporaryDir dir(QStringLiteral(BRIMLO_TEST_TMP "/luaide-modlist-XXXXXX"));
    QVERIFY(m_db.addNode(1001, QStringLiteral("N1"), QStringLiteral("R"), 0, QStringLiteral("R|N1")));
    ModuleListWindow fx(dir.filePath(QStringLiteral("brimlo.ini")), m_svc.get(), m_registry.get());
    Tbrimlow &window = fx.window;
    TCashDbTreeView *tree = fx.tree;
    TCashDbListView_ModulebyUnit *list = fx.list;
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    QCOMPARE(list->shownNode(), 1001);

    // Add: kind picker, product picker, settings dialog.
    list->setDialogRunner([](QDialog &d) {
        auto *picker = qobject_cast<Tmanmodw *>(&d);
        return picker && picker->selectKind(QStringLiteral("MT_LUAIDE")) ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    QStringList shown;
    m_answer = [&shown](QDialog &d) {
        shown << d.windowTitle();
        if (auto *cfg = qobject_cast<Tcfgluaidew *>(&d)) {
            cfg->cbb_memolist->setCurrentText(QStringLiteral("一号泵站"));
            cfg->btn1->click();
            return d.result();
        }
        return int(QDialog::Accepted);
    };
    list->act_addmod->trigger();
    QCOMPARE(shown, (QStringList{QStringLiteral("选择产品"), getmsgstr(QStringLiteral("msg_cfgluaideparams"))}));
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("一号泵站"));
    const int module = TBaseDbListView_ByUnit::modData(list->topLevelItem(0))->ModuleHandleInfo.mainid;
    const QString params = m_db.scalar(QStringLiteral("select MODULE_PARAMS from MODULE where MAINID = ?"), {module}).toString();
    QVERIFY2(params.contains(QStringLiteral("VARNOLType=Lua控制器")), qPrintable(params));
    QVERIFY(params.contains(QStringLiteral("luadebugport=9000")));
    checkAgree();

    // Edit: a new name.
    m_answer = [](QDialog &d) {
        if (auto *cfg = qobject_cast<Tcfgluaidew *>(&d)) {
            cfg->cbb_memolist->setCurrentText(QStringLiteral("二号泵站"));
            cfg->btn1->click();
            return d.result();
        }
        return int(QDialog::Rejected);
    };
    list->topLevelItem(0)->setSelected(true);
    list->setCurrentItem(list->topLevelItem(0));
    list->act_editmod->trigger();
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("二号泵站"));
    QVERIFY(m_db.scalar(QStringLiteral("select MODULE_PARAMS from MODULE where MAINID = ?"), {module})
                .toString()
                .contains(QStringLiteral("varnolMemo=二号泵站")));
    checkAgree();

    // Its extended function opens the IDE window; closing it frees it.
    QString opened;
    m_answer = [&opened](QDialog &d) {
        if (auto *ide = dynamic_cast<Tlua编程界面 *>(&d))
            opened = ide->windowTitle() + u'|' + QString::number(ide->pageCount());
        return int(QDialog::Rejected);
    };
    list->topLevelItem(0)->setSelected(true);
    list->setCurrentItem(list->topLevelItem(0));
    list->act_extfunc->trigger();
    QCOMPARE(opened, getmsgstr(QStringLiteral("msg_varnolmaincap")) + QStringLiteral("|2"));
    checkAgree();

    // Stop and start.
    TBaseModulesBindClass *binding = nullptr;
    QVERIFY(m_registry->FindModule(binding, module));
    QVERIFY(binding->StopModuleObjService());
    QVERIFY(!binding->ServiceStarted());
    QVERIFY(binding->StartModuleObjService());
    checkAgree();

    // Delete.
    list->topLevelItem(0)->setSelected(true);
    m_prompter.queueConfirm(true); // the operator agrees to the delete
    list->act_delmod->trigger();
    QCOMPARE(list->topLevelItemCount(), 0);
    QCOMPARE(m_db.scalar(QStringLiteral("select count(*) from MODULE where MAINID = ?"), {module}).toInt(), 0);
    checkAgree();
    m_answer = nullptr;
    window.detachServices();
}

QTEST_MAIN(TestModuleLuaide)
#include "tst_module_luaide.moc"
