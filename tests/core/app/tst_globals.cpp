#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "core/app/globals.h"
#include "core/app/operatorlock.h"
#include "core/db/connectiondefs.h"
#include "core/helpers/inifile.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "core/helpers/strhelpers.h"
#include "core/modules/Moduledistc.h"
#include "core/modules/global_msgdef.h"

namespace {

QStringList g_log;
QtMessageHandler g_previous = nullptr;

void captureStartupLog(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    if (ctx.category && QByteArray(ctx.category) == "brimlo.startup")
        g_log << msg;
    if (g_previous)
        g_previous(type, ctx, msg);
}

int taskCount() { return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

} // namespace

// Start-up and shut-down of the globals against a real embedded Firebird file.
class TestGlobals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void missingIniGivesRunningConsole();
    void existingGuidIsKept();
    void unreadableIniIsKeptAndToldOnce();
    void unreachableDatabases_data();
    void unreachableDatabases();
    void mssqlSupportWithEmptySectionShowsNothing();
    void fb1IsReplacedNotDuplicated();
    void fb1DefinitionParams();
    void freeGlobalsInOrderWithNoThreadLeft();
    void guardFreesWhenStartupThrows();
    void initDbConnectionLikeMain();
    void helperWindowFactories();

private:
    void writeIni(const QString &text);
    QString iniPath() const { return m_dir->filePath(QStringLiteral("brimlo.ini")); }
    GlobalsOptions options() const { return {m_dir->path(), {}, {}}; }

    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedPrompter m_prompter;
};

void TestGlobals::initTestCase()
{
    setPrompter(&m_prompter);
    g_previous = qInstallMessageHandler(captureStartupLog);
}

void TestGlobals::init()
{
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral(BRIMLO_TEST_TMP "/globals-XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_prompter.clear();
    g_log.clear();
}

void TestGlobals::cleanup()
{
    FreeGlobals();
}

void TestGlobals::writeIni(const QString &text)
{
    QFile f(iniPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

void TestGlobals::missingIniGivesRunningConsole()
{
    InitGlobals(options());
    QVERIFY(globalsCreated());
    QVERIFY(m_prompter.texts().isEmpty());
    QVERIFY(CheckOperatorPwdByMode(opm_startup));

    QVERIFY(QFile::exists(iniPath()));
    QCOMPARE(QFile::permissions(iniPath()) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions{});
    IniFile ini(iniPath());
    const QString guid = ini.readString(QStringLiteral("GlobalCfg"), QStringLiteral("guid"));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"))
                 .match(guid).hasMatch(), qPrintable(guid));
    QCOMPARE(GSysGuid(), guid);
    QCOMPARE(ini.readString(QStringLiteral("GlobalCfg"), QStringLiteral("mssqlsupport")), QStringLiteral("0"));
    QVERIFY(!GHaveMssql());
    QCOMPARE(ini.readString(QStringLiteral("SerCfg"), QStringLiteral("enpwd")), QStringLiteral("0"));
    QCOMPARE(ini.readString(QStringLiteral("SerCfg"), QStringLiteral("pwdmode")), QStringLiteral("0"));
    const QString pwd = ini.readString(QStringLiteral("SerCfg"), QStringLiteral("pwd"));
    QVERIFY(checkPassword(pwd, QStringLiteral("123"), QString::fromLatin1(kDefaultScramblerKey)).matched);

    // The first run made the console's database beside the program and points at it.
    const QString fdb = m_dir->filePath(QStringLiteral("brimlo.fdb"));
    QVERIFY(QFile::exists(fdb));
    QCOMPARE(ini.readString(QStringLiteral("firebird"), QStringLiteral("fdbfilename")), fdb);
    QSqlDatabase main = QSqlDatabase::database(QString::fromLatin1(kMainConnectionName), false);
    QVERIFY(main.isOpen());
    QSqlQuery q(main);
    QVERIFY(q.exec(QStringLiteral("select count(*) from SQL_CORE")));

    QVERIFY(GIniFile());
    QVERIFY(GCashDbserivce());
    QVERIFY(GModuleDist());
    QVERIFY(GModFrmObj());
    QVERIFY(GGlobalLock());
    QVERIFY(modStatePool());
    QVERIFY(!GMusterw());
    QVERIFY(!GSelmantreew());
    QVERIFY(ConnectionDefs::global().contains(QStringLiteral("fb1")));
}

void TestGlobals::unreadableIniIsKeptAndToldOnce()
{
    QByteArray noise(2048, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 11);
    {
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(noise);
    }
    InitGlobals(options());
    const QStringList kept = QDir(m_dir->path()).entryList({QStringLiteral("brimlo.ini.bad-*")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    const QString keptPath = m_dir->filePath(kept.first());
    QCOMPARE(m_prompter.texts(), QStringList{getmsgstr(QStringLiteral("msg_inibadkept"), {iniPath(), keptPath})});
    QFile original(keptPath);
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), noise);
    // The new file is a configuration again: the next start reads it and says nothing.
    QVERIFY(!IniFile(iniPath()).readString(QStringLiteral("GlobalCfg"), QStringLiteral("guid")).isEmpty());
    FreeGlobals();
    m_prompter.clear();
    InitGlobals(options());
    QVERIFY(m_prompter.texts().isEmpty());
    QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("brimlo.ini.bad-*")}, QDir::Files).size(), 1);
}

void TestGlobals::existingGuidIsKept()
{
    writeIni(QStringLiteral("[GlobalCfg]\nguid={11111111-2222-3333-4444-555555555555}\n[modulecfg]\na=1\nb=2\n"));
    InitGlobals(options());
    QCOMPARE(GSysGuid(), QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    QCOMPARE(GModuleCfgList(), (QStringList{QStringLiteral("a=1"), QStringLiteral("b=2")}));
    FreeGlobals();
    IniFile ini(iniPath());
    QCOMPARE(ini.readString(QStringLiteral("GlobalCfg"), QStringLiteral("guid")),
             QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
}

void TestGlobals::unreachableDatabases_data()
{
    QTest::addColumn<QString>("firebird");
    QTest::addRow("missing file") << QStringLiteral("fdbfilename=%1/nothere.fdb\nfbusername=SYSDBA\n");
    QTest::addRow("closed port") << QStringLiteral("fbserver=127.0.0.1/1\nfdbfilename=/tmp/x.fdb\nfbusername=SYSDBA\nfbpwd=hidden-pw\n");
}

void TestGlobals::unreachableDatabases()
{
    QFETCH(QString, firebird);
    writeIni(QStringLiteral("[GlobalCfg]\nmssqlsupport=1\n[firebird]\n") + firebird.arg(m_dir->path())
             + QStringLiteral("[mssql]\nmssqlserver=127.0.0.1,1\nmssqldatabase=x\nmssqlusername=sa\nmssqlpwd=hidden-pw\n"));
    InitGlobals(options());
    QVERIFY(globalsCreated());
    const QStringList texts = m_prompter.texts();
    QCOMPARE(texts.count(QStringLiteral("database error.")), 1);
    QCOMPARE(texts.count(QStringLiteral("mssql database error.")), 1);
    QCOMPARE(texts.size(), 4);
    QCOMPARE(texts.indexOf(QStringLiteral("database error.")), 0);
    QCOMPARE(texts.indexOf(QStringLiteral("mssql database error.")), 2);
    for (const QString &t : texts)
        QVERIFY2(!t.contains(QStringLiteral("hidden-pw")), qPrintable(t));
    QVERIFY(!GHaveMssql());
    QVERIFY(GModuleDist());
    QVERIFY(GCashDbserivce());
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("nothere.fdb"))));
}

void TestGlobals::mssqlSupportWithEmptySectionShowsNothing()
{
    writeIni(QStringLiteral("[GlobalCfg]\nmssqlsupport=1\n[mssql]\nmssqlpwd=only-a-password\n"));
    InitGlobals(options());
    QVERIFY(m_prompter.texts().isEmpty());
    QVERIFY(!GHaveMssql());
}

void TestGlobals::fb1IsReplacedNotDuplicated()
{
    InitGlobals(options());
    ConnectionDefs &defs = ConnectionDefs::global();
    QCOMPARE(defs.names().count(QStringLiteral("fb1")), 1);
    GIniFile()->writeString(QStringLiteral("firebird"), QStringLiteral("fdbfilename"), QStringLiteral("/elsewhere.fdb"));
    DefineFb1Connection();
    QCOMPARE(defs.names().count(QStringLiteral("fb1")), 1);
    QCOMPARE(defs.definition(QStringLiteral("fb1"))->database, QStringLiteral("/elsewhere.fdb"));
    FreeGlobals();
    QVERIFY(!defs.contains(QStringLiteral("fb1")));
}

void TestGlobals::fb1DefinitionParams()
{
    IniFile ini(QString{});
    ini.setText(QStringLiteral("[firebird]\nfbserver=db1\nfdbfilename=/d/c.fdb\nfbusername=u\nfbpwd=p\n"));
    QCOMPARE(Fb1DefinitionParams(ini),
             (QStringList{"DriverID=FB", "Server=db1", "Database=/d/c.fdb", "User_Name=u", "Password=p",
                          "Protocol=TCPIP", "POOL_CleanupTimeout=2000", "POOL_ExpireTimeout=5000",
                          "POOL_MaximumItems=10000", "Pooled=True", "characterset=UTF8"}));
}

void TestGlobals::freeGlobalsInOrderWithNoThreadLeft()
{
    InitGlobals(options()); // the engine's own threads, once started, stay for the process
    FreeGlobals();
    const int before = taskCount();
    g_log.clear();

    InitGlobals(options());
    QVERIFY(GModuleDist()->BuildAllModule(false));
    FreeGlobals();
    QCOMPARE(g_log, (QStringList{"freed bindings", "freed registry", "freed database service",
                                 "freed main connection", "freed module-window helper",
                                 "freed data-access manager", "freed global lock", "freed message pool",
                                 "freed configuration file"}));
    QVERIFY(!globalsCreated());
    QVERIFY(!GIniFile());
    QVERIFY(!GModuleDist());
    QVERIFY(!GCashDbserivce());
    QVERIFY(!modStatePool());
    QVERIFY(!QSqlDatabase::contains(QString::fromLatin1(kMainConnectionName)));
    QTRY_COMPARE(taskCount(), before);

    g_log.clear();
    FreeGlobals(); // a second call does nothing
    QVERIFY(g_log.isEmpty());
}

void TestGlobals::guardFreesWhenStartupThrows()
{
    try {
        GlobalsGuard guard;
        InitGlobals(options());
        QVERIFY(globalsCreated());
        throw std::runtime_error("left early");
    } catch (const std::runtime_error &) {
    }
    QVERIFY(!globalsCreated());
    QVERIFY(!GIniFile());
}

void TestGlobals::initDbConnectionLikeMain()
{
    InitGlobals(options());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("alarmview"));
        QVERIFY(InitDbConnectionLikeMain(db));
        QVERIFY(db.isOpen());
        QVERIFY(m_prompter.texts().isEmpty());
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("alarmview"));
    FreeGlobals();

    // Without a reachable main database the failure is shown and the answer is still true.
    writeIni(QStringLiteral("[firebird]\nfdbfilename=%1/gone.fdb\n").arg(m_dir->path()));
    InitGlobals(options());
    m_prompter.clear();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("alarmview"));
        QVERIFY(InitDbConnectionLikeMain(db));
        QVERIFY(!db.isOpen());
        QCOMPARE(m_prompter.texts().value(0), QStringLiteral("init one database conntion error."));
        QCOMPARE(m_prompter.texts().size(), 2);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("alarmview"));
}

void TestGlobals::helperWindowFactories()
{
    GlobalsOptions o = options();
    QPointer<QObject> made;
    o.createDiscoveryWindow = [&made] {
        auto w = std::make_unique<QObject>();
        made = w.get();
        return w;
    };
    o.createTreeNodeSelector = []() -> std::unique_ptr<QObject> { throw std::runtime_error("no tree"); };
    InitGlobals(o);
    QCOMPARE(GMusterw(), made.data());
    QVERIFY(!GSelmantreew()); // its failure is swallowed
    QVERIFY(GModFrmObj());
    FreeGlobals();
    QVERIFY(made.isNull());
    QVERIFY(g_log.contains(QStringLiteral("freed discovery window")));
}

QTEST_GUILESS_MAIN(TestGlobals)
#include "tst_globals.moc"
