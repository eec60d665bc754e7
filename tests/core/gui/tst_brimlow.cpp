/*
 * Drives the main window without the rest of the program by handing it a set of replaceable
 * services. init gives each test a new folder, settings file and state pool, and services() wires
 * these to the window together with a scripted prompter and a starter that only notes commands.
 * Tests usually write their settings first, then build the window, and call initmaingui where it
 * has to be shown. The last tests cover the password window and the widget prompter, whose modal
 * dialogs are answered from timers queued beforehand.
 */
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/app/operatorlock.h"
#include "core/gui/brimlow.h"
#include "core/gui/inputpwdw.h"
#include "core/gui/widgetprompter.h"
#include "core/helpers/inifile.h"
#include "core/helpers/prompter.h"
#include "core/helpers/strhelpers.h"
#include "core/helpers/winmsg.h"
#include "core/modules/global_msgdef.h"

// The main window on its own: tray and minimised start, exit lock, timer, states, layout.
class TestBrimlow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void opensWithTrayOrMinimised_data();
    void opensWithTrayOrMinimised();
    void closeAsksOnlyWhenLocked_data();
    void closeAsksOnlyWhenLocked();
    void layoutSavedAtExit();
    void boundApplicationsStarted();
    void restartTimer();
    void moduleStateMessages();
    void widgetSlots();
    void menuGroupsAskTheLock_data();
    void menuGroupsAskTheLock();
    void discoveryStartedAndShownByNetworkScan();
    void inputPwdWindow();
    void widgetPrompterAsksPassword();
    void menuItemsThatNothingAnswersAreDisabled();
    void widgetPrompterBoxOverTheActingWindow();

private:
    TbrimlowServices services();

    // Replaced in init, so settings saved by one window cannot reach the next test.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<IniFile> m_ini;
    ScriptedPrompter m_prompter;
    // One entry per command as "program|args|dir"; an empty part leaves its bars in place.
    QStringList m_started;
    // Read by the trayAvailable service when it is asked, so a test can change it up to the moment
    // the window looks.
    bool m_tray = true;
};

void TestBrimlow::init()
{
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral(BRIMLO_TEST_TMP "/brimlow-XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_ini = std::make_unique<IniFile>(m_dir->filePath(QStringLiteral("brimlo.ini")));
    m_prompter.clear();
    m_started.clear();
    m_tray = true;
    // Pairs with FreePool in cleanup, which QtTest runs after a failed test too, so slots taken in
    // one test are gone in the next.
    InitPool();
}

void TestBrimlow::cleanup()
{
    FreePool();
}

// The services refer to this object's members through raw pointers and captured this. The windows
// are locals of the test functions, so they are gone before cleanup runs.
TbrimlowServices TestBrimlow::services()
{
    TbrimlowServices s;
    s.ini = m_ini.get();
    // The exit check goes by the lock's mode, whereas checkMenuPwd below does not pass one. The
    // lock tests depend on that difference.
    s.checkExitPwd = [this] { return CheckOperatorPwdByMode(*m_ini, m_prompter, opm_exit); };
    s.starter = [this](const QString &program, const QStringList &args, const QString &dir) {
        m_started << program + QLatin1Char('|') + args.join(QLatin1Char(' ')) + QLatin1Char('|') + dir;
        // True tells the window that the program was started.
        return true;
    };
    s.mayFlushNeighbours = [] { return true; };
    s.trayAvailable = [this] { return m_tray; };
    s.checkMenuPwd = [this] { return CheckOperatorPwd(*m_ini, m_prompter); };
    return s;
}

void TestBrimlow::opensWithTrayOrMinimised_data()
{
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("startmin");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("minimized");
    QTest::addRow("tray, normal") << true << false << true << false;
    // With a tray the minimised start shows no window at all; without one that would leave nothing
    // to click, so a minimised window is kept.
    QTest::addRow("tray, minimised: hidden in the tray") << true << true << false << false;
    QTest::addRow("no tray, normal") << false << false << true << false;
    QTest::addRow("no tray, minimised: a minimised window") << false << true << true << true;
}

void TestBrimlow::opensWithTrayOrMinimised()
{
    QFETCH(bool, tray);
    QFETCH(bool, startmin);
    QFETCH(bool, visible);
    QFETCH(bool, minimized);
    m_tray = tray;
    // Written before the window is built, so that the setting is there whenever the window reads
    // it.
    m_ini->writeBool(QStringLiteral("GUICfg"), QStringLiteral("startmin"), startmin);
    Tbrimlow w(services());
    w.initmaingui();
    QCOMPARE(w.isVisible(), visible);
    QCOMPARE(w.isMinimized(), minimized);
    QCOMPARE(w.trayIcon()->isVisible(), tray);
    QVERIFY(w.restartTimer()->isActive());
    // Two ticks a second, so the same clock time is met more than once; the restartTimer test
    // deals with that.
    QCOMPARE(w.restartTimer()->interval(), 500);
}

void TestBrimlow::closeAsksOnlyWhenLocked_data()
{
    QTest::addColumn<bool>("enpwd");
    QTest::addColumn<int>("pwdmode");
    // An optional without a value stands for a cancelled dialog, which is different from an empty
    // password.
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closed");
    QTest::addRow("lock off") << false << 0 << std::optional<QString>() << false << true;
    QTest::addRow("exit lock, right") << true << 0 << std::optional<QString>(QStringLiteral("pw")) << true << true;
    QTest::addRow("exit lock, wrong") << true << 0 << std::optional<QString>(QStringLiteral("px")) << true << false;
    QTest::addRow("exit lock, cancel") << true << 0 << std::optional<QString>() << true << false;
    // Mode 1 leaves the exit free although the lock is on, so the window closes without a
    // question.
    QTest::addRow("menu lock only") << true << 1 << std::optional<QString>() << false << true;
}

void TestBrimlow::closeAsksOnlyWhenLocked()
{
    QFETCH(bool, enpwd);
    QFETCH(int, pwdmode);
    QFETCH(std::optional<QString>, answer);
    QFETCH(bool, asked);
    QFETCH(bool, closed);
    m_ini->writeBool(QStringLiteral("SerCfg"), QStringLiteral("enpwd"), enpwd);
    m_ini->writeInteger(QStringLiteral("SerCfg"), QStringLiteral("pwdmode"), pwdmode);
    // The settings hold a hash, so the typed "pw" has to be checked against that and not compared
    // as text.
    m_ini->writeString(QStringLiteral("SerCfg"), QStringLiteral("pwd"), hashPassword(QStringLiteral("pw"), 1000));
    // Queued in every row, even where no question is expected; whether it was asked is read from
    // shown() below.
    m_prompter.queuePassword(answer);

    Tbrimlow w(services());
    w.initmaingui();
    QSignalSpy closedSpy(&w, &Tbrimlow::closed);
    // QWidget::close returns false when the window refuses the close event, which is how a wrong
    // or cancelled password shows.
    QCOMPARE(w.close(), closed);
    QCOMPARE(closedSpy.count(), closed ? 1 : 0);
    QCOMPARE(w.isVisible(), !closed);
    QCOMPARE(m_prompter.shown().size(), size_t(asked ? 1 : 0));
    // A refused close must leave the window fully working, timer included; a granted one stops the
    // timer.
    QCOMPARE(w.restartTimer()->isActive(), !closed);
}

void TestBrimlow::layoutSavedAtExit()
{
    {
        // The block destroys the first window, so the size found later can only come from the
        // saved settings.
        Tbrimlow w(services());
        w.initmaingui();
        w.resize(812, 533);
        QVERIFY(w.close());
    }
    // A second object on the same file shows what was really written, not what m_ini holds in
    // memory.
    IniFile onDisk(m_ini->fileName());
    QVERIFY(!onDisk.readString(QStringLiteral("GUICfg"), QStringLiteral("mainwndgeometry")).isEmpty());
    QVERIFY(onDisk.readString(QStringLiteral("GUICfg"), QStringLiteral("mainwndsplitter")).contains(QLatin1Char(';')));
    Tbrimlow again(services());
    again.initmaingui();
    QCOMPARE(again.size(), QSize(812, 533));
}

void TestBrimlow::boundApplicationsStarted()
{
    m_ini->writeString(QStringLiteral("BindApp"), QStringLiteral("app1"), QStringLiteral("/opt/tools/first"));
    m_ini->writeString(QStringLiteral("BindApp"), QStringLiteral("app2"), QStringLiteral("/srv/second app"));
    Tbrimlow w(services());
    // Building the window is enough to start them, in the order app1, app2. The folder of each
    // program becomes its working directory, and the blank in "second app" does not split off an
    // argument.
    QCOMPARE(m_started, (QStringList{QStringLiteral("/opt/tools/first||/opt/tools"),
                                     QStringLiteral("/srv/second app||/srv")}));
}

void TestBrimlow::restartTimer()
{
    m_ini->writeString(QStringLiteral("GUICfg"), QStringLiteral("resttimes"), QStringLiteral("04:15"));
    // One second before the restart time, so the first tick must do nothing.
    QDateTime now(QDate(2026, 3, 2), QTime(4, 14, 59));
    TbrimlowServices s = services();
    // Captured by reference: changing now below moves the window's clock. It is declared before w
    // and so outlives it.
    s.clock = [&now] { return now; };
    Tbrimlow w(std::move(s));
    QSignalSpy restarted(&w, &Tbrimlow::modulesRestarted);
    w.onRestartTimer();
    QCOMPARE(restarted.count(), 0);
    now = now.addSecs(1);
    // At 04:15:00 the restart is due. The tick half a second later still falls in the same minute
    // and must not restart again, so the count stays 1.
    w.onRestartTimer();
    now = now.addMSecs(500);
    w.onRestartTimer();
    QCOMPARE(restarted.count(), 1);
    // The restart also clears the neighbour table, once, as mayFlushNeighbours allows it; the
    // command has no working directory.
    QCOMPARE(m_started, QStringList{QStringLiteral("ip|neigh flush all|")});
}

void TestBrimlow::moduleStateMessages()
{
    Tbrimlow w(services());
    QSignalSpy states(&w, &Tbrimlow::moduleStateChanged);
    int slot = -1;
    QVERIFY(modStatePool()->AllocModSlotByKey(77, slot));
    TGUIIntfInfo info;
    info.Mainid = 77;
    info.modulename = QStringLiteral("网关");
    info.rtmsg = QStringLiteral("running");
    info.cymsg = QStringLiteral("3 devices");
    // The messages carry only the module id and the slot number, so the texts must be in the pool
    // before anything is posted.
    QVERIFY(modStatePool()->storeSlot(slot, info));

    QVERIFY(postWindowMessage(&w, WM_MODSTATE_RT, 77, slot));
    // Posted messages are handled by the event loop, which QTRY_COMPARE keeps running until the
    // count is reached.
    QTRY_COMPARE(states.count(), 1);
    QCOMPARE(w.stateLine()->text(), QStringLiteral("网关: running"));
    QVERIFY(postWindowMessage(&w, WM_MODSTATE_EVENT, 77, slot));
    QTRY_COMPARE(states.count(), 2);
    QCOMPARE(w.eventList()->count(), 1);
    // Only the end of the line is compared, since the entry has more text in front of it.
    QVERIFY(w.eventList()->item(0)->text().endsWith(QStringLiteral("网关: 3 devices")));
    QCOMPARE(w.lastModuleState(77).rtmsg, QStringLiteral("running"));

    // A message for a slot that now belongs to another module is not applied.
    QVERIFY(postWindowMessage(&w, WM_MODSTATE_RT, 78, slot));
    QVERIFY(postWindowMessage(&w, WM_MODMSG_SPARE, 0, 0));
    // Posted last on purpose. Messages are delivered in order, so once this one has arrived the
    // two before it have been handled too, and a wrongly applied one would have pushed the count
    // past 3.
    QVERIFY(postWindowMessage(&w, WM_MODSTATE_EVENT, 77, slot));
    QTRY_COMPARE(states.count(), 3);
    // The two event messages for module 77 made one entry each; the state message added none.
    QCOMPARE(w.eventList()->count(), 2);
}

void TestBrimlow::widgetSlots()
{
    Tbrimlow w(services());
    // The labels are created without a parent and not deleted here: the window takes them over
    // with the set calls.
    auto *tree = new QLabel(QStringLiteral("tree"));
    auto *list = new QLabel(QStringLiteral("list"));
    auto *alarm = new QLabel(QStringLiteral("alarm"));
    w.setTreeWidget(tree);
    w.setListWidget(list);
    w.setAlarmWidget(alarm);
    QCOMPARE(w.treeWidget(), tree);
    QCOMPARE(w.listWidget(), list);
    QCOMPARE(w.alarmWidget(), alarm);
    // QPointer turns null when its object is destroyed, which a plain pointer could not show.
    QPointer<QLabel> old = list;
    auto *list2 = new QLabel(QStringLiteral("list2"));
    w.setListWidget(list2);
    QCOMPARE(w.listWidget(), list2);
    // No event loop has run since the swap, so the old widget must be deleted at once and not by
    // deleteLater.
    QVERIFY(old.isNull());
}

void TestBrimlow::menuGroupsAskTheLock_data()
{
    QTest::addColumn<bool>("enpwd");
    QTest::addColumn<int>("pwdmode");
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<bool>("opened");
    QTest::addRow("lock off") << false << 0 << std::optional<QString>() << true;
    QTest::addRow("locked, right") << true << 1 << std::optional<QString>(QStringLiteral("pw")) << true;
    // The menu groups ask in mode 0 as well as in mode 1; the mode frees the exit but not the
    // menus.
    QTest::addRow("locked, wrong") << true << 0 << std::optional<QString>(QStringLiteral("p")) << false;
    QTest::addRow("locked, cancel") << true << 1 << std::optional<QString>() << false;
}

void TestBrimlow::menuGroupsAskTheLock()
{
    QFETCH(bool, enpwd);
    QFETCH(int, pwdmode);
    QFETCH(std::optional<QString>, answer);
    QFETCH(bool, opened);
    m_ini->writeBool(QStringLiteral("SerCfg"), QStringLiteral("enpwd"), enpwd);
    m_ini->writeInteger(QStringLiteral("SerCfg"), QStringLiteral("pwdmode"), pwdmode);
    m_ini->writeString(QStringLiteral("SerCfg"), QStringLiteral("pwd"), hashPassword(QStringLiteral("pw"), 1000));
    Tbrimlow w(services());
    QSignalSpy tree(&w, &Tbrimlow::managementTreeRequested);
    QSignalSpy modules(&w, &Tbrimlow::moduleManagementRequested);
    QSignalSpy query(&w, &Tbrimlow::dataQueryRequested);
    QSignalSpy scan(&w, &Tbrimlow::networkScanRequested);
    const std::vector<std::pair<QAction *, QSignalSpy *>> groups{
        {w.managementTreeAction(), &tree}, {w.moduleManagementAction(), &modules},
        {w.dataQueryAction(), &query}, {w.networkScanAction(), &scan}};
    for (const auto &[action, spy] : groups) {
        // Each group starts with a fresh prompter, which proves that a password given for one
        // group does not open the next.
        m_prompter.clear();
        m_prompter.queuePassword(answer);
        action->trigger();
        QCOMPARE(spy->count(), opened ? 1 : 0);
        // The question depends on the lock alone, so it is counted even when the answer is wrong
        // or cancelled.
        QCOMPARE(m_prompter.shown().size(), size_t(enpwd ? 1 : 0));
    }
}

void TestBrimlow::discoveryStartedAndShownByNetworkScan()
{
    int started = 0;
    // Declared before the main window, which gets its address, so it is destroyed after it.
    QWidget discovery;
    TbrimlowServices s = services();
    s.startDiscovery = [&started] { ++started; };
    s.discoveryWindow = [&discovery] { return &discovery; };
    Tbrimlow w(std::move(s));
    // Discovery is started once, on building the window, while its own window stays hidden until
    // the menu item is chosen.
    QCOMPARE(started, 1);
    QVERIFY(!discovery.isVisible());
    w.networkScanAction()->trigger();
    QVERIFY(discovery.isVisible());
}

void TestBrimlow::inputPwdWindow()
{
    Tinputpwdw w;
    QCOMPARE(w.windowTitle(), QStringLiteral("输入口令"));
    QCOMPARE(w.promptLabel()->text(), QStringLiteral("输入口令："));
    QCOMPARE(w.lbledtlbledinputpwd()->objectName(), QStringLiteral("lbledtlbledinputpwd"));
    // Typed characters must not be readable on the screen.
    QCOMPARE(w.lbledtlbledinputpwd()->echoMode(), QLineEdit::Password);
    QCOMPARE(w.okButton()->text(), QStringLiteral("确定"));
    QCOMPARE(w.cancelButton()->text(), QStringLiteral("放弃"));
}

void TestBrimlow::widgetPrompterAsksPassword()
{
    WidgetPrompter p;
    const auto answer = [](bool accept) {
        // askPassword blocks in the dialog's own event loop, so the answer is queued beforehand
        // and runs inside that loop, when the dialog is the active modal widget.
        QTimer::singleShot(0, [accept] {
            auto *dlg = qobject_cast<Tinputpwdw *>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            dlg->lbledtlbledinputpwd()->setText(QStringLiteral("typed"));
            (accept ? dlg->okButton() : dlg->cancelButton())->click();
        });
    };
    bool ok = false;
    answer(true);
    QCOMPARE(p.askPassword(QStringLiteral("输入口令"), QStringLiteral("输入口令："), &ok), QStringLiteral("typed"));
    QVERIFY(ok);
    answer(false);
    // "typed" was entered here too, yet a cancelled dialog gives back an empty string; ok tells
    // this apart from an empty password.
    QCOMPARE(p.askPassword(QString(), QString(), &ok), QString());
    QVERIFY(!ok);
}

// A menu item is enabled only while something answers it: chosen, it always does something.
void TestBrimlow::menuItemsThatNothingAnswersAreDisabled()
{
    QWidget discovery;
    bool haveDiscovery = false;
    TbrimlowServices s = services();
    // Looked up at each call, so setting haveDiscovery later changes the answer for a window that
    // already exists.
    s.discoveryWindow = [&] { return haveDiscovery ? &discovery : nullptr; };
    Tbrimlow w(std::move(s));
    QMenu *manage = w.menuBar()->actions().constFirst()->menu();
    QVERIFY(manage);
    const QList<QAction *> items{w.managementTreeAction(), w.moduleManagementAction(), w.dataQueryAction(),
                                 w.networkScanAction(), w.settingsAction()};
    auto enabled = [&] {
        // The items are brought up to date when the menu is about to open. Emitting the signal by
        // hand does that without showing a menu.
        emit manage->aboutToShow();
        QList<bool> out;
        for (QAction *a : items)
            out << a->isEnabled();
        return out;
    };
    QCOMPARE(enabled(), (QList<bool>{false, false, false, false, false}));
    // Serves as the receiver; the empty lambdas are enough, because what counts is that something
    // is connected.
    QObject answer;
    connect(&w, &Tbrimlow::managementTreeRequested, &answer, [] {});
    connect(&w, &Tbrimlow::dataQueryRequested, &answer, [] {});
    haveDiscovery = true;
    // In the order of items: tree, modules, query, scan, settings. The scan item is enabled by the
    // discovery window alone, with nothing connected to its signal.
    QCOMPARE(enabled(), (QList<bool>{true, false, true, true, false}));
    connect(&w, &Tbrimlow::moduleManagementRequested, &answer, [] {});
    connect(&w, &Tbrimlow::settingsRequested, &answer, [] {});
    QCOMPARE(enabled(), (QList<bool>{true, true, true, true, true}));
}

// A box comes up over the window in which the operator acted, and over the dialog he is in.
void TestBrimlow::widgetPrompterBoxOverTheActingWindow()
{
    WidgetPrompter p;
    QWidget window;
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    // The box is placed by the active window, and activation reaches the program later than the
    // call, hence the wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QDialog dialog(&window);
    QWidget *expected = &window;
    QList<QWidget *> parents;
    // Must be called before the box is opened, as the box blocks until it is closed. The timer
    // then fires inside the box's loop, notes its parent and closes it.
    auto closeBox = [&] {
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // Adds an entry even when no box is found, so a missing box fails the comparison below
            // and does not go unnoticed.
            parents << (box ? box->parentWidget() : nullptr);
            if (box)
                box->done(QMessageBox::Ok);
        });
    };
    closeBox();
    p.showMessage(QStringLiteral("text"));
    window.activateWindow(); // the box gave the activation back
    QVERIFY(QTest::qWaitForWindowActive(&window));
    closeBox();
    p.showError(QStringLiteral("error"));
    QCOMPARE(parents, (QList<QWidget *>{expected, expected}));

    parents.clear();
    // Fires inside dialog.exec(), so the box is opened while the dialog is active. closeBox then
    // queues a second timer, which runs in the box's own nested loop.
    QTimer::singleShot(0, [&] {
        closeBox();
        p.showMessage(QStringLiteral("in the dialog"));
        // Ends dialog.exec() once the box is gone; without it the test would hang there.
        dialog.reject();
    });
    dialog.exec();
    // The parent is the dialog and not the window beneath it, so the box cannot end up behind the
    // dialog.
    QCOMPARE(parents, QList<QWidget *>{&dialog});
}

QTEST_MAIN(TestBrimlow)
#include "tst_brimlow.moc"
