#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "core/db/cashDbservice.h"
#include "core/db/connectiondefs.h"
#include "core/gui/brimlow.h"
#include "devcomm/tcpserver.h"
#include "core/gui/cashDbListView_ModuleByunit.h"
#include "core/gui/cashDbTreeView.h"
#include "core/gui/manmodw.h"
#include "core/helpers/inifile.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "core/modules/Moduledistc.h"
#include "core/modules/basemodulebindc.h"
#include "core/modules/global_msgdef.h"
#include "core/modules/modfrmobj.h"
#include "devcomm/serverreaper.h"
#include "rservice/gui/cfgrservicew.h"
#include "rservice/gui/module_rservice.h"
#include "rservice/gui/rsenv.h"
#include "rservice/gui/rservicew.h"
#include "rservice/rserviceserver.h"
#include "tests/core/gui/treetestdb.h"
#include "tests/fixtures/moduleregistry.h"
#include "tests/fixtures/modulelistwindow.h"
#include "rswindowstart.h"

// The remote-service module: its act codes, its settings, and its life in the module list.
class TestModuleRservice final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void actCodes_data();
    void actCodes();
    void settingsRegisterOnlyWhenChanged();
    void telnetWithArguments();
    void throughTheModuleList();

private:
    std::unique_ptr<TModule_rservice> configured(const QString &params = QStringLiteral("varnolMemo=远程"));
    void checkAgree();

    TreeTestDb m_db;
    std::unique_ptr<TCashDbserivce> m_svc;
    std::unique_ptr<TModFrmObj> m_frm;
    std::unique_ptr<TModuleDist> m_registry;
    ScriptedPrompter m_prompter;
    QTemporaryDir m_programDir{QStringLiteral(BRIMLO_TEST_TMP "/module-rservice-XXXXXX")};
    std::unique_ptr<IniFile> m_ini;
    QStringList m_started;
    std::function<int(QDialog &)> m_answer;
    QStringList m_passwords;
};

void TestModuleRservice::initTestCase()
{
    QVERIFY(loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources")));
    QVERIFY(m_programDir.isValid());
    initProgramFolders(m_programDir.path());
    m_ini = std::make_unique<IniFile>(m_programDir.filePath(QStringLiteral("brimlo.ini")));
    m_db.open(QStringLiteral("tst_module_rservice"));
    QVERIFY(m_db.reset({QStringLiteral("R")}));
    setPrompter(&m_prompter);
    InitPool();
    m_svc = std::make_unique<TCashDbserivce>();
    m_svc->setSqlConnection(m_db.db());
    m_frm = std::make_unique<TModFrmObj>(m_svc.get());
    m_registry = std::make_unique<TModuleDist>();
    m_registry->setCashDbserivce(m_svc.get());
    m_registry->setModFrmObj(m_frm.get());
    registerRserviceKind();
    TRserviceEnv env;
    env.ini = [this] { return m_ini.get(); };
    env.runDialog = [this](QDialog &d) { return m_answer ? m_answer(d) : int(QDialog::Rejected); };
    env.starter = [this](const QString &program, const QStringList &args, const QString &) {
        m_started << program + u'|' + args.join(u' ');
        return true;
    };
    setRserviceEnv(env);
    setModPwdAsker([this](const QString &, const QString &, QString &typed) {
        if (m_passwords.isEmpty())
            return false;
        typed = m_passwords.takeFirst();
        return true;
    });
}

void TestModuleRservice::cleanupTestCase()
{
    setModPwdAsker({});
    setRserviceEnv({});
    setModuleObjCreator(mt_rservice, {});
    m_registry.reset();
    m_svc.reset();
    FreePool();
    setPrompter(nullptr);
    m_db.close();
}

std::unique_ptr<TModule_rservice> TestModuleRservice::configured(const QString &params)
{
    auto m = std::make_unique<TModule_rservice>();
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

void TestModuleRservice::actCodes_data()
{
    QTest::addColumn<int>("act");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("answer");
    const QList<std::pair<int, int>> sized{{MACT_GUILINK, 1},         {3011, 1},
                                           {MACT_GETSORTDATA, 4},     {MACT_SETGUIITEMINDEX, 95},
                                           {MACT_GETEXTWORKSTATE, 2}, {422, 1},
                                           {3008, 8},                 {3009, 190},
                                           {3012, 8},                 {MACT_GETGUIINFO, 95},
                                           {MACT_GETWORKSTATE, 13},   {MACT_SETHANDLEINFO, 128},
                                           {MACT_SETMODFRMOBJ, 8},    {MACT_AFTEREXTFUNC, 4}};
    for (const auto &[act, size] : sized) {
        QTest::addRow("%d right size", act) << act << size << MRES_DONE;
        QTest::addRow("%d wrong size", act) << act << size + 1 << MRES_NOTHANDLED;
    }
    for (int act : {MACT_GETCYMSG, MACT_GETCFGMSG, MACT_GETRTMSG, 210, MACT_TRACKLOCK, MACT_QUERYDATA, 329,
                    MACT_BEFOREDELETE, 409, MACT_SETMODULEDIST})
        QTest::addRow("%d any size", act) << act << 3 << MRES_DONE;
    QTest::addRow("unknown") << 9999 << 0 << MRES_NOTHANDLED;
}

void TestModuleRservice::actCodes()
{
    QFETCH(int, act);
    QFETCH(int, size);
    QFETCH(int, answer);
    auto m = configured();
    QString text;
    TGUIIntfInfo gui;
    gui.GUIItemIndex = 6;
    TModuleObjWorkStateInfo state;
    state.StateCode = -9;
    TMEWSFlags flags;
    TModuleHandleInfo info;
    info.mainid = 77;
    info.moduleparams = QStringLiteral("varnolMemo=远程");
    QStringList lines{QStringLiteral("a"), QStringLiteral("b")};
    std::int32_t value = 5;
    std::uint8_t byte = 0;
    void *data = &value;
    switch (act) {
    case MACT_GETCYMSG: case MACT_GETCFGMSG: case MACT_GETRTMSG: data = &text; break;
    case MACT_SETGUIITEMINDEX: case MACT_GETGUIINFO: data = &gui; break;
    case MACT_GETWORKSTATE: data = &state; break;
    case MACT_GETEXTWORKSTATE: data = &flags; break;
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
    case MACT_GETCYMSG: QCOMPARE(text, getmsgstr(QStringLiteral("msg_showrservicee"))); break;
    case MACT_GETRTMSG: QCOMPARE(text, QString::fromUtf8(kRsServerStopped)); break; // nothing started it
    case MACT_GETCFGMSG: QCOMPARE(text, getmsgstr(QStringLiteral("msg_showluamod"), {QStringLiteral("远程")})); break;
    case MACT_GETSORTDATA: QCOMPARE(value, 77); break;
    case MACT_AFTEREXTFUNC: QCOMPARE(value, 0); break;
    case 422: QCOMPARE(byte, 1); break;
    case 3008: QCOMPARE(m->GActMsgInfo, lines); break;
    case MACT_SETGUIITEMINDEX: QCOMPARE(m->GGUIIntfInfo.GUIItemIndex, 6); break;
    case MACT_GETGUIINFO:
        QCOMPARE(gui.cymsg, getmsgstr(QStringLiteral("msg_showrservicee")));
        QCOMPARE(gui.Mainid, 77);
        QCOMPARE(gui.ModuleObject, m.get());
        break;
    case MACT_GETWORKSTATE: QCOMPARE(state.StateCode, 0); break;
    case MACT_SETHANDLEINFO: QVERIFY(info.moduleparams.contains(QStringLiteral("poolname=rservice77"))); break;
    default: break;
    }
    QCOMPARE(m->GetGUISortID(), 1077);
}

void TestModuleRservice::settingsRegisterOnlyWhenChanged()
{
    auto m = configured(QStringLiteral("varnolMemo=远程\nmysqlpwd=geheim"));
    QCOMPARE(m->registrations(), 1);
    // Defaults are written back, and the definition is registered under the module's name.
    const NameValueList &s = m->GModuleCfglist;
    QCOMPARE(s.value(QStringLiteral("project")), QStringLiteral("默认项目"));
    QCOMPARE(s.value(QStringLiteral("maindb")), QStringLiteral("0"));
    QCOMPARE(s.value(QStringLiteral("poolname")), QStringLiteral("rservice77"));
    QCOMPARE(s.value(QStringLiteral("setupmodpwd")), QString());
    QVERIFY(ConnectionDefs::global().contains(QStringLiteral("rservice77")));
    NameValueList same = s;
    int size = 0;
    QCOMPARE(m->ConfigModuleObject(nullptr, MACT_SETCFGLIST, &same, size), MRES_DONE);
    QCOMPARE(m->registrations(), 1);
    NameValueList other = s;
    other.setValue(QStringLiteral("project"), QStringLiteral("二期"));
    QCOMPARE(m->ConfigModuleObject(nullptr, MACT_SETCFGLIST, &other, size), MRES_DONE);
    QCOMPARE(m->registrations(), 2);
    // Settings without a main id are refused and change nothing.
    NameValueList bad(QStringList{QStringLiteral("mainid=x"), QStringLiteral("PARENTID=1")});
    QCOMPARE(m->ConfigModuleObject(nullptr, MACT_SETCFGLIST, &bad, size), MRES_NOTHANDLED);
    QCOMPARE(m->GModuleCfglist.value(QStringLiteral("project")), QStringLiteral("二期"));
    // The database password shows in none of the module's texts.
    TGUIIntfInfo gui;
    size = SIZE_GUIINTFINFO;
    QCOMPARE(m->ConfigModuleObject(nullptr, MACT_GETGUIINFO, &gui, size), MRES_DONE);
    for (const QString &t : {gui.modulename, gui.cfgmsg, gui.cymsg, gui.rtmsg, gui.modnote})
        QVERIFY(!t.contains(QStringLiteral("geheim")));
    QVERIFY(!ConnectionDefs::global().definition(QStringLiteral("rservice77"))->describe().contains(QStringLiteral("geheim")));
}

void TestModuleRservice::telnetWithArguments()
{
    m_started.clear();
    auto m = configured(QStringLiteral("Cli_ConnectHost=10.1.2.3"));
    int size = 0;
    QCOMPARE(m->ConfigModuleObject(nullptr, MACT_TELNET, nullptr, size), MRES_DONE);
    QCOMPARE(m_started, QStringList{programFolder() + QStringLiteral("corvin/corvint|10.1.2.3 23")});
}

void TestModuleRservice::checkAgree()
{
    checkRowsAgreeWithRegistry<TModule_rservice>(m_db.db(), *m_registry, QStringLiteral("MT_RSERVICE"));
}

void TestModuleRservice::throughTheModuleList()
{
    QTemporaryDir dir(QStringLiteral(BRIMLO_TEST_TMP "/rservice-modlist-XXXXXX"));
    QVERIFY(m_db.addNode(1001, QStringLiteral("N1"), QStringLiteral("R"), 0, QStringLiteral("R|N1")));
    ModuleListWindow fx(dir.filePath(QStringLiteral("brimlo.ini")), m_svc.get(), m_registry.get());
    Tbrimlow &window = fx.window;
    TCashDbTreeView *tree = fx.tree;
    TCashDbListView_ModulebyUnit *list = fx.list;
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));

    // Add: kind picker, settings dialog.
    list->setDialogRunner([](QDialog &d) {
        auto *picker = qobject_cast<Tmanmodw *>(&d);
        return picker && picker->selectKind(QStringLiteral("MT_RSERVICE")) ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    m_answer = [](QDialog &d) {
        if (auto *cfg = dynamic_cast<T配置远程服务参数 *>(&d)) {
            cfg->cbb_memolist->setCurrentText(QStringLiteral("一号远程"));
            cfg->lbledt_setupmodpwd->setText(QStringLiteral("pw1"));
            cfg->btn1->click();
            return d.result();
        }
        return int(QDialog::Rejected);
    };
    list->act_addmod->trigger();
    QCOMPARE(list->topLevelItemCount(), 1);
    const int module = TBaseDbListView_ByUnit::modData(list->topLevelItem(0))->ModuleHandleInfo.mainid;
    QString params = m_db.scalar(QStringLiteral("select MODULE_PARAMS from MODULE where MAINID = ?"), {module}).toString();
    QVERIFY2(params.contains(QStringLiteral("varnolMemo=一号远程")), qPrintable(QString(params).replace(u"\r\n"_qs, u"|"_qs)));
    QVERIFY(params.contains(QStringLiteral("[VARNOLPARAMS]")));
    checkAgree();
    TBaseModulesBindClass *binding = nullptr;
    QVERIFY(m_registry->FindModule(binding, module));
    auto *mod = dynamic_cast<TModule_rservice *>(binding->ModuleObj.get());
    QVERIFY(mod && mod->G远程服务主窗体);
    QCOMPARE(mod->GModuleCfglist.value(QStringLiteral("poolname")), QStringLiteral("rservice%1").arg(module));
    QVERIFY(ConnectionDefs::global().contains(QStringLiteral("rservice%1").arg(module)));

    // Edit: the settings password is asked first; a wrong one changes nothing.
    bool dialogShown = false;
    m_answer = [&dialogShown](QDialog &d) {
        if (auto *cfg = dynamic_cast<T配置远程服务参数 *>(&d)) {
            dialogShown = true;
            cfg->LE项目名称->setText(QStringLiteral("二期"));
            cfg->btn1->click();
            return d.result();
        }
        return int(QDialog::Rejected);
    };
    m_passwords = {QStringLiteral("wrong")};
    list->topLevelItem(0)->setSelected(true);
    list->setCurrentItem(list->topLevelItem(0));
    list->act_editmod->trigger();
    QVERIFY(!dialogShown);
    QVERIFY(!m_db.scalar(QStringLiteral("select MODULE_PARAMS from MODULE where MAINID = ?"), {module})
                 .toString()
                 .contains(QStringLiteral("project=二期")));
    m_passwords = {QStringLiteral("pw1")};
    list->topLevelItem(0)->setSelected(true);
    list->setCurrentItem(list->topLevelItem(0));
    list->act_editmod->trigger();
    QVERIFY(dialogShown);
    QVERIFY(m_db.scalar(QStringLiteral("select MODULE_PARAMS from MODULE where MAINID = ?"), {module})
                .toString()
                .contains(QStringLiteral("project=二期")));
    checkAgree();

    // Stop and start: a started server is stopped with the module, and a start leaves one listener.
    QVERIFY(m_registry->FindModule(binding, module));
    mod = dynamic_cast<TModule_rservice *>(binding->ModuleObj.get());
    QVERIFY(mod && mod->G远程服务主窗体);
    T远程服务主窗体 *w = mod->G远程服务主窗体;
    w->LE监听IP->setText(QStringLiteral("127.0.0.1"));
    QVERIFY2(startOnHeldPorts(*w, m_prompter), qPrintable(m_prompter.texts().join(u'|')));
    QTRY_COMPARE(window.lastModuleState(module).rtmsg, getmsgstr(QStringLiteral("msg_runrservice")));
    // A restart on a port in use fails: the module's row shows the server's text, the window
    // shows it stopped.
    {
        TcpServer holder;
        QVERIFY(holder.listen(QStringLiteral("127.0.0.1"), 0).ok());
        w->LE监听端口->setText(QString::number(holder.serverPort()));
        m_prompter.clear();
        m_prompter.queueConfirm(true);
        w->Button2->click();
        // The save runs off the window's thread; the bind follows on it when the save is in.
        const bool over = serverActionOver(*w);
        holder.stop(1000);
        QVERIFY(over);
    }
    QVERIFY(!w->server()->isRunning());
    QCOMPARE(w->LE当前状态->text(), QStringLiteral("停止"));
    QVERIFY(!w->server()->lastError().isEmpty());
    QCOMPARE(m_prompter.texts(), QStringList{w->server()->lastError()});
    QTRY_COMPARE(window.lastModuleState(module).rtmsg, w->server()->lastError());
    QVERIFY2(startOnHeldPorts(*w, m_prompter), qPrintable(m_prompter.texts().join(u'|')));
    QTRY_COMPARE(window.lastModuleState(module).rtmsg, getmsgstr(QStringLiteral("msg_runrservice")));
    // Stopped in its window, the row says so.
    m_prompter.queueConfirm(true);
    w->Button3->click();
    QTRY_COMPARE(window.lastModuleState(module).rtmsg, QString::fromUtf8(kRsServerStopped));
    QVERIFY2(startOnHeldPorts(*w, m_prompter), qPrintable(m_prompter.texts().join(u'|')));
    QTRY_COMPARE(window.lastModuleState(module).rtmsg, getmsgstr(QStringLiteral("msg_runrservice")));
    QVERIFY(binding->StopModuleObjService());
    QVERIFY(!w->server()->isRunning());
    QVERIFY(binding->StartModuleObjService());
    checkAgree();

    // Delete: the module's window and server go with it.
    m_passwords = {QStringLiteral("pw1")};
    QPointer<T远程服务主窗体> gone = w;
    list->topLevelItem(0)->setSelected(true);
    m_prompter.queueConfirm(true); // the operator agrees to the delete
    list->act_delmod->trigger();
    QCOMPARE(list->topLevelItemCount(), 0);
    QCOMPARE(m_db.scalar(QStringLiteral("select count(*) from MODULE where MAINID = ?"), {module}).toInt(), 0);
    QVERIFY(!gone);
    QVERIFY(ServerReaper::global().waitIdle(30000)); // its server ends off this thread
    checkAgree();
    m_answer = nullptr;
    window.detachServices();
}

QTEST_MAIN(TestModuleRservice)
#include "tst_module_rservice.moc"
