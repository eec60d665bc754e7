/*
 * Drives the Lua IDE window through its own widgets and checks its pages, the stored project, the
 * frames that reach simulated controllers, the progress window and the error marks. Questions and
 * messages for the operator go to m_prompter, and file names, code names and the target window go
 * through functions given to setDialogs, so no modal dialog holds up a run. One database and one
 * program folder serve the whole class, which is why the tests use project names of their own.
 * Uploads and debug links run beside the test, so their effects are awaited with QTRY macros.
 */
#include <QButtonGroup>
#include <QPointer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <Qsci/qscilexerlua.h>
#include <Qsci/qsciscintilla.h>

#include "core/db/cashDbservice.h"
#include "core/helpers/ansicodec.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "core/types/typedefvclc.h"
#include "lua/gui/luaeditor.h"
#include "lua/gui/luaidew.h"
#include "lua/gui/plcnetmsgw.h"
#include "lua/gui/selprogtagdevw.h"
#include "lua/luaidedebugger.h"
#include "luacontroller.h"
#include "tests/fixtures/testdb.h"

using Peer = LuaControllerPeer;

// The IDE window, its target-device and progress windows, against a fresh console database
// and the simulated controller.
class TestLuaIdew final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void vmCountBuildsPages_data();
    void vmCountBuildsPages();
    void targetDeviceRules();
    void targetDebugPortRange_data();
    void targetDebugPortRange();
    void uploadShowsStepsAndEndsWithClose_data();
    void uploadShowsStepsAndEndsWithClose();
    void closeComesWhenEveryThreadEnded_data();
    void closeComesWhenEveryThreadEnded();
    void secondUploadWaitsForTheFirst();
    void srvJobCarriesTheOpenProjectsCodeId();
    void vmErrorMarksMappedLine_data();
    void vmErrorMarksMappedLine();
    void consoleErrorMarksMappedLine_data();
    void consoleErrorMarksMappedLine();
    void unsavedChangesAsk();
    void exportThenImport();
    void codeLibraryAddAndInsert();
    void brokenHighlighterGivesPlainEditor();
    void screenshotShowsHighlightedLua();

private:
    std::unique_ptr<Tlua编程界面> makeWindow();
    // A saved one-VM project whose target devices are the peers and whose target window
    // confirms at once; *asked counts the target windows shown.
    std::unique_ptr<Tlua编程界面> uploadWindow(const QString &name, const std::vector<std::unique_ptr<Peer>> &peers,
                                              int *asked);

    // Holds the connection that m_svc is given, so it must outlive the service; cleanupTestCase
    // releases the two in that order.
    std::unique_ptr<testdb::ConsoleDb> m_db;
    std::unique_ptr<TCashDbserivce> m_svc;
    // Shared by the tests and handed to the windows by pointer. It records the texts shown and
    // answers questions from a queue, so an answer has to be queued before the click that asks.
    ScriptedPrompter m_prompter;
    QTemporaryDir m_programDir{QStringLiteral(BRIMLO_TEST_TMP "/luaidew-XXXXXX")};
};

void TestLuaIdew::initTestCase()
{
    // Many expected texts come from getmsgstr, so the language file has to be loaded before any
    // comparison.
    QVERIFY(loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources")));
    // A program folder of its own: the IDE makes its code library there.
    QVERIFY(m_programDir.isValid());
    // The editor's look is read from the program folder, so the highlighter and colour files have
    // to be there before the first window; screenshotShowsHighlightedLua requires a valid look.
    // QFile::copy does not create folders, hence the mkpath.
    for (const char *f : {"Highlighters/Lua.json", "Colors/Default2.json"}) {
        const QString to = m_programDir.filePath(QString::fromLatin1(f));
        QDir().mkpath(QFileInfo(to).path());
        QVERIFY(QFile::copy(QStringLiteral(BRIMLO_SOURCE_DIR "/resources/") + QString::fromLatin1(f), to));
    }
    initProgramFolders(m_programDir.path());
    m_db = std::make_unique<testdb::ConsoleDb>(QStringLiteral("luaidew"));
    m_svc = std::make_unique<TCashDbserivce>();
    m_svc->setSqlConnection(m_db->db());
    setPrompter(&m_prompter);
}

void TestLuaIdew::cleanupTestCase()
{
    // The prompter is a member of this object, so the global pointer is cleared before the object
    // ends.
    setPrompter(nullptr);
    m_svc.reset();
    m_db.reset();
}

// Tests address the texts by position, such as texts().value(0), or expect none at all, so the
// record must start empty. This runs before each data row too.
void TestLuaIdew::init()
{
    m_prompter.clear();
}

// Gives a window as the application would set it up: initself first, then the database service,
// without which newProject and loadProject have no store. No project is open yet.
std::unique_ptr<Tlua编程界面> TestLuaIdew::makeWindow()
{
    auto w = std::make_unique<Tlua编程界面>(nullptr, &m_prompter);
    w->initself();
    w->ConfigFrmObject(MACT_SETDBSERVICE, m_svc.get(), SIZE_OBJREF);
    TVARNOL_WorkInfo info;
    w->ConfigFrmObject(5003, &info, SIZE_VARNOL_WORKINFO);
    return w;
}

// Gives nullptr when the project cannot be made or saved or a target cannot be stored, so callers
// check the result. A project has one base port, taken here from the first peer; the others in the
// group have to listen on the same port at their own host.
std::unique_ptr<Tlua编程界面> TestLuaIdew::uploadWindow(const QString &name,
                                                      const std::vector<std::unique_ptr<Peer>> &peers, int *asked)
{
    auto w = makeWindow();
    if (!w->newProject(name))
        return nullptr;
    w->setagport->setValue(peers.front()->basePort());
    w->vmEditor(0)->setText(QStringLiteral("print('vm1')"));
    if (!w->saveProject())
        return nullptr;
    for (const auto &p : peers) {
        if (!luastore::addtagdev(m_db->db(), name, p->host(), int(p->debugPort())))
            return nullptr;
    }
    // The fourth function takes the place of showing the target window: it counts the call and
    // clicks confirm, which runs the window's own checks. It writes through the pointer, so the
    // caller's counter must live as long as the window.
    w->setDialogs({{}, {}, {}, [asked](Tselprogtagdevw &t) {
                       ++*asked;
                       t.BitBtn1->click();
                       return t.result();
                   }});
    return w;
}

void TestLuaIdew::vmCountBuildsPages_data()
{
    QTest::addColumn<int>("count");
    for (int n = 1; n <= 8; ++n)
        QTest::addRow("%d VMs", n) << n;
}

void TestLuaIdew::vmCountBuildsPages()
{
    QFETCH(int, count);
    auto w = makeWindow();
    QVERIFY(w->newProject(QStringLiteral("pages%1").arg(count)));
    w->setagport->setValue(9200);
    // Saved here so that the change flag checked below shows the VM count alone. With one VM the
    // button is already chosen, nothing changes and the flag stays 0.
    QVERIFY(w->saveProject());
    w->RadioGroup2->button(count - 1)->click();
    QCOMPARE(w->vmCount(), count);
    QCOMPARE(w->pageCount(), count + 1);
    for (int i = 0; i < count; ++i) {
        // VM pages are numbered from 1 while the port counts from the base: the third page reads
        // VM3 with port 9202. Common Lib comes after the last VM.
        QCOMPARE(w->pageCaption(i), QStringLiteral("Lua VM%1 目标端口:%2").arg(i + 1).arg(9200 + i));
        QCOMPARE(w->PageControl1->widget(i), w->vmEditor(i));
    }
    QCOMPARE(w->pageCaption(count), QStringLiteral("Common Lib"));
    QCOMPARE(w->GSynDataChanged, count == 1 ? 0 : 1);
    // Saved and opened again, the project has the same pages.
    QVERIFY(w->saveProject());
    // A second window has nothing in memory, so the pages it shows come from the database.
    auto again = makeWindow();
    QVERIFY(again->loadProject(QStringLiteral("pages%1").arg(count)));
    QCOMPARE(again->pageCount(), count + 1);
    QCOMPARE(again->GSynDataChanged, 0);
}

// A target device is the pair of host and debug port, and a pair may appear once in a project. The
// test goes through the places that keep this rule: the add button, an edit in the grid and the
// store itself. It then checks the yes/no columns and the deletion.
void TestLuaIdew::targetDeviceRules()
{
    auto w = makeWindow();
    QVERIFY(w->newProject(QStringLiteral("targets")));
    Tselprogtagdevw t(&m_prompter);
    // The size passed along is checked: an object reference announced with 4 is not handled, and
    // the service is taken only with SIZE_OBJREF.
    QCOMPARE(t.ConfigFrmObject(MACT_SETDBSERVICE, m_svc.get(), 4), MRES_NOTHANDLED);
    QCOMPARE(t.ConfigFrmObject(MACT_SETDBSERVICE, m_svc.get(), SIZE_OBJREF), MRES_DONE);
    t.SetGLuaScripName(QStringLiteral("targets"));

    // An empty list is not confirmed.
    t.BitBtn1->click();
    QCOMPARE(t.result(), int(QDialog::Rejected));
    QCOMPARE(m_prompter.texts().value(0), getmsgstr(QStringLiteral("msg_progtagdevisnull")));
    // An empty host is refused.
    t.Edit1->clear();
    t.Button2->click();
    QCOMPARE(m_prompter.texts().value(1), getmsgstr(QStringLiteral("msg_taghostisnull")));

    t.Edit1->setText(QStringLiteral("10.0.0.5"));
    t.SpinEdit1->setValue(9000);
    t.Button2->click();
    t.SpinEdit1->setValue(9001);
    t.Button2->click();
    QCOMPARE(t.DBGrid1->rowCount(), 2); // one host, two debug ports
    t.SpinEdit1->setValue(9000);
    t.Button2->click();
    QCOMPARE(m_prompter.texts().last(), QStringLiteral("编程的目标设备已经存在 "));
    QCOMPARE(t.DBGrid1->rowCount(), 2);
    // A new row is set to debug by default and carries the name of the project it was added for.
    QCOMPARE(t.rows().at(0).SETTODEBUG, QStringLiteral("是"));
    QCOMPARE(t.rows().at(0).LUASCRIP_NAME, QStringLiteral("targets"));

    // A grid edit that makes a row the same device as another is refused as adding is.
    t.DBGrid1->item(1, Tselprogtagdevw::ColPort)->setText(QStringLiteral("9000"));
    QCOMPARE(m_prompter.texts().last(), QStringLiteral("编程的目标设备已经存在 "));
    QCOMPARE(t.DBGrid1->item(1, Tselprogtagdevw::ColPort)->text(), QStringLiteral("9001"));
    t.DBGrid1->item(1, Tselprogtagdevw::ColHost)->setText(QStringLiteral("10.0.0.6"));
    t.DBGrid1->item(1, Tselprogtagdevw::ColPort)->setText(QStringLiteral("9000"));
    // The refusal has the same text as the one before it, so the last text alone could not show
    // that a new message came; the count does.
    const int shown = int(m_prompter.texts().size());
    t.DBGrid1->item(1, Tselprogtagdevw::ColHost)->setText(QStringLiteral("10.0.0.5"));
    QCOMPARE(m_prompter.texts().size(), shown + 1);
    QCOMPARE(m_prompter.texts().last(), QStringLiteral("编程的目标设备已经存在 "));
    QCOMPARE(t.DBGrid1->item(1, Tselprogtagdevw::ColHost)->text(), QStringLiteral("10.0.0.6"));
    QVERIFY(t.postRows());
    // The store refuses it too, whoever writes the row.
    TLuaProgDev twin = luastore::progDevs(m_db->db(), QStringLiteral("targets")).at(1);
    twin.TAGDEV = QStringLiteral("10.0.0.5");
    QString why;
    QVERIFY(!luastore::updatetagdev(m_db->db(), twin, &why));
    QCOMPARE(why, QStringLiteral("编程的目标设备已经存在 "));
    // The uniqueness check must leave out the row being written, or a changed note alone would be
    // refused as a duplicate of itself.
    twin.NOTE = QStringLiteral("own row unchanged is fine");
    twin.TAGDEV = QStringLiteral("10.0.0.6");
    QVERIFY(luastore::updatetagdev(m_db->db(), twin, &why));

    // Yes/no columns take only 是 or 否.
    t.DBGrid1->item(0, Tselprogtagdevw::ColCry)->setText(QStringLiteral("yes"));
    QCOMPARE(m_prompter.texts().last(), QStringLiteral("只能输入 是 或 否"));
    QCOMPARE(t.DBGrid1->item(0, Tselprogtagdevw::ColCry)->text(), QString());
    t.DBGrid1->item(0, Tselprogtagdevw::ColCry)->setText(QStringLiteral("否"));
    t.DBGrid1->item(0, Tselprogtagdevw::ColNote)->setText(QStringLiteral("泵站"));
    QVERIFY(t.postRows());
    const QList<TLuaProgDev> stored = luastore::progDevs(m_db->db(), QStringLiteral("targets"));
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.at(0).CRYCOMM, QStringLiteral("否"));
    QCOMPARE(stored.at(0).NOTE, QStringLiteral("泵站"));

    // Delete asks; Yes removes the current row.
    t.DBGrid1->setCurrentCell(1, 0);
    m_prompter.queueConfirm(true);
    t.Button1->click();
    QCOMPARE(luastore::progDevs(m_db->db(), QStringLiteral("targets")).size(), 1);
    t.BitBtn1->click();
    QCOMPARE(t.result(), int(QDialog::Accepted));
}

// The two limits, 1 and 65535, are taken; the numbers just outside them and one far beyond are
// refused.
void TestLuaIdew::targetDebugPortRange_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("taken");
    QTest::addRow("1") << "1" << true;
    QTest::addRow("65535") << "65535" << true;
    QTest::addRow("0") << "0" << false;
    QTest::addRow("65536") << "65536" << false;
    QTest::addRow("9999999") << "9999999" << false;
}

void TestLuaIdew::targetDebugPortRange()
{
    QFETCH(QString, port);
    QFETCH(bool, taken);
    // The data tag is part of the name, so the target rows of one data row cannot turn up in the
    // next.
    const QString project = QStringLiteral("ports%1").arg(QString::fromLatin1(QTest::currentDataTag()));
    auto w = makeWindow();
    QVERIFY(w->newProject(project));
    Tselprogtagdevw t(&m_prompter);
    QCOMPARE(t.ConfigFrmObject(MACT_SETDBSERVICE, m_svc.get(), SIZE_OBJREF), MRES_DONE);
    t.SetGLuaScripName(project);
    // Looks at the first text shown: it has to name both the allowed range and the number that was
    // typed. That is why the prompter is cleared between the two attempts.
    auto refused = [&] {
        const QString said = m_prompter.texts().value(0);
        return said.contains(u"1 到 65535") && said.contains(port);
    };
    // Added by hand: refused with the range, nothing stored.
    t.Edit1->setText(QStringLiteral("10.0.0.9"));
    t.SpinEdit1->setValue(port.toInt());
    // A QSpinBox pulls values into its own range. If it did so here, 65536 would arrive as a valid
    // port and the refusal would go untested.
    QCOMPARE(t.SpinEdit1->value(), port.toInt());
    t.Button2->click();
    QCOMPARE(t.DBGrid1->rowCount(), taken ? 1 : 0);
    QVERIFY2(taken ? m_prompter.texts().isEmpty() : refused(), qPrintable(m_prompter.texts().join(u'|')));
    // Edited in the grid: refused with the range, the row keeps its port.
    m_prompter.clear();
    t.SpinEdit1->setValue(9000);
    // Another host than before, so that a port taken above does not make this row a duplicate.
    t.Edit1->setText(QStringLiteral("10.0.0.10"));
    t.Button2->click();
    // The row just added is the last: index 1 if the first attempt was taken, 0 if it was refused.
    const int row = t.DBGrid1->rowCount() - 1;
    QCOMPARE(t.rows().at(row).DEBUGPORT, 9000);
    t.DBGrid1->item(row, Tselprogtagdevw::ColPort)->setText(port);
    QVERIFY2(taken ? m_prompter.texts().isEmpty() : refused(), qPrintable(m_prompter.texts().join(u'|')));
    QCOMPARE(t.rows().at(row).DEBUGPORT, taken ? port.toInt() : 9000);
    QCOMPARE(t.DBGrid1->item(row, Tselprogtagdevw::ColPort)->text(), taken ? port : QStringLiteral("9000"));
    QVERIFY(t.postRows());
    const QList<TLuaProgDev> stored = luastore::progDevs(m_db->db(), project);
    QCOMPARE(stored.last().DEBUGPORT, taken ? port.toInt() : 9000);
    // The store refuses such a port as well, whoever asks.
    QString error;
    TLuaProgDev edited = stored.last();
    // A direct call to the store goes past the window's check, so the store has to refuse the port
    // by itself and name it in the error.
    edited.DEBUGPORT = 70000;
    QVERIFY(!luastore::updatetagdev(m_db->db(), edited, &error));
    QVERIFY(error.contains(u"70000"));
    QVERIFY(!luastore::addtagdev(m_db->db(), project, QStringLiteral("10.0.0.11"), 0, &error));
    QVERIFY(error.contains(u"1 到 65535"));
}

void TestLuaIdew::uploadShowsStepsAndEndsWithClose_data()
{
    // The work mode chosen in the window reaches the controller as cmd2 of every upload frame.
    QTest::addColumn<int>("modeButton");
    QTest::addColumn<int>("cmd2");
    QTest::addRow("debug mode") << 0 << 1;
    QTest::addRow("product mode") << 1 << 0;
}

void TestLuaIdew::uploadShowsStepsAndEndsWithClose()
{
    QFETCH(int, modeButton);
    QFETCH(int, cmd2);
    std::vector<std::unique_ptr<Peer>> peers;
    Peer::Options o;
    // Each VM has a port of its own, counted from the base port, so a controller for two VMs has
    // to listen on two.
    o.vmPorts = 2;
    QVERIFY(Peer::startGroup(peers, 1, o));
    Peer &peer = *peers.front();

    auto w = makeWindow();
    const QString name = QStringLiteral("upload%1").arg(modeButton);
    QVERIFY(w->newProject(name));
    w->setagport->setValue(peer.basePort());
    QVERIFY(w->saveProject());
    // The second VM's editor has to exist before it can be filled, so the VM count is chosen
    // first.
    w->RadioGroup2->button(1)->click();
    w->rg_exemod5->button(modeButton)->click();
    w->vmEditor(0)->setText(QStringLiteral("print('vm1')"));
    w->vmEditor(1)->setText(QStringLiteral("print('vm2')"));
    w->commLibEditor()->setText(QStringLiteral("x = 1"));
    QVERIFY(w->saveProject());
    QVERIFY(luastore::addtagdev(m_db->db(), name, peer.host(), int(peer.debugPort())));
    w->setDialogs({{}, {}, {}, [](Tselprogtagdevw &t) {
                       t.BitBtn1->click();
                       return t.result();
                   }});
    w->show();
    w->uploadtoplc();
    QVERIFY(!w->act_uploadtoplc->isEnabled());
    Tplcnetmsgw *progress = w->progressWindow();
    QVERIFY(progress);
    // Close becomes available when the upload threads have ended, so the frames counted below are
    // complete.
    QTRY_VERIFY_WITH_TIMEOUT(progress->BitBtn1->isEnabled(), 20000);
    QTRY_VERIFY(w->act_uploadtoplc->isEnabled());
    // Each VM is sent as a program frame of its own, while the controller is reset once for the
    // whole upload.
    QCOMPARE(peer.programFrames().size(), 2);
    QCOMPARE(peer.resetFrames().size(), 1);
    // The common library is sent in front of the VM's code, joined by CR LF. Line numbers in a
    // controller's error texts therefore count the library's lines first, which the error tests
    // below rely on.
    QCOMPARE(peer.programFrames().at(1).payload, QByteArray("x = 1\r\nprint('vm2')"));
    for (const Peer::Frame &f : peer.programFrames())
        QCOMPARE(f.cmd2, quint8(cmd2));
    const QStringList lines = progress->lines();
    // Newest first: the last step (the reset) stands on top, the first connect at the bottom.
    QCOMPARE(lines.last(), getmsgstr(QStringLiteral("msg_startcnttoplc"), {peer.host(), QString::number(peer.basePort())}));
    QCOMPARE(lines.count(getmsgstr(QStringLiteral("msg_cntplcok"))), 2);
    QCOMPARE(lines.count(getmsgstr(QStringLiteral("msg_startsyntoplc"))), 2);
    QCOMPARE(w->Memo2->toPlainText(), getmsgstr(QStringLiteral("msg_waitdevdata")));
    // The debug link of the target came up after the upload.
    QCOMPARE(w->debugLinks(), 1);
    // Closing with links running stops and joins them.
    w.reset();
    QVERIFY(m_prompter.texts().isEmpty());
}

void TestLuaIdew::closeComesWhenEveryThreadEnded_data()
{
    // How each target device answers; -1: the device is switched off.
    QTest::addColumn<QList<int>>("replies");
    QTest::addRow("the only device refuses the program") << QList<int>{int(Peer::Reply::WrongAck)};
    QTest::addRow("the only device is off") << QList<int>{-1};
    // A holding device has to be the last in the list, because the test waits for and releases
    // peers.back().
    QTest::addRow("one done, one still sending") << QList<int>{int(Peer::Reply::Ack), int(Peer::Reply::Hold)};
    QTest::addRow("one failed, one still sending") << QList<int>{int(Peer::Reply::WrongAck), int(Peer::Reply::Hold)};
}

void TestLuaIdew::closeComesWhenEveryThreadEnded()
{
    QFETCH(QList<int>, replies);
    std::vector<std::unique_ptr<Peer>> peers;
    QVERIFY(Peer::startGroup(peers, int(replies.size()), Peer::Options{}));
    // Declared before the window, whose dialog function writes to it through a pointer.
    int asked = 0;
    auto w = uploadWindow(QStringLiteral("close%1").arg(QTest::currentDataTag()).remove(u' ').remove(u','), peers, &asked);
    QVERIFY(w);
    int held = 0;
    for (int i = 0; i < replies.size(); ++i) {
        // Replies are set after uploadWindow, which still needs the ports of the running peers;
        // only then is a device switched off.
        if (replies[i] < 0)
            peers[size_t(i)]->stop();
        else
            peers[size_t(i)]->setReply(Peer::Reply(replies[i]));
        held += replies[i] == int(Peer::Reply::Hold);
    }
    w->show();
    w->uploadtoplc();
    // The progress window is destroyed after Close. A QPointer turns null at that moment, so the
    // test can tell a hidden window from a deleted one.
    QPointer<Tplcnetmsgw> progress = w->progressWindow();
    QVERIFY(progress);
    QVERIFY(!progress->BitBtn1->isEnabled());
    if (held) {
        // Every other thread has ended and the held one still sends: Close waits, and the
        // title bar only hides the window, which the thread still reports to.
        QTRY_COMPARE_WITH_TIMEOUT(w->GSynFinCnt, int(replies.size()) - held, 20000);
        QTRY_COMPARE(peers.back()->heldFrames(), 1);
        QVERIFY(!progress->BitBtn1->isEnabled());
        QVERIFY(!progress->close());
        QVERIFY(!progress->isVisible());
        // Carries out any pending deleteLater now. Had close() asked for the window's deletion,
        // the next check would see a null pointer; without this call the deletion could still be
        // waiting unnoticed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(progress);
        // The held reply now goes out, the transfer completes, and the reset frame shows that
        // hiding the window did not break it off.
        peers.back()->releaseHeld();
        QTRY_COMPARE(peers.back()->resetFrames().size(), 1);
    }
    QTRY_VERIFY_WITH_TIMEOUT(progress && progress->BitBtn1->isEnabled(), 20000);
    QVERIFY(w->act_uploadtoplc->isEnabled());
    // A picture of the failed upload is kept for one data row. The window has to be exposed before
    // it is grabbed.
    if (replies == QList<int>{int(Peer::Reply::WrongAck)}) {
        progress->show();
        QVERIFY(QTest::qWaitForWindowExposed(progress.data()));
        const QString path = QStringLiteral(BRIMLO_TEST_TMP "/plcnetmsgw-failed.png");
        QVERIFY(progress->grab().save(path));
        qInfo("screenshot: %s", qPrintable(path));
    }
    progress->BitBtn1->click();
    QTRY_VERIFY(!progress);
}

// An enabled upload action does not mean that the upload is over: one failed device gives it back
// while another is still sending. A second start in that state must be turned down before the
// target window opens.
void TestLuaIdew::secondUploadWaitsForTheFirst()
{
    std::vector<std::unique_ptr<Peer>> peers;
    QVERIFY(Peer::startGroup(peers, 2, Peer::Options{}));
    peers[0]->setReply(Peer::Reply::WrongAck);
    peers[1]->setReply(Peer::Reply::Hold);
    int asked = 0;
    auto w = uploadWindow(QStringLiteral("twice"), peers, &asked);
    QVERIFY(w);
    w->show();
    w->act_uploadtoplc->trigger();
    // The first device failed, which gives the action back; the second is mid-transfer.
    QTRY_VERIFY_WITH_TIMEOUT(w->act_uploadtoplc->isEnabled(), 20000);
    QTRY_COMPARE(peers[1]->heldFrames(), 1);
    w->act_uploadtoplc->trigger();
    QCOMPARE(m_prompter.texts().last(), getmsgstr(QStringLiteral("msg_uploadrunning")));
    // Still 1, so the refusal came before the target window was shown a second time.
    QCOMPARE(asked, 1);
    QCOMPARE(peers[1]->heldFrames(), 1);  // not cut off
    QCOMPARE(peers[1]->uploadConnections(), 1);
    peers[1]->releaseHeld();
    QTRY_COMPARE(peers[1]->resetFrames().size(), 1);

    // Once every thread has ended, the next upload goes.
    QTRY_VERIFY(w->progressWindow() && w->progressWindow()->BitBtn1->isEnabled());
    peers[0]->setReply(Peer::Reply::Ack);
    peers[1]->setReply(Peer::Reply::Ack);
    w->act_uploadtoplc->trigger();
    QCOMPARE(asked, 2);
    // Peer 0 refused the first program and was not reset, so it ends with one reset. Peer 1
    // completed both uploads and ends with two.
    QTRY_COMPARE_WITH_TIMEOUT(peers[0]->resetFrames().size(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(peers[1]->resetFrames().size(), 2, 20000);
}

void TestLuaIdew::srvJobCarriesTheOpenProjectsCodeId()
{
    // This window does nothing but create the two projects, so that their code ids are known and
    // differ.
    auto store = makeWindow();
    QVERIFY(store->newProject(QStringLiteral("srvold")));
    const int oldId = store->GLuaCodeInfo.codeid;
    QVERIFY(store->newProject(QStringLiteral("srvnew")));
    const int newId = store->GLuaCodeInfo.codeid;
    QVERIFY(oldId != newId);

    // Opened on a device whose row names the old project; the operator then loads the new one.
    auto w = makeWindow();
    T网络编程结构 sent;
    int jobs = 0;
    // Receives the job instead of a server and reports success, so what would be sent can be
    // looked at.
    w->srvUpload = [&](const T网络编程结构 &job) {
        sent = job;
        ++jobs;
        return true;
    };
    // The window starts with the old project's id and the device's id. Loading another project has
    // to replace the first and keep the second; a stale id would pair the new name with the old
    // code.
    w->使用srv模式编辑代码(QStringLiteral("srvold"), QStringLiteral("DEV0000000000001"), 1, oldId);
    QVERIFY(w->loadProject(QStringLiteral("srvnew")));
    w->uploadtoplc();
    QCOMPARE(jobs, 1);
    QCOMPARE(sent.代码名称, QStringLiteral("srvnew"));
    QCOMPARE(sent.CodeID, newId);
    QCOMPARE(sent.目标设备devuid, QStringLiteral("DEV0000000000001"));
}

void TestLuaIdew::vmErrorMarksMappedLine_data()
{
    QTest::addColumn<int>("vm");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("inCommLib");
    QTest::addColumn<int>("line");
    // Common Lib of two lines: its lines come first.
    QTest::addRow("vm 2 line 3") << 1 << QStringLiteral("lvm2:5. attempt to call a nil value") << false << 3;
    QTest::addRow("vm 1 line 1") << 0 << QStringLiteral("lvm1:3. bad argument") << false << 1;
    QTest::addRow("common lib line 2") << 1 << QStringLiteral("lvm2:2. syntax error") << true << 2;
}

void TestLuaIdew::vmErrorMarksMappedLine()
{
    QFETCH(int, vm);
    QFETCH(QString, text);
    QFETCH(bool, inCommLib);
    QFETCH(int, line);
    std::vector<std::unique_ptr<Peer>> peers;
    QVERIFY(Peer::startGroup(peers, 1, Peer::Options{}));
    Peer &peer = *peers.front();

    auto w = makeWindow();
    const QString name = QStringLiteral("vmerr%1").arg(QTest::currentDataTag()).remove(u' ');
    QVERIFY(w->newProject(name));
    w->RadioGroup2->button(1)->click();
    for (int i = 0; i < 2; ++i)
        w->vmEditor(i)->setText(QStringLiteral("a = 1\nb = 2\nc = 3\nd = 4\n"));
    w->commLibEditor()->setText(QStringLiteral("lib = 1\nlib2 = 2"));
    QVERIFY(w->saveProject());
    QVERIFY(luastore::addtagdev(m_db->db(), name, peer.host(), int(peer.debugPort())));
    // Opens the debug links without an upload. It finds its targets in the database, so the
    // project and its device have to be stored first.
    w->loaddebuginfo();
    QCOMPARE(w->debugLinks(), 1);
    // A debug frame sent before the link is up would have no receiver, so the connection is
    // awaited first.
    QTRY_VERIFY(peer.debugConnections() >= 1);
    // The frame carries the kind 0x7A for an error text, then the VM's index, then the text in the
    // ANSI encoding.
    peer.sendDebug(Peer::frame(0x7A, quint8(vm), AnsiCodec::encode(text)));

    QsciScintilla *ed = inCommLib ? w->commLibEditor() : w->vmEditor(vm);
    // The marker counts lines from 0, the data column from 1.
    QTRY_COMPARE(markedErrorLine(ed), line - 1);
    QCOMPARE(w->currentEditor(), ed);
    QCOMPARE(w->Memo2->toPlainText().section(u'\n', 0, 0), text);
    QCOMPARE(w->GLdber->iserrline(inCommLib ? kCommLibPage : vm, line), 0);
    // A debug text goes to the end; while paused it is not shown.
    peer.sendDebug(Peer::frame(0x79, 0, "hello"));
    QTRY_VERIFY(w->Memo2->toPlainText().endsWith(QStringLiteral("hello")));
    w->pm_pause->trigger();
    peer.sendDebug(Peer::frame(0x79, 0, "hidden"));
    // Sent behind the hidden text on the same link as a marker: when the error text shows for the
    // second time, the earlier frame has been dealt with, so its absence means something. It also
    // shows that a pause does not hold back errors.
    peer.sendDebug(Peer::frame(0x7A, quint8(vm), AnsiCodec::encode(text)));
    QTRY_COMPARE(w->Memo2->toPlainText().count(text), 2);
    QVERIFY(!w->Memo2->toPlainText().contains(QStringLiteral("hidden")));
}

void TestLuaIdew::consoleErrorMarksMappedLine_data()
{
    QTest::addColumn<QString>("commlib");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("page");  // VM index, kCommLibPage, or -1: no line marked
    QTest::addColumn<int>("line");
    const QString open = QStringLiteral("lib = 1\nlib2 = 2");
    const QString ended = open + u'\n';  // the editor has an empty third line
    QTest::addRow("open end: VM 2") << open << QStringLiteral("lvm02:5. attempt to call a nil value") << 1 << 3;
    QTest::addRow("open end: common lib") << open << QStringLiteral("lvm01:2. syntax error") << kCommLibPage << 2;
    QTest::addRow("ended: VM 2") << ended << QStringLiteral("lvm02:5. attempt to call a nil value") << 1 << 2;
    QTest::addRow("ended: VM 1 first line") << ended << QStringLiteral("lvm1:4. bad argument") << 0 << 1;
    QTest::addRow("ended: the empty last line") << ended << QStringLiteral("lvm01:3. x") << kCommLibPage << 3;
    QTest::addRow("no VM named") << open << QStringLiteral("string:5. error") << -1 << 0;
    // The project has two VMs, so a text that names a third finds no page.
    QTest::addRow("VM beyond the project") << open << QStringLiteral("lvm03:5. error") << -1 << 0;
}

void TestLuaIdew::consoleErrorMarksMappedLine()
{
    QFETCH(QString, commlib);
    QFETCH(QString, text);
    QFETCH(int, page);
    QFETCH(int, line);
    auto w = makeWindow();
    QVERIFY(w->newProject(QStringLiteral("console%1").arg(QTest::currentDataTag()).remove(u' ').remove(u':')));
    w->RadioGroup2->button(1)->click();
    for (int i = 0; i < 2; ++i)
        w->vmEditor(i)->setText(QStringLiteral("a = 1\nb = 2\nc = 3\nd = 4\n"));
    w->commLibEditor()->setText(commlib);
    QVERIFY(w->saveProject());
    // Ties the window to one device id. Console texts are matched against it, and those of any
    // other device are dropped.
    w->使用srv模式编辑代码(QString(), QStringLiteral("DEV0000000000001"), 1, 0);

    // Another device's text is not this window's.
    w->更新错误消息(text, QStringLiteral("DEV0000000000002"));
    QCOMPARE(w->Memo2->toPlainText(), QString());
    w->更新错误消息(text, QStringLiteral("DEV0000000000001"));
    QCOMPARE(w->Memo2->toPlainText().section(u'\n', 0, 0), text);
    // A text without a usable VM number is still shown to the operator, but adds no entry to the
    // error list and marks nothing.
    if (page < 0) {
        QCOMPARE(w->GLdber->count(), 0);
        return;
    }
    QsciScintilla *ed = page == kCommLibPage ? w->commLibEditor() : w->vmEditor(page);
    QCOMPARE(markedErrorLine(ed), line - 1);
    QCOMPARE(w->currentEditor(), ed);
    QCOMPARE(w->GLdber->iserrline(page, line), 0);
}

// Goes through the places where unsaved text could be lost, closing the window and changing the VM
// count. Cancel has to leave everything as it was, Yes has to save before it goes on.
void TestLuaIdew::unsavedChangesAsk()
{
    auto w = makeWindow();
    QVERIFY(w->newProject(QStringLiteral("unsaved")));
    w->vmEditor(0)->setText(QStringLiteral("typed = true"));
    QCOMPARE(w->GSynDataChanged, 1);
    // Cancel keeps the window and the text.
    m_prompter.queueConfirm(false);
    w->show();
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    QCOMPARE(w->vmEditor(0)->text(), QStringLiteral("typed = true"));
    // The VM count change asks as well; cancel keeps the choice.
    m_prompter.queueConfirm(false);
    w->RadioGroup2->button(3)->click();
    QCOMPARE(w->vmCount(), 1);
    // The click had already moved the choice to button 3; after the cancel it has to be back on
    // button 0, or the buttons would disagree with the single VM page.
    QVERIFY(w->RadioGroup2->button(0)->isChecked());
    // Yes saves, then the window closes; the question came once.
    m_prompter.queueConfirm(true);
    const size_t asked = m_prompter.shown().size();
    QVERIFY(w->close());
    QCOMPARE(m_prompter.shown().size(), asked + 1);
    // Read back from the database, since the window's own text would not show whether it was
    // saved.
    TLuaProject stored;
    QVERIFY(luastore::loadProject(m_db->db(), QStringLiteral("unsaved"), stored));
    QCOMPARE(stored.vmcode.at(0), QStringLiteral("typed = true"));
}

void TestLuaIdew::exportThenImport()
{
    QTemporaryDir dir(QStringLiteral(BRIMLO_TEST_TMP "/luaide-txt-XXXXXX"));
    const QString index = dir.filePath(QStringLiteral("abc.txt"));
    auto w = makeWindow();
    QVERIFY(w->newProject(QStringLiteral("abc")));
    QVERIFY(w->saveProject());
    w->RadioGroup2->button(1)->click();
    w->vmEditor(0)->setText(QStringLiteral("print('一')"));
    w->vmEditor(1)->setText(QStringLiteral("print('二')"));
    w->commLibEditor()->setText(QStringLiteral("lib = 1"));
    // The third function supplies the file path for saving and for loading alike. It holds index
    // by reference, which stays valid to the end of the test.
    w->setDialogs({{}, {}, [&index](bool, const QString &, const QString &) { return index; }, {}});
    w->act_saveastxt->trigger();
    QCOMPARE(m_prompter.texts().last(), getmsgstr(QStringLiteral("msg_showluaexttotxt"), {QStringLiteral("4")}));

    auto other = makeWindow();
    QVERIFY(other->newProject(QStringLiteral("other")));
    other->setDialogs({{}, {}, [&index](bool, const QString &, const QString &) { return index; }, {}});
    other->act_loadfromtxt->trigger();
    QCOMPARE(other->vmCount(), 2);
    QCOMPARE(other->vmEditor(1)->text(), QStringLiteral("print('二')"));
    QCOMPARE(other->commLibEditor()->text(), QStringLiteral("lib = 1"));
    QCOMPARE(other->GSynDataChanged, 1);
    // The import replaces the code but not the identity: the window still has its own project
    // open, now with unsaved changes.
    QCOMPARE(other->GLuaCodeInfo.luacodename, QStringLiteral("other"));

    // A missing VM file changes no editor.
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("abc1.txt"))));
    auto third = makeWindow();
    QVERIFY(third->newProject(QStringLiteral("third")));
    third->vmEditor(0)->setText(QStringLiteral("keep = 1"));
    third->setDialogs({{}, {}, [&index](bool, const QString &, const QString &) { return index; }, {}});
    third->act_loadfromtxt->trigger();
    QVERIFY(m_prompter.texts().last().contains(QStringLiteral("abc1.txt")));
    // Neither the VM count nor the text has changed, so the import must have all its files before
    // it applies any of them. A half-applied one would show two VMs here.
    QCOMPARE(third->vmCount(), 1);
    QCOMPARE(third->vmEditor(0)->text(), QStringLiteral("keep = 1"));
}

void TestLuaIdew::codeLibraryAddAndInsert()
{
    // The picking functions hold this by reference, so the name is chosen by setting it just
    // before the action. They return an empty text when the name is not in the list.
    QString picked;
    auto w = makeWindow();
    QVERIFY(w->act_addtocodelib->isEnabled());
    // The library file is created while a window is set up, so it exists before anything has been
    // added.
    QVERIFY(QFile::exists(programFolder() + QStringLiteral("codelib.fdb")));
    QVERIFY(w->newProject(QStringLiteral("codelib")));
    w->vmEditor(0)->setText(QStringLiteral("function blink(n)\n  return n\nend\nrest()"));
    // Runs from the start of the first line to column 3 of the third, just behind the word end;
    // the call in the last line stays out of the library.
    w->vmEditor(0)->setSelection(0, 0, 2, 3);
    w->setDialogs({[&picked](const QString &, const QStringList &names) { return names.contains(picked) ? picked : QString(); },
                   [](const QString &, const QString &) { return QStringLiteral("闪烁"); }, {}, {}});
    w->act_addtocodelib->trigger();
    // The same name again is refused.
    w->act_addtocodelib->trigger();
    // The whole list is compared: the first add has to pass without a message, and the second
    // gives exactly one.
    QCOMPARE(m_prompter.texts(), QStringList{QStringLiteral("代码已经存在：闪烁")});

    // Another window finds it and inserts it at the cursor.
    auto other = makeWindow();
    QVERIFY(other->newProject(QStringLiteral("codelib2")));
    other->setDialogs({[&picked](const QString &, const QStringList &names) { return names.contains(picked) ? picked : QString(); },
                       {}, {}, {}});
    picked = QStringLiteral("闪烁");
    other->vmEditor(0)->setText(QStringLiteral("x = 1\n"));
    other->vmEditor(0)->setCursorPosition(1, 0);
    other->act_crfromclib->trigger();
    QCOMPARE(other->vmEditor(0)->text(), QStringLiteral("x = 1\nfunction blink(n)\n  return n\nend"));
}

void TestLuaIdew::brokenHighlighterGivesPlainEditor()
{
    QTemporaryDir dir(QStringLiteral(BRIMLO_TEST_TMP "/luaide-look-XXXXXX"));
    const QString folder = dir.path() + u'/';
    // An empty folder has neither file, which must give an invalid look and not a crash.
    QVERIFY(!loadLuaEditorLook(folder, QStringLiteral("Default2.json")).valid);
    QDir().mkpath(folder + QStringLiteral("Highlighters"));
    QDir().mkpath(folder + QStringLiteral("Colors"));
    // The colour file is intact, so the cut-off highlighter file is the one cause left for the
    // failure, and the error has to name it.
    QFile::copy(QStringLiteral(BRIMLO_SOURCE_DIR "/resources/Colors/Default2.json"), folder + QStringLiteral("Colors/Default2.json"));
    QFile broken(folder + QStringLiteral("Highlighters/Lua.json"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("{ \"keywordSets\": [");
    broken.close();
    const TLuaEditorLook look = loadLuaEditorLook(folder, QStringLiteral("Default2.json"));
    QVERIFY(!look.valid);
    QVERIFY(look.error.contains(QStringLiteral("Lua.json")));
    // An editor is made even from an invalid look, but without a lexer. It gets no parent, so the
    // unique_ptr is its sole owner.
    std::unique_ptr<QsciScintilla> ed(createLuaEditor(look, nullptr));
    QCOMPARE(ed->lexer(), nullptr);
}

void TestLuaIdew::screenshotShowsHighlightedLua()
{
    auto w = makeWindow();
    QVERIFY(w->look.valid);
    QVERIFY(w->newProject(QStringLiteral("泵站控制")));
    w->RadioGroup2->button(2)->click();
    const QString code = QStringLiteral("-- 泵站控制程序\nlocal count = 0\nfunction tick(n)\n    if n > 10 then\n"
                                        "        print(\"超限\", n)\n    end\n    return n + 1\nend\n");
    w->vmEditor(0)->setText(code);
    w->commLibEditor()->setText(QStringLiteral("function lib_add(a, b) return a + b end\n"));
    w->Memo2->setPlainText(getmsgstr(QStringLiteral("msg_waitdevdata")));
    w->resize(1100, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QsciScintilla *ed = w->vmEditor(0);
    // Scintilla styles text when it needs to show it. This call styles the whole document at once,
    // so the styles read below are set.
    ed->SendScintilla(QsciScintilla::SCI_COLOURISE, 0, -1);
    QCOMPARE(styleAt(ed, 0), int(QsciLexerLua::LineComment));
    // Scintilla positions are byte offsets in UTF-8. The Chinese characters in the first line take
    // three bytes each, so an index into the QString would point too far forward.
    QCOMPARE(styleAt(ed, int(code.toUtf8().indexOf("local"))), int(QsciLexerLua::Keyword));
    QCOMPARE(styleAt(ed, int(code.toUtf8().indexOf("print"))), int(QsciLexerLua::BasicFunctions));
    QCOMPARE(styleAt(ed, int(code.toUtf8().indexOf("10"))), int(QsciLexerLua::Number));
    QCOMPARE(ed->lexer()->color(QsciLexerLua::Keyword), QColor(QStringLiteral("#0000C0")));

    const QImage shot = w->grab().toImage();
    const QString path = QStringLiteral(BRIMLO_TEST_TMP "/luaide.png");
    QVERIFY(shot.save(path));
    // The keyword colour is on screen.
    bool keywordSeen = false;
    // The lexer's colour alone does not prove that anything was painted, so the picture is
    // searched for a pixel of exactly that colour; both loops end at the first one.
    for (int y = 0; y < shot.height() && !keywordSeen; ++y)
        for (int x = 0; x < shot.width() && !keywordSeen; ++x)
            keywordSeen = shot.pixelColor(x, y) == QColor(QStringLiteral("#0000C0"));
    QVERIFY(keywordSeen);
    qInfo("screenshot: %s", qPrintable(path));
}

// Widgets need a full QApplication, which this macro makes; the guiless variant has none.
QTEST_MAIN(TestLuaIdew)
#include "tst_luaidew.moc"
