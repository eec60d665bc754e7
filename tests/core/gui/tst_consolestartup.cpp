#include <QFile>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include "core/db/consoleschema.h"
#include "core/gui/brimlow.h"
#include "core/gui/cashDbListView_ModuleByunit.h"
#include "core/gui/cashDbTreeView.h"
#include "core/gui/consolestartup.h"
#include "core/helpers/inifile.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "tests/fixtures/testdb.h"

// The whole start-up with its five windows, against a real embedded Firebird file.
class TestConsoleStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void firstRunOpensMainWindowAndFiveWindows();
    void olderDatabaseGetsTheKindsDefaults();
    void unreachableDatabaseStillOpensMainWindow();
    void databaseFileThatIsNoDatabase();
    void finishFreesGlobalsThenWindows();
    void exitLockThroughTheGlobals();
    void configuredRestartRebuildsModules();
    void secondConsoleInTheSameFolderEnds();
    void standardButtonsAreChinese();

private:
    ConsoleStartupOptions options() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedPrompter m_prompter;
};

void TestConsoleStartup::initTestCase()
{
    setPrompter(&m_prompter);
    QVERIFY(loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources")));
}

void TestConsoleStartup::init()
{
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral(BRIMLO_TEST_TMP "/startup-XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_prompter.clear();
}

ConsoleStartupOptions TestConsoleStartup::options() const
{
    ConsoleStartupOptions o;
    o.globals.programDir = m_dir->path();
    o.trayAvailable = [] { return false; };
    o.starter = [](const QString &, const QStringList &, const QString &) { return true; };
    o.mayFlushNeighbours = [] { return false; };
    return o;
}

void TestConsoleStartup::firstRunOpensMainWindowAndFiveWindows()
{
    TConsoleStartup s;
    QVERIFY(s.start(options()));
    QVERIFY(m_prompter.texts().isEmpty());
    const auto windows = s.windows();
    QCOMPARE(windows.size(), size_t(5));
    QStringList captions;
    for (QWidget *w : windows)
        captions << w->windowTitle();
    captions[0].clear();
    QCOMPARE(captions, (QStringList{QString(), "代码导航", "添加至导航库", "编辑代码", QString()}));
    QVERIFY(s.mainWindow()->isVisible());
    for (size_t i = 1; i < windows.size(); ++i)
        QVERIFY(!windows[i]->isVisible());
    // The tree shows the root category of the new database; the module list sits beside it.
    auto *tree = s.mainWindow()->findChild<TCashDbTreeView *>();
    QVERIFY(tree);
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("设备管理"));
    QVERIFY(s.mainWindow()->findChild<TCashDbListView_ModulebyUnit *>());
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("brimlo.ini"))));
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("brimlo.fdb"))));
    QVERIFY(s.mainWindow()->close());
}

// A database an older console made, whose kind rows hold no settings and which has no product:
// the start gives them what a new module of each kind needs.
void TestConsoleStartup::olderDatabaseGetsTheKindsDefaults()
{
    const QString path = m_dir->filePath(QStringLiteral("brimlo.fdb"));
    createConsoleDatabase(path);
    const auto run = [&](const char *sql) {
        const QString name = QStringLiteral("older-db");
        QString got;
        {
            QSqlDatabase db = ConnectionDefs::open(testdb::fbDef(name, path), name);
            QSqlQuery q(db);
            if (q.exec(QString::fromLatin1(sql)) && q.next())
                got = q.value(0).toString();
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return got;
    };
    run("update MODULE_LIST set MODULE_PARAMS = ''");
    run("delete from DEVICEDEF");
    {
        TConsoleStartup s;
        QVERIFY(s.start(options()));
        QVERIFY(m_prompter.texts().isEmpty());
        s.finish();
    }
    QVERIFY(run("select MODULE_PARAMS from MODULE_LIST where MODULE_HANDLE = 'MT_TRTDB'").contains(QStringLiteral("ServerListPort=")));
    QCOMPARE(run("select count(*) from DEVICEDEF where DEVLIST = 'LUAIDE'"), QStringLiteral("1"));
}

void TestConsoleStartup::unreachableDatabaseStillOpensMainWindow()
{
    QFile f(m_dir->filePath(QStringLiteral("brimlo.ini")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[firebird]\nfbserver=127.0.0.1/1\nfdbfilename=/nowhere.fdb\n");
    f.close();
    TConsoleStartup s;
    QVERIFY(s.start(options()));
    QCOMPARE(m_prompter.texts().count(QStringLiteral("database error.")), 1);
    QCOMPARE(m_prompter.texts().size(), 2);
    QVERIFY(s.mainWindow()->isVisible());
}

// A brimlo.fdb of random bytes: the operator reads that the file could not be opened, in the
// driver's words, in the box and on the state line; nothing else tries to read it.
void TestConsoleStartup::databaseFileThatIsNoDatabase()
{
    QFile f(m_dir->filePath(QStringLiteral("brimlo.fdb")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QByteArray junk(20000, '\0');
    for (qsizetype i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 7919 + 13) % 251);
    f.write(junk);
    f.close();
    TConsoleStartup s;
    QVERIFY(s.start(options()));
    const QStringList texts = m_prompter.texts();
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts[0], QStringLiteral("database error."));
    QVERIFY2(texts[1].contains(QStringLiteral("brimlo.fdb")), qPrintable(texts[1]));
    QCOMPARE(s.mainWindow()->stateLine()->text(), texts[1]);
    auto *tree = s.mainWindow()->findChild<TCashDbTreeView *>();
    QVERIFY(tree);
    QCOMPARE(tree->topLevelItemCount(), 0);
    QVERIFY(s.mainWindow()->isVisible());
    // The file is left as it was for the operator to look at.
    QCOMPARE(QFile(m_dir->filePath(QStringLiteral("brimlo.fdb"))).size(), junk.size());
    QVERIFY(s.mainWindow()->close());
}

void TestConsoleStartup::finishFreesGlobalsThenWindows()
{
    TConsoleStartup s;
    QVERIFY(s.start(options()));
    QPointer<QWidget> main = s.mainWindow();
    s.finish();
    QVERIFY(!globalsCreated());
    QVERIFY(main.isNull());
    QVERIFY(s.windows().empty());
    s.finish();
}

void TestConsoleStartup::exitLockThroughTheGlobals()
{
    QFile f(m_dir->filePath(QStringLiteral("brimlo.ini")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[SerCfg]\nenpwd=1\npwdmode=0\n"); // the default password "123", not yet stored
    f.close();
    TConsoleStartup s;
    QVERIFY(s.start(options()));
    QVERIFY(m_prompter.shown().empty()); // the start never asks
    Tbrimlow *w = s.mainWindow();
    m_prompter.queuePassword(QStringLiteral("124"));
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    m_prompter.queuePassword(QStringLiteral("123"));
    QVERIFY(w->close());
    QCOMPARE(m_prompter.shown().size(), size_t(2));
    IniFile ini(m_dir->filePath(QStringLiteral("brimlo.ini")));
    QVERIFY(!ini.readString(QStringLiteral("GUICfg"), QStringLiteral("mainwndgeometry")).isEmpty());
}

void TestConsoleStartup::configuredRestartRebuildsModules()
{
    QFile f(m_dir->filePath(QStringLiteral("brimlo.ini")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[GUICfg]\nresttimes=02:30\n");
    f.close();
    QDateTime now(QDate(2026, 1, 5), QTime(2, 30, 1));
    ConsoleStartupOptions o = options();
    o.clock = [&now] { return now; };
    int discoveryStarts = 0;
    o.startDiscovery = [&discoveryStarts] { ++discoveryStarts; };
    TConsoleStartup s;
    QVERIFY(s.start(o));
    QCOMPARE(discoveryStarts, 1);
    QSignalSpy restarted(s.mainWindow(), &Tbrimlow::modulesRestarted);
    QVERIFY(restarted.wait(5000)); // the window's own 500 ms timer
    QCOMPARE(restarted.count(), 1);
    QVERIFY(s.mainWindow()->stateLine()->text().isEmpty()); // the rebuild did not fail
}

// The folder's database, configuration and modules belong to the console that runs there: a
// second one says so and ends, with no database box and no empty main window, and leaves the
// first one as it was.
void TestConsoleStartup::secondConsoleInTheSameFolderEnds()
{
    TConsoleStartup first;
    QVERIFY(first.start(options()));
    QVERIFY(m_prompter.texts().isEmpty());

    TConsoleStartup second;
    QVERIFY(!second.start(options()));
    QCOMPARE(m_prompter.texts(),
             QStringList{getmsgstr(QStringLiteral("msg_consoleinuse"),
                                   {QDir::toNativeSeparators(m_dir->path()),
                                    QString::number(QCoreApplication::applicationPid())})});
    QVERIFY(second.windows().empty());
    QVERIFY(globalsCreated());
    QVERIFY(first.mainWindow()->isVisible());
    second.finish();
    QVERIFY(globalsCreated());

    // Once the first console has ended, the folder is free again.
    first.finish();
    m_prompter.clear();
    TConsoleStartup third;
    QVERIFY(third.start(options()));
    QVERIFY(m_prompter.texts().isEmpty());
    third.finish();
}

// Qt's own buttons speak the console's language beside its own "确定" and "放弃".
void TestConsoleStartup::standardButtonsAreChinese()
{
    TConsoleStartup s;
    QVERIFY(s.start(options()));
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No
                           | QMessageBox::Close);
    const QRegularExpression chinese(QStringLiteral("[\\x{4E00}-\\x{9FFF}]"));
    QStringList english;
    for (QAbstractButton *b : box.buttons())
        if (!b->text().contains(chinese))
            english << b->text();
    QCOMPARE(english, QStringList());
    QCOMPARE(box.buttons().size(), 5);
    s.finish();
}

QTEST_MAIN(TestConsoleStartup)
#include "tst_consolestartup.moc"
