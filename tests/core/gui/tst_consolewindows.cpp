/*
 * Drives the main window, the node dialog and the message boxes inside one running application and
 * checks what they show. A modal box blocks the code that opens it, so a repeating timer is
 * started first; it finds the box from within the box's own event loop, inspects it and closes it.
 * The test slot is one continuous story: the node added first receives the modules added next, and
 * the failed start at the end counts on the two already listed.
 */
#include <functional>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/app/qttranslations.h"
#include "core/db/cashDbservice.h"
#include "core/gui/brimlow.h"
#include "core/gui/cashDbListView_ModuleByunit.h"
#include "core/gui/cashDbTreeView.h"
#include "core/gui/manmodw.h"
#include "core/gui/tree_mannodew.h"
#include "core/gui/widgetprompter.h"
#include "core/helpers/inifile.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "modlist_testkind.h"
#include "tests/fixtures/captionglyphs.h"
#include "tests/fixtures/moduleregistry.h"
#include "tests/fixtures/testdb.h"

// The console as the operator sees it, with the boxes it really shows: the main window with a
// node and its modules, the node dialog refusing a name, and the box of a module that could not
// start. Every text is Chinese and drawn as text; scripts/console-screenshots saves them.
class TestConsoleWindows final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void operatorWindows();

private:
    // Runs act, which shows one message box; the box is looked at (its text, its captions, the
    // screenshot) and closed with OK. False when no box came.
    bool answerBox(QWidget &over, const QString &shot, const std::function<void()> &act, QString *text);

    QTemporaryDir m_dir{QStringLiteral(BRIMLO_TEST_TMP "/consolewindows-XXXXXX")};
    // setPrompter is given the address of this member, so it has to stay alive until
    // cleanupTestCase puts nullptr back.
    WidgetPrompter m_prompter;
};

void TestConsoleWindows::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources")));
    // Standard buttons take their captions from Qt's own translations; without them answerBox
    // would meet an English OK and report it.
    QVERIFY(installQtTranslations());
    initProgramFolders(m_dir.path());
    setPrompter(&m_prompter);
    QVERIFY(testkind::install());
}

void TestConsoleWindows::cleanupTestCase()
{
    testkind::uninstall();
    setPrompter(nullptr);
}

// The timer starts before act because act does not return while the box is open. A box that came
// but failed a check also gives false, and text is written only when a box was seen.
bool TestConsoleWindows::answerBox(QWidget &over, const QString &shot, const std::function<void()> &act,
                                   QString *text)
{
    bool seen = false;
    QStringList problems;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The box may not be up yet, so the timer just tries again 20 ms later.
        if (!box || !box->isVisible())
            return;
        poll.stop();
        seen = true;
        *text = box->text();
        problems << captionglyphs::boxedCaptions(*box);
        // The range is the CJK Unified Ideographs block: 确定 passes, a plain OK is added to the
        // problems.
        const QRegularExpression chinese(QStringLiteral("[\\x{4E00}-\\x{9FFF}]"));
        for (QAbstractButton *b : box->buttons())
            if (!b->text().contains(chinese))
                problems << b->text();
        if (box->parentWidget() != &over)
            problems << QStringLiteral("the box is not over its window");
        if (!captionglyphs::saveScreenIfAsked(*box, shot))
            problems << QStringLiteral("no screenshot");
        // Ends the box's event loop with OK as the result; until then act cannot go on.
        box->done(QMessageBox::Ok);
    });
    poll.start();
    act();
    poll.stop();
    if (!problems.isEmpty())
        qWarning() << problems;
    return seen && problems.isEmpty();
}

void TestConsoleWindows::operatorWindows()
{
    testdb::ConsoleDb db(QStringLiteral("tst_consolewindows"));
    QVERIFY(db.db().isOpen());
    ModuleRegistryFixture modules;
    modules.open(db.db());
    // Declared outside the inner block, like modules: the window is handed plain pointers to both
    // and has to be gone before them.
    IniFile ini(m_dir.filePath(QStringLiteral("brimlo.ini")));
    {
        TbrimlowServices services;
        services.ini = &ini;
        services.registry = modules.registry.get();
        // These answers keep the run off the real machine: no tray is reported, and starter
        // reports success without launching anything.
        services.trayAvailable = [] { return false; };
        services.mayFlushNeighbours = [] { return false; };
        services.starter = [](const QString &, const QStringList &, const QString &) { return true; };
        Tbrimlow w(std::move(services));
        auto *tree = new TCashDbTreeView(modules.svc.get());
        tree->installContextActions();
        tree->ReloadTree();
        w.setTreeWidget(tree);
        TCashDbListView_ModulebyUnit *list =
            TCashDbListView_ModulebyUnit::installInto(w, modules.svc.get(), modules.registry.get());
        list->followTree(*tree);
        w.initmaingui();
        w.resize(1280, 900);
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));

        // A node under the seeded root category, and two modules in it.
        QTreeWidgetItem *root = tree->topLevelItem(0);
        tree->setCurrentItem(root);
        tree->setDialogRunner([](QDialog &d) {
            auto *form = qobject_cast<Ttree_mannodew *>(&d);
            if (form)
                form->nodename->setText(QStringLiteral("一号泵站"));
            return form ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        QVERIFY(tree->AppendNode());
        tree->setCurrentItem(root->child(0));
        // Stays in force to the end of the slot: the third module, whose start fails, is picked
        // through this runner too.
        list->setDialogRunner([](QDialog &d) {
            auto *picker = qobject_cast<Tmanmodw *>(&d);
            return picker && picker->selectKind(QStringLiteral("MT_TRTDB")) ? int(QDialog::Accepted)
                                                                             : int(QDialog::Rejected);
        });
        testkind::script().cfgmsg = QStringLiteral("数据库网关 SQL服务器 192.168.100.200:3306");
        testkind::script().rtmsg = QStringLiteral("监听端口:35333，已连接 3 台设备");
        testkind::script().cymsg = QStringLiteral("14:02:17 设备 UID ");
        list->act_addmod->trigger();
        list->act_addmod->trigger();
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(captionglyphs::boxedCaptions(w), QStringList());
        QVERIFY(captionglyphs::saveScreenIfAsked(w, QStringLiteral("console-main.png")));

        // The node dialog refuses a name with a bar, and stays open behind the box with the name.
        QString text;
        bool boxed = false;
        bool stillOpen = false;
        QTimer poll;
        poll.setInterval(20);
        // Here the form itself runs modally, and this handler fires inside its event loop.
        // answerBox then nests a second loop for the refusal box on top of the form.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *form = qobject_cast<Ttree_mannodew *>(QApplication::activeModalWidget());
            if (!form || !form->isVisible())
                return;
            poll.stop();
            // The bar separates the levels of a node's key, as in R|A|B, so a name holding one
            // would read as two levels.
            form->nodename->setText(QStringLiteral("泵站|二号"));
            boxed = answerBox(*form, QStringLiteral("console-node-refusal.png"), [form] { form->okButton->click(); },
                              &text);
            // Read before reject closes the form: the refused name must still be there for the
            // operator to correct.
            stillOpen = form->isVisible() && form->nodename->text() == QStringLiteral("泵站|二号");
            form->reject();
        });
        poll.start();
        tree->setDialogRunner({});
        tree->setCurrentItem(root);
        QVERIFY(!tree->AppendNode());
        poll.stop();
        // QVERIFY returns only from the function it stands in, so inside the timer handler it
        // would leave the form open. The results are carried out in flags and checked here.
        QVERIFY(boxed);
        QVERIFY(stillOpen);
        QCOMPARE(text, getmsgstr(QStringLiteral("msg_nodenamehasbar")));

        // A module whose start fails: the box over the main window says why, in its words.
        tree->setCurrentItem(root->child(0));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        const QString reason = QStringLiteral("无法在 0.0.0.0:35333 上监听：地址已被占用");
        testkind::script().startFailure = reason;
        QVERIFY(answerBox(w, QStringLiteral("console-start-failed.png"), [&] { list->act_addmod->trigger(); }, &text));
        QCOMPARE(text, getmsgstr(QStringLiteral("msg_modstartfailed"), {reason}));
        // The module stays listed although it did not start, so the count goes from 2 to 3.
        QCOMPARE(list->topLevelItemCount(), 3);
        testkind::script().startFailure.clear();
        // Called while the registry and ini still exist, before the window is destroyed and
        // modules is closed.
        w.detachServices();
    }
    modules.close();
}

QTEST_MAIN(TestConsoleWindows)
#include "tst_consolewindows.moc"
