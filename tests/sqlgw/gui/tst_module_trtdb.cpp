/*
 * Sends the gateway module numbered acts through ConfigModuleObject and starts and stops it on
 * real loopback ports. The tests share a message pool, a console database and the service object
 * over it; configured() builds a module on these for one main id and collects the list rows it
 * raises in m_raised. Dialogs the module opens go through a replaceable runner, which lets a test
 * act inside them without an operator. The last test lets the gateway run a slow statement on
 * MariaDB, so its sessions must have ended before cleanupTestCase takes the shared objects down in
 * order.
 */
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "core/db/cashDbservice.h"
#include "core/helpers/langtext.h"
#include "core/helpers/namevaluelist.h"
#include "core/helpers/prompter.h"
#include "core/modules/basemodulebindc.h"
#include "core/modules/global_msgdef.h"
#include "devcomm/serverreaper.h"
#include "devcomm/tcpclient.h"
#include "devcomm/tcpserver.h"
#include "fixtures/testdb.h"
#include "gwdevice.h"
#include "sqlgw/gwtestenv.h"
#include "sqlgw/gui/cfgtrtdb.h"
#include "sqlgw/gui/mantdtdbw.h"
#include "sqlgw/gui/trtdbkind.h"
#include "sqlgw/module_trtdbc.h"
#include "tests/fixtures/wholevalues.h"
#include "sqlgw/sqlgwserver.h"

namespace {

// The password within settings(); portInUseShowsItsText searches the raised rows for it.
const QString kSecret = QStringLiteral("db-Secret-77");

// A complete set of settings without MAINID and PARENTID, which the handle supplies. With port 0
// the system picks a free port at the start.
QStringList settings(int port)
{
    return {QStringLiteral("ServerListIP=127.0.0.1"), QStringLiteral("ServerListPort=%1").arg(port),
            QStringLiteral("Mastertmo=0"), QStringLiteral("Slavetmo=5"), QStringLiteral("ModMemo=一号"),
            QStringLiteral("SqlType=MySQL"), QStringLiteral("SqlServerIP=127.0.0.1"), QStringLiteral("SqlServerPort=3306"),
            QStringLiteral("sqluser=gw"), QStringLiteral("sqlpwd=") + kSecret, QStringLiteral("dbname=plant")};
}

// The settings travel as one text with CR LF between the lines; an empty list gives an empty text.
TModuleHandleInfo handle(int mainid, const QStringList &lines)
{
    TModuleHandleInfo h;
    h.mainid = mainid;
    h.parentid = 3;
    h.modname = QStringLiteral("gw");
    h.modhandle = QStringLiteral("MT_TRTDB");
    h.moduleparams = lines.join(QStringLiteral("\r\n"));
    return h;
}

// Passes size on unchanged: for many acts it is the tag by which the module recognises what data
// points to, so a wrong one must be refused.
int act(TBaseModulesObjClass &m, int code, void *data, int size)
{
    return m.ConfigModuleObject(nullptr, code, data, size);
}

// Tests the connect alone, for at most 2000 ms; nothing is sent, so no device session is needed.
bool portAnswers(quint16 port)
{
    TcpClient c;
    return c.connect(QStringLiteral("127.0.0.1"), port, 2000).ok();
}

} // namespace

// The gateway module's acts, its start, stop and edit with the listener's port, and the device
// window, against a console database of its own.
class TestModuleTrtdb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void actsCheckTheirSize_data();
    void actsCheckTheirSize();
    void emptyHandleParamsRunNoSettings();
    void stopEditStartKeepsOneListener();
    void portInUseShowsItsText();
    void portThatDoesNotFitIsItsStateText_data();
    void portThatDoesNotFitIsItsStateText();
    void settingsDialogThroughTheActs();
    void deviceWindowApprovesAndRemoves();
    void deviceWindowShowsWholeColumns();
    void beforeDeleteRemovesOwnDevices();
    void stopAndRemovalDoNotWaitForAStatement_data();
    void stopAndRemovalDoNotWaitForAStatement();

private:
    std::unique_ptr<TModule_trtdb> configured(int mainid, int port, const QStringList &lines = {});
    int connCount(int mainid, const QString &uid);

    ScriptedPrompter m_prompter;
    std::unique_ptr<testdb::ConsoleDb> m_console;
    std::unique_ptr<TCashDbserivce> m_svc;
    // Modules are given its address, so it is a member and outlives the module of each test.
    ConnectionDefs m_defs;
    // Copies of the list rows raised since init(); the last one is what the list shows now.
    std::vector<TGUIIntfInfo> m_raised;
    testdb::MariaDbInfo m_maria;
};

void TestModuleTrtdb::initTestCase()
{
    QVERIFY(loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources")));
    setPrompter(&m_prompter);
    // Has to come before the first start: a started module holds a place in the message pool,
    // which MsgPoolindex() reports.
    InitPool();
    m_console = std::make_unique<testdb::ConsoleDb>(QStringLiteral("trtdbmod"));
    m_svc = std::make_unique<TCashDbserivce>();
    m_svc->setSqlConnection(m_console->db());
    // The registration is global; cleanupTestCase takes it back by setting an empty creator for
    // mt_trtdb.
    registerTrtdbKind();
    m_maria = testdb::readMariaDbInfo();
    QVERIFY2(m_maria.error.isEmpty(), qPrintable(m_maria.error));
}

void TestModuleTrtdb::cleanupTestCase()
{
    // Sessions that a stop left inside a statement end before the databases go.
    QVERIFY(ServerReaper::global().waitIdle(60000));
    // Qt keeps named connections in a global registry, so this one is removed by its name.
    QSqlDatabase::removeDatabase(QStringLiteral("gwtest-direct"));
    setTrtdbDialogRunner({});
    setModuleObjCreator(mt_trtdb, {});
    // The service works on the console database's connection, so it goes first.
    m_svc.reset();
    m_console.reset();
    FreePool();
    // The global prompter pointer refers to a member of this object and must not outlast it.
    setPrompter(nullptr);
}

void TestModuleTrtdb::init()
{
    m_prompter.clear();
    m_raised.clear();
}

// Gives null when the module refuses its settings, so each caller checks the result before using
// it.
std::unique_ptr<TModule_trtdb> TestModuleTrtdb::configured(int mainid, int port, const QStringList &lines)
{
    auto m = std::make_unique<TModule_trtdb>();
    m->setConnectionDefs(&m_defs);
    // The size tells whether data is a list row. The row is copied, because the tests read it
    // after the call has returned.
    m->OnNeedUpdateGUI = [this](TBaseModulesObjClass *, int, const void *data, int size) {
        if (size == SIZE_GUIINTFINFO)
            m_raised.push_back(*static_cast<const TGUIIntfInfo *>(data));
    };
    act(*m, MACT_SETDBSERVICE, m_svc.get(), SIZE_OBJREF);
    // Lines that are given replace the default settings as a whole, and port then has no effect.
    TModuleHandleInfo h = handle(mainid, lines.isEmpty() ? settings(port) : lines);
    if (act(*m, MACT_SETHANDLEINFO, &h, SIZE_MODULEHANDLEINFO) != MRES_DONE)
        return nullptr;
    return m;
}

void TestModuleTrtdb::actsCheckTheirSize_data()
{
    // Each row is an act number, the size sent with it, the expected answer (0 done, -1 refused)
    // and, for the text acts, the text. Where an act insists on its size, the row one byte short
    // must fail: 302 takes 13 and refuses 12, 405 takes 95 and refuses 94.
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text"); // for the text acts
    QTest::addRow("406 of 8") << 406 << 8 << 0 << "单击右键，选择扩展设置，配置参数";
    QTest::addRow("406 of 4") << 406 << 4 << -1 << "";
    // This act accepts a size that fits nothing; its text is the memo from the settings followed
    // by the name of the module kind.
    QTest::addRow("407 of any size") << 407 << 3 << 0 << "一号  SQL数据库网关";
    // The module is not started here, so the port shown is the one from the settings.
    QTest::addRow("408 of 8") << 408 << 8 << 0 << "监听端口:40100";
    QTest::addRow("408 of 4") << 408 << 4 << -1 << "";
    QTest::addRow("302 of 13") << 302 << 13 << 0 << "";
    QTest::addRow("302 of 12") << 302 << 12 << -1 << "";
    QTest::addRow("304 of 4") << 304 << 4 << -1 << "";
    QTest::addRow("307 of 8") << 307 << 8 << -1 << "";
    QTest::addRow("405 of 95") << 405 << 95 << 0 << "";
    QTest::addRow("405 of 94") << 405 << 94 << -1 << "";
    QTest::addRow("417 of 94") << 417 << 94 << -1 << "";
    QTest::addRow("206 of 127") << 206 << 127 << -1 << "";
    QTest::addRow("410 of 1") << 410 << 1 << 0 << "";
    QTest::addRow("210") << 210 << 0 << 0 << "";
    QTest::addRow("409") << 409 << 0 << 0 << "";
    QTest::addRow("412") << 412 << 4 << 0 << "";
    QTest::addRow("211") << 211 << 1 << 0 << "";
    QTest::addRow("333") << 333 << 1 << 0 << "";
    QTest::addRow("unknown") << 999 << 0 << -1 << "";
}

void TestModuleTrtdb::actsCheckTheirSize()
{
    QFETCH(int, code);
    QFETCH(int, size);
    QFETCH(int, result);
    QFETCH(QString, text);
    auto m = configured(71, 40100);
    QVERIFY(m);
    // Taken before the act: none of the acts in the table, done or refused, may change the
    // settings.
    const TTrtdb_Info before = m->info();
    // A buffer big enough for any of the records; only its tag (the size) is checked.
    TModuleHandleInfo h = handle(72, settings(1));
    TModuleObjWorkStateInfo ws;
    // A value the act has to overwrite: 302 done leaves 0, 302 refused leaves the 5.
    ws.StateCode = 5;
    TGUIIntfInfo gui;
    QString out;
    quint8 flag = 1;
    // Each act gets a pointer to the type it works on. Acts refused for their size, or with no use
    // for data, get the flag.
    void *data = code == 406 || code == 407 || code == 408 ? static_cast<void *>(&out)
                 : code == 302                             ? static_cast<void *>(&ws)
                 : code == 405 || code == 417              ? static_cast<void *>(&gui)
                 : code == 206                             ? static_cast<void *>(&h)
                 : code == 304                             ? static_cast<void *>(m_svc.get())
                                                           : static_cast<void *>(&flag);
    QCOMPARE(act(*m, code, data, size), result);
    // For acts other than the text acts the expected text is empty, so this also shows that
    // nothing was written.
    QCOMPARE(out, text);
    if (code == 302)
        QCOMPARE(ws.StateCode, result == 0 ? 0 : 5);
    if (code == 405 && result == 0) {
        QCOMPARE(gui.Mainid, 71);
        QCOMPARE(gui.modulename, QStringLiteral("一号  SQL数据库网关"));
        QCOMPARE(gui.rtmsg, QStringLiteral("监听端口:40100"));
    }
    // The flag starts as 1, so 0 proves that the act wrote its answer.
    if (code == 333)
        QCOMPARE(flag, quint8(0));
    // The refused 206 carried a handle for module 72 with port 1; none of that may have been taken
    // over.
    QCOMPARE(m->info(), before);
    QCOMPARE(m->GetGUISortID(), 0);
}

void TestModuleTrtdb::emptyHandleParamsRunNoSettings()
{
    auto m = configured(73, 40101);
    QVERIFY(m);
    TModuleHandleInfo h = handle(74, {});
    QCOMPARE(act(*m, MACT_SETHANDLEINFO, &h, SIZE_MODULEHANDLEINFO), -1);
    // The id is part of what is refused: the module remains 73 and does not become 74 with old
    // settings.
    QCOMPARE(m->info().Mainid, 73);
    // Settings missing a required value are refused and leave the module unconfigured.
    auto fresh = std::make_unique<TModule_trtdb>();
    TModuleHandleInfo partial = handle(75, {QStringLiteral("ServerListPort=1")});
    QCOMPARE(act(*fresh, MACT_SETHANDLEINFO, &partial, SIZE_MODULEHANDLEINFO), -1);
    // Without accepted settings there is nothing to listen with, so the start has to fail.
    QVERIFY(!fresh->StartObjService());
}

void TestModuleTrtdb::stopEditStartKeepsOneListener()
{
    // With port 0 the test cannot collide with a port already in use on the machine.
    auto m = configured(76, 0);
    QVERIFY(m);
    QVERIFY(m->StartObjService());
    QVERIFY(m->server());
    const quint16 port = m->server()->listenPort();
    QVERIFY(port != 0);
    QVERIFY(portAnswers(port));
    QVERIFY(m->MsgPoolindex() >= 0);
    QVERIFY(!m_raised.empty());
    // Settings port 0: the row shows the port the system chose, not 0.
    QCOMPARE(m_raised.back().rtmsg, QStringLiteral("监听端口:%1").arg(port));

    QVERIFY(m->StopObjService());
    // The server object exists while the module is started; a stop drops it and gives back the
    // place in the message pool.
    QCOMPARE(m->server(), nullptr);
    QCOMPARE(m->MsgPoolindex(), -1);
    QVERIFY(!portAnswers(port));

    // Edited to the freed port and started twice: the first listener is gone before the
    // second binds the same port, and one stop frees it again.
    QStringList lines = settings(port);
    // Unlike a handle, this act takes the settings alone, so the lines must name the ids
    // themselves.
    lines << QStringLiteral("MAINID=76") << QStringLiteral("PARENTID=3");
    // For this act the size is the number of lines, not a size in bytes.
    int size = int(lines.size());
    QCOMPARE(act(*m, MACT_SETCFGLIST, &lines, size), 0);
    QCOMPARE(m->info().ServerListPort, int(port));
    QVERIFY(m->StartObjService());
    // A second start without a stop has to close the running listener first, or binding the same
    // port would fail.
    QVERIFY(m->StartObjService());
    QVERIFY2(m->serviceStateText().isEmpty(), qPrintable(m->serviceStateText()));
    QCOMPARE(m->server()->listenPort(), port);
    QVERIFY(portAnswers(port));
    QCOMPARE(m_raised.back().rtmsg, QStringLiteral("监听端口:%1").arg(port));
    QVERIFY(m->StopObjService());
    QVERIFY(!portAnswers(port));
    TcpServer again;
    // Binding proves more than an unanswered connect: the port is really free for another
    // listener.
    QVERIFY(again.listen(QStringLiteral("127.0.0.1"), port).ok());
    again.stop(1000);
}

void TestModuleTrtdb::portInUseShowsItsText()
{
    TcpServer holder;
    // The holder gets its port from the system and keeps it, so the module's own bind must fail.
    QVERIFY(holder.listen(QStringLiteral("127.0.0.1"), 0).ok());
    auto m = configured(77, holder.serverPort());
    QVERIFY(m);
    QVERIFY(!m->StartObjService());
    QCOMPARE(m->server(), nullptr);
    const QString text = m->serviceStateText();
    QVERIFY(!text.isEmpty());
    QVERIFY(!m_raised.empty());
    // The failure's text takes the place of the port in the list row, where the operator sees it.
    QCOMPARE(m_raised.back().rtmsg, text);
    // The password shows in none of the module's list texts.
    for (const TGUIIntfInfo &g : m_raised)
        for (const QString &t : {g.modulename, g.cfgmsg, g.cymsg, g.rtmsg, g.modnote, g.extmsg})
            QVERIFY(!t.contains(kSecret));
    // Stopping after a failed start is allowed and succeeds.
    QVERIFY(m->StopObjService());
    holder.stop(1000);
    // The whole password gives way to six stars, whatever its length, while the text around it is
    // kept.
    QCOMPARE(withoutSecret(QStringLiteral("login a:") + kSecret, kSecret), QStringLiteral("login a:******"));
}

void TestModuleTrtdb::portThatDoesNotFitIsItsStateText_data()
{
    QTest::addColumn<int>("port");
    // Cut to 16 bits, 70000 would become 4464, 65536 would become 0 and -1 would become 65535, and
    // the module would listen on a port nobody entered. The range has to be checked on the full
    // int.
    QTest::addRow("70000, not 4464") << 70000;
    QTest::addRow("65536, not 0") << 65536;
    QTest::addRow("negative") << -1;
}

void TestModuleTrtdb::portThatDoesNotFitIsItsStateText()
{
    QFETCH(int, port);
    auto m = configured(78, port);
    QVERIFY(m);
    QVERIFY(!m->StartObjService());
    QCOMPARE(m->server(), nullptr);
    const QString text = m->serviceStateText();
    // The module accepts 0, which leaves the choice to the system; the settings dialog starts at
    // 1.
    QVERIFY2(text.contains(u"0 到 65535") && text.contains(QString::number(port)), qPrintable(text));
    QVERIFY(!m_raised.empty());
    QCOMPARE(m_raised.back().rtmsg, text);
    // Tries the port the number would be cut to, for example 4464 for 70000; nothing may listen
    // there.
    QVERIFY(!portAnswers(quint16(port)));
    QVERIFY(m->StopObjService());
}

void TestModuleTrtdb::settingsDialogThroughTheActs()
{
    auto m = configured(78, 40102);
    QVERIFY(m);
    QString shownMemo;
    // The runner holds this by reference, so changing it below changes what the next dialog run
    // types in.
    QString key = QStringLiteral("00112233445566FF");
    // Takes the place of the dialog's own modal loop: it gets the finished dialog, works on its
    // widgets and returns the result the operator would have caused.
    setTrtdbDialogRunner([&](QDialog &d) {
        auto *cfg = qobject_cast<Tcfgtrtdbw *>(&d);
        if (!cfg)
            return int(QDialog::Rejected);
        shownMemo = cfg->mirrowmemo->text();
        cfg->ServerListPort->setValue(40103);
        cfg->ed_sershark->setText(key);
        return int(QDialog::Accepted);
    });
    QStringList lines;
    int size = SIZE_OBJREF;
    QCOMPARE(act(*m, MACT_GUIEDIT, &lines, size), MRES_ACCEPTED);
    // The memo was already in its field when the runner was called, so the dialog is filled before
    // it is shown.
    QCOMPARE(shownMemo, QStringLiteral("一号"));
    QCOMPARE(NameValueList(lines).value(QStringLiteral("ServerListPort")), QStringLiteral("40103"));
    QCOMPARE(NameValueList(lines).value(QStringLiteral("MAINID")), QStringLiteral("78"));
    // An accepted edit reaches the module itself as well as the caller's lines.
    QCOMPARE(m->info().ServerListPort, 40103);
    // A bad key: refused with its text, the module keeps its settings.
    key = QStringLiteral("0011");
    // The runner still answers Accepted; it is the dialog's key check that turns the act into a
    // cancelled one.
    QCOMPARE(act(*m, MACT_GUIEDIT, &lines, size), MRES_CANCELLED);
    QCOMPARE(m_prompter.texts(), QStringList{getmsgstr(QStringLiteral("msg_serkeymust8byte"))});
    QCOMPARE(m->info().ServerListPort, 40103);
    setTrtdbDialogRunner([](QDialog &) { return int(QDialog::Rejected); });
    QCOMPARE(act(*m, MACT_GUICONFIG, &lines, size), MRES_CANCELLED);
    // Takes out the test's own runner, so later tests do not meet it. The same holds at the end of
    // the device window test, whose runner refers to local variables.
    setTrtdbDialogRunner({});
}

void TestModuleTrtdb::deviceWindowApprovesAndRemoves()
{
    auto m = configured(79, 0);
    QVERIFY(m);
    QSqlQuery q(m_console->db());
    QVERIFY(q.exec(QStringLiteral("insert into TDTDB_UNREGUID (PARENTID, UID, LASTIP, UPDEVNAME, ATSRVPORT) values "
                                  "(79, 'aabbccddeeff0011', '127.0.0.1:5000', 'pump', 40111)")));
    // A device of another module, number 80: the window must not show it, and removing a device of
    // 79 must leave it alone.
    QVERIFY(q.exec(QStringLiteral("insert into TDTDB_UNREGUID (PARENTID, UID, ATSRVPORT) values (80, 'ffff', 1)")));
    bool shown = false;
    setTrtdbDialogRunner([&](QDialog &d) {
        auto *w = qobject_cast<Tmantdtdbw *>(&d);
        if (!w)
            return int(QDialog::Rejected);
        shown = true;
        // The checks sit in an inner lambda without a result because a failing QCOMPARE does a
        // plain return, which would not compile in a runner that returns int.
        [&] {
            QCOMPARE(w->windowTitle(), QStringLiteral("SQL Server网关配置"));
            QCOMPARE(w->unregistered->rowCount(), 1);
            QCOMPARE(w->unregistered->item(0, 0)->text(), QStringLiteral("aabbccddeeff0011"));
            // Approval needs a table name; without one it is refused with a single message and the
            // device stays where it is.
            QVERIFY(!w->approve(0, QString()));
            QCOMPARE(m_prompter.texts().size(), 1);
            // The button works on the selected row, so the row is selected before the click.
            w->unregistered->selectRow(0);
            w->tableName->setText(QStringLiteral("gw_data"));
            w->approveButton->click();
            QCOMPARE(w->unregistered->rowCount(), 0);
            QCOMPARE(w->registered->rowCount(), 1);
            QCOMPARE(w->registered->item(0, 1)->text(), QStringLiteral("gw_data"));
            QCOMPARE(w->registered->item(0, 2)->text(), QStringLiteral("40111"));
        }();
        return int(QDialog::Accepted);
    });
    QStringList params;
    TModExtFuncPair pair{nullptr, &params};
    QCOMPARE(act(*m, MACT_EXTFUNC, &pair, SIZE_OBJPAIR), 0);
    // If the runner was not called, the checks inside it did not run; this keeps the test from
    // passing empty.
    QVERIFY(shown);
    // Asks the database too: approval has to carry the name and port over from the unregistered
    // row and store the table name.
    QVERIFY(q.exec(QStringLiteral("select UID, DBTABLE, ATSRVPORT, UPDEVNAME from TDTDB_UID where PARENTID = 79")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("aabbccddeeff0011"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("gw_data"));
    QCOMPARE(q.value(2).toInt(), 40111);
    QCOMPARE(q.value(3).toString(), QStringLiteral("pump"));
    q.finish();

    // Removed again from a second window: the module's other rows stay.
    Tmantdtdbw w;
    // Without a running server the window still works on the database, so devices can be removed
    // while the module is stopped.
    w.setModule(m->info(), m_console->db(), nullptr);
    QCOMPARE(w.registered->rowCount(), 1);
    QVERIFY(w.remove(0));
    QCOMPARE(w.registered->rowCount(), 0);
    QVERIFY(q.exec(QStringLiteral("select count(*) from TDTDB_UNREGUID where PARENTID = 80")) && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    q.finish();
    setTrtdbDialogRunner({});
}

void TestModuleTrtdb::deviceWindowShowsWholeColumns()
{
    auto m = configured(81, 0);
    QVERIFY(m);
    QSqlQuery q(m_console->db());
    // The values are long on purpose: a 32 digit id, and an address with port of 21 characters,
    // the longest an IPv4 one can be.
    QVERIFY(q.exec(QStringLiteral("insert into TDTDB_UNREGUID (PARENTID, UID, LASTIP, UPDEVNAME, LASTUPDATE, ATSRVPORT) values "
                                  "(81, '00112233445566778899aabbccddeeff', '192.168.100.200:65535', '二号泵站进水阀', "
                                  "'2026-12-31 23:59:58', 55533)")));
    QVERIFY(q.exec(QStringLiteral("insert into TDTDB_UID (PARENTID, UID, DBTABLE, ATSRVPORT, CONNCNT, LASTUPDATE, WRDBSTATE) values "
                                  "(81, 'ffeeddccbbaa99887766554433221100', 'gw_pump_station_data', 55533, 12, "
                                  "'2026-12-31 23:59:59', '写入成功')")));
    q.finish();
    Tmantdtdbw w;
    w.setModule(m->info(), m_console->db(), nullptr);
    w.show();
    // The widths checked below count once the window is really on screen and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.width() <= 1280 && w.height() <= 900);
    QCOMPARE(w.unregistered->rowCount(), 1);
    QCOMPARE(w.registered->rowCount(), 1);
    // cutColumns names the columns whose values do not fit; the list must be empty and is printed
    // when it is not.
    for (const QTableView *grid : {static_cast<QTableView *>(w.unregistered), static_cast<QTableView *>(w.registered)})
        QVERIFY2(wholevalues::cutColumns(*grid).isEmpty(), qPrintable(wholevalues::cutColumns(*grid).join(u'|')));
    // Side by side: the columns fit the window's width without scrolling.
    for (const QTableView *grid : {static_cast<QTableView *>(w.unregistered), static_cast<QTableView *>(w.registered)})
        QVERIFY(grid->horizontalHeader()->length() <= grid->viewport()->width());
    const QString shot = QStringLiteral(BRIMLO_TEST_TMP "/mantdtdbw.png");
    // The picture is for a person to look at; the test checks just that it could be saved.
    QVERIFY(w.grab().save(shot));
    qInfo("screenshot: %s", qPrintable(shot));
}

void TestModuleTrtdb::beforeDeleteRemovesOwnDevices()
{
    auto m = configured(81, 0);
    QVERIFY(m);
    QSqlQuery q(m_console->db());
    QVERIFY(q.exec(QStringLiteral("insert into TDTDB_UID (PARENTID, UID) values (81, 'a1')")));
    // The control row: a delete that ignored the module id would take it as well.
    QVERIFY(q.exec(QStringLiteral("insert into TDTDB_UID (PARENTID, UID) values (82, 'b1')")));
    TModuleObjWorkStateInfo ws;
    // Any other row under 81, such as the one deviceWindowShowsWholeColumns stores, has to go in
    // the same act.
    QCOMPARE(act(*m, MACT_BEFOREDELETE, &ws, SIZE_MODOBJWORKSTATE), 0);
    QVERIFY(q.exec(QStringLiteral("select PARENTID from TDTDB_UID where PARENTID in (81, 82)")) && q.next());
    QCOMPARE(q.value(0).toInt(), 82);
    // With 82 read first, a second row would mean that a device of 81 was left behind.
    QVERIFY(!q.next());
    q.finish();
}

// Gives -1 when the device has no row, which sets a removed device apart from a registered one
// with no connection, whose count is 0.
int TestModuleTrtdb::connCount(int mainid, const QString &uid)
{
    const QVariant n = gwtest::scalar(m_console->db(), QStringLiteral("select CONNCNT from TDTDB_UID where PARENTID = ? and UID = ?"),
                                      {mainid, uid});
    return n.isValid() ? n.toInt() : -1;
}

void TestModuleTrtdb::stopAndRemovalDoNotWaitForAStatement_data()
{
    QTest::addColumn<bool>("remove"); // the device removed in the device window, else the module stopped
    QTest::addRow("device removed") << true;
    QTest::addRow("module stopped") << false;
}

// A device's 10 s statement: the operator's action returns at once, the event loop turns while
// the statement still runs, the device's connection ends without its reply, and the connection
// counts come back to what is connected once the session has ended.
void TestModuleTrtdb::stopAndRemovalDoNotWaitForAStatement()
{
    QFETCH(bool, remove);
    // Each data row has its own main id, so neither its devices nor its statement can be mixed up
    // with the other's.
    const int mainid = remove ? 85 : 86;
    QStringList lines{QStringLiteral("ServerListIP=127.0.0.1"), QStringLiteral("ServerListPort=0"), QStringLiteral("Mastertmo=0"),
                      QStringLiteral("Slavetmo=60"), QStringLiteral("SqlType=MySQL"), QStringLiteral("SqlServerIP=") + m_maria.host,
                      QStringLiteral("SqlServerPort=%1").arg(m_maria.port), QStringLiteral("sqluser=") + m_maria.user,
                      QStringLiteral("sqlpwd=") + m_maria.password, QStringLiteral("dbname=") + m_maria.database};
    auto m = configured(mainid, 0, lines);
    QVERIFY(m);
    QVERIFY(m->StartObjService());
    const quint16 port = m->server()->listenPort();
    const QString slow = QStringLiteral("0a0b0c0d0e0f1001"), idle = QStringLiteral("0a0b0c0d0e0f1002");
    // Both devices are registered beforehand for the port just chosen, with a count of 0, so a
    // later 1 comes from the gateway.
    for (const QString &uid : {slow, idle})
        QVERIFY(gwtest::run(m_console->db(), QStringLiteral("insert into TDTDB_UID (PARENTID, UID, DBTABLE, ATSRVPORT, CONNCNT) "
                                                            "values (?, ?, 'gw_data', ?, 0)"),
                            {mainid, uid, int(port)}));
    // The main id makes the text unique on the server, as in "where 85 = 85"; the condition is
    // true and changes nothing.
    const QString statement = QStringLiteral("select sleep(10) from dual where %1 = %1").arg(mainid);
    // Looks for exactly this text among the statements MariaDB is running, over a connection of
    // the test's own.
    const auto running = [&] {
        return gwtest::scalar(gwtest::mariadb(m_maria),
                              QStringLiteral("select count(*) from information_schema.processlist where info = ?"), {statement})
            .toInt();
    };
    GwDevice a, b;
    QVERIFY(a.connect(port));
    QVERIFY(b.connect(port));
    // The idle device completes one request first, so its session is known to work before the slow
    // one is held up.
    QVERIFY(b.sendText(idle, QStringLiteral("&&sqlcmd=execsql;command=select 1")));
    QVERIFY(b.reply());
    QVERIFY(a.sendText(slow, QStringLiteral("&&sqlcmd=execsql;command=") + statement));
    // The action must not start before the statement does, or there would be nothing to wait for
    // and the test would prove nothing.
    QTRY_COMPARE_WITH_TIMEOUT(running(), 1, 20000);
    // The counts are written behind the devices' requests: waited for, not read at once.
    QTRY_COMPARE_WITH_TIMEOUT(connCount(mainid, slow), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(connCount(mainid, idle), 1, 10000);

    // The tick records whether the slow session was still inside its statement.
    TSqlGWServer *server = m->server();
    bool ticked = false, statementRan = false;
    // The tick is set before the action and needs the event loop. If the action blocked until the
    // statement ended, the tick would come too late to find the session alive.
    QTimer::singleShot(50, this, [&] {
        ticked = true;
        // On removal the server still counts both sessions. After a stop the module has dropped
        // its server, so the pointer is not touched and the reaper is asked instead.
        statementRan = remove ? server->SlaveCliCnt() == 2 : ServerReaper::global().pending() > 0;
    });
    QElapsedTimer took;
    took.start();
    if (remove) {
        Tmantdtdbw w;
        w.setModule(m->info(), m_console->db(), server);
        // The row is looked up by id, as the order of the devices in the window is not assumed.
        int row = -1;
        for (int r = 0; r < w.registered->rowCount(); ++r)
            if (w.registered->item(r, 0)->text() == slow)
                row = r;
        QVERIFY(w.remove(row));
    } else {
        QVERIFY(m->StopObjService());
    }
    // 5.5 s is well below the 10 s of the statement, so an action that waited for it would be
    // caught.
    QVERIFY2(took.elapsed() < 5500, qPrintable(QString::number(took.elapsed())));
    QTRY_VERIFY(ticked);
    QVERIFY(statementRan);
    QVERIFY(a.closedByGateway(30000));
    // The connection closed without an answer to the slow request.
    QVERIFY(!a.reply(0));

    if (remove) {
        // The other device's session goes on; the removed one leaves nothing behind.
        QTRY_COMPARE_WITH_TIMEOUT(server->SlaveCliCnt(), 1, 30000);
        // The device's row is gone for good: the session that ended later must not write it back,
        // nor enter the device in the log or among the unregistered ones, as the next checks show.
        QCOMPARE(connCount(mainid, slow), -1);
        QCOMPARE(gwtest::scalar(m_console->db(), QStringLiteral("select count(*) from TDTDB_LOG where UID = ?"), {slow}).toInt(), 0);
        QCOMPARE(gwtest::scalar(m_console->db(), QStringLiteral("select count(*) from TDTDB_UNREGUID where UID = ?"), {slow}).toInt(), 0);
        QCOMPARE(connCount(mainid, idle), 1);
        // A fresh request proves that the other session still works, not merely that it is still
        // counted.
        QVERIFY(b.sendText(idle, QStringLiteral("&&sqlcmd=execsql;command=select 2")));
        QVERIFY(b.reply());
        QVERIFY(m->StopObjService());
    }
    // The counts are final once the ended sessions are cleared away, so this wait comes before the
    // last checks.
    QVERIFY(ServerReaper::global().waitIdle(30000));
    QCOMPARE(running(), 0);
    QCOMPARE(connCount(mainid, idle), 0);
    if (!remove)
        QCOMPARE(connCount(mainid, slow), 0);
}

QTEST_MAIN(TestModuleTrtdb)
#include "tst_module_trtdb.moc"
