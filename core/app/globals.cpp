/*
 * Builds and tears down the objects the whole console shares, all kept in one file-level struct
 * and handed out by the G... functions. InitGlobals settles the folder, reads the configuration,
 * creates the database on a first run, opens the connections and then builds the service, registry
 * and windows on top of them. Most failures on that way are logged or shown and leave a member
 * null or a text set, so start-up goes on. FreeGlobals undoes it, users before what they use, with
 * the configuration file last.
 */
#include "globals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QObject>
#include <QSqlError>

#include "core/app/operatorlock.h"
#include "core/db/cashDbservice.h"
#include "core/db/connectiondefs.h"
#include "core/db/dberror.h"
#include "core/db/consoleschema.h"
#include "core/db/fbcreate.h"
#include "core/helpers/inifile.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "core/helpers/strhelpers.h"
#include "core/modules/Moduledistc.h"
#include "core/modules/global_msgdef.h"
#include "core/modules/modfrmobj.h"
#include "core/types/typedefvclc.h"

Q_LOGGING_CATEGORY(lcStartup, "brimlo.startup")

namespace {

const QString kGlobalCfg = QStringLiteral("GlobalCfg");
const QString kFirebird = QStringLiteral("firebird");
const QString kMsSql = QStringLiteral("mssql");

// The state behind the G... functions. The bool members record which steps InitGlobals got
// through, so that FreeGlobals undoes only those. The pointers own their objects; the functions
// give out plain pointers that end with FreeGlobals.
struct Globals {
    bool created = false;
    QString programDir;
    std::unique_ptr<IniFile> ini;
    QString sysGuid;
    QString osText;
    int osKind = os_unknown;
    bool pool = false;
    bool mainConnection = false; // the Qt connection kMainConnectionName is registered
    std::unique_ptr<std::recursive_mutex> globalLock;
    bool dataAccess = false;     // the definitions of ConnectionDefs::global() are ours to clear
    // True only for a connection that opened; a failed attempt resets it, and GHaveMssql reports
    // it.
    bool msSqlConnection = false;
    std::unique_ptr<TCashDbserivce> dbService;
    std::unique_ptr<TModuleDist> registry;
    std::unique_ptr<QObject> musterw;
    std::unique_ptr<QObject> selmantreew;
    std::unique_ptr<TModFrmObj> modFrmObj;
    QStringList moduleCfg;
    // Why the main connection could not be opened; stays empty when the probe succeeds.
    QString databaseError;
};

Globals g;

// "host", "host/port" (the Firebird way) into the definition's server and port.
void splitFbServer(const QString &fbserver, QString &server, int &port)
{
    server = fbserver.trimmed();
    port = 0;
    // The last slash counts, and only if a valid port follows: "db1/3051" gives server "db1" and
    // port 3051, while "db1/abc" or "db1/70000" stays whole with port 0. A slash at the very start
    // is not taken for a separator.
    const qsizetype slash = server.lastIndexOf(QLatin1Char('/'));
    if (slash > 0) {
        bool ok = false;
        const int p = server.mid(slash + 1).toInt(&ok);
        if (ok && p > 0 && p < 65536) {
            port = p;
            server.truncate(slash);
        }
    }
}

// "host", "host,port" or "host:port" (MS SQL spellings) into server and port.
void splitMsSqlServer(const QString &text, QString &server, int &port)
{
    server = text.trimmed();
    port = 0;
    // The comma has precedence and the colon is tried only without one, so "tcp:db1,1433" gives
    // server "tcp:db1" and port 1433. A text with neither, such as "db1\inst", is kept whole with
    // port 0.
    qsizetype sep = server.lastIndexOf(QLatin1Char(','));
    if (sep < 0)
        sep = server.lastIndexOf(QLatin1Char(':'));
    if (sep > 0) {
        bool ok = false;
        const int p = server.mid(sep + 1).trimmed().toInt(&ok);
        if (ok && p > 0 && p < 65536) {
            port = p;
            server.truncate(sep);
        }
    }
}

// Reads the settings afresh on each call. The probe and the pooled definition both come from here,
// so they reach the same database under different names.
ConnectionDef firebirdDef(const IniFile &ini, const QString &name)
{
    ConnectionDef def;
    def.name = name;
    def.driver = DbDriver::Firebird;
    splitFbServer(ini.readString(kFirebird, QStringLiteral("fbserver")), def.server, def.port);
    def.database = ini.readString(kFirebird, QStringLiteral("fdbfilename"));
    def.user = ini.readString(kFirebird, QStringLiteral("fbusername"));
    def.password = ini.readString(kFirebird, QStringLiteral("fbpwd"));
    return def;
}

// First run: with no database configured, the console's own database is created beside the
// program from the console schema and the configuration points at it. A failure is logged and
// leaves the configuration alone; the probe that follows then reports it to the operator.
void ensureConsoleDatabase(IniFile &ini, const QString &programDir)
{
    // Either a server or a file name counts as configured. In both cases nothing is created and
    // the configuration is left as the operator wrote it.
    if (!ini.readString(kFirebird, QStringLiteral("fbserver")).trimmed().isEmpty())
        return;
    if (!ini.readString(kFirebird, QStringLiteral("fdbfilename")).trimmed().isEmpty())
        return;
    const QString path = programDir + QString::fromLatin1(kDefaultFdbFileName);
    QString user = ini.readString(kFirebird, QStringLiteral("fbusername"));
    if (user.isEmpty())
        user = QStringLiteral("SYSDBA");
    // A file already there is adopted as it is: creation is skipped and only the configuration is
    // pointed at it.
    if (!QFile::exists(path)) {
        FbDatabaseTarget target;
        target.path = path;
        target.user = user;
        target.password = ini.readString(kFirebird, QStringLiteral("fbpwd"));
        try {
            createConsoleDatabase(target);
            qCInfo(lcStartup) << "created the console database" << path;
        } catch (const std::exception &e) {
            qCWarning(lcStartup) << "could not create the console database" << path << ":" << DbError::textOf(e);
            QFile::remove(path); // a half-made file would pass for a database at the next start
            return;
        }
    }
    // Reached only when the file exists, so the configuration is not pointed at a database that
    // failed to be made.
    ini.writeString(kFirebird, QStringLiteral("fdbfilename"), path);
    // The user name is written only where the key is absent; a key that exists is not touched.
    if (!ini.valueExists(kFirebird, QStringLiteral("fbusername")))
        ini.writeString(kFirebird, QStringLiteral("fbusername"), user);
    QString error;
    if (!ini.save(&error))
        qCWarning(lcStartup) << "could not save" << ini.fileName() << ":" << error;
}

// A configuration file that could not be read whole would be lost with the first write-back:
// the original is kept beside it first, and the operator told once where it is.
void keepUnreadableIni(IniFile &ini)
{
    if (!ini.isUnreadable())
        return;
    QString error;
    if (ini.keepUnreadableOriginal(&error)) {
        qCWarning(lcStartup) << ini.fileName() << "could not be read; kept as" << ini.keptOriginalName();
        prompter().showMessage(getmsgstr(QStringLiteral("msg_inibadkept"), {ini.fileName(), ini.keptOriginalName()}));
    } else {
        // Not kept, so never overwritten: this run keeps its settings in memory only.
        qCWarning(lcStartup) << ini.fileName() << "could not be read nor kept:" << error;
        prompter().showMessage(getmsgstr(QStringLiteral("msg_inibadnotkept"), {ini.fileName(), error}));
    }
}

void probeMainConnection()
{
    const ConnectionDef def = firebirdDef(*g.ini, QString::fromLatin1(kMainConnectionName));
    try {
        g.mainConnection = true; // open() registers the Qt connection also when it fails
        QSqlDatabase db = ConnectionDefs::open(def, QString::fromLatin1(kMainConnectionName));
        // Qt connections do not reconnect by themselves, so the probe leaves it open for the
        // database service.
        Q_UNUSED(db);
    } catch (const std::exception &e) {
        // The text is kept as well as shown, so that GDatabaseError can still give it after
        // start-up. The return skips the schema update, which needs an open connection.
        g.databaseError = DbError::textOf(e);
        prompter().showMessage(QStringLiteral("database error."));
        prompter().showMessage(g.databaseError);
        return;
    }
    // A database made by an older console lacks the tables added since, and the settings and
    // products a new module of a later kind needs; they are added now.
    try {
        // The false keeps Qt from opening the connection again; the one the probe just opened is
        // used. This block has its own try because a failed update is only logged: the connection
        // stays usable and databaseError stays empty.
        QSqlDatabase db = QSqlDatabase::database(QString::fromLatin1(kMainConnectionName), false);
        QStringList added = addMissingConsoleObjects(db);
        added << addMissingKindDefaults(db);
        if (!added.isEmpty())
            qCInfo(lcStartup) << "added to the console database:" << added.join(QStringLiteral(", "));
    } catch (const std::exception &e) {
        qCWarning(lcStartup) << "could not bring the console database up to date:" << DbError::textOf(e);
    }
}

void openMsSqlConnection()
{
    if (!g.ini->readBoolWB(kGlobalCfg, QStringLiteral("mssqlsupport"), false))
        return;
    const QString user = g.ini->readString(kMsSql, QStringLiteral("mssqlusername"));
    const QString database = g.ini->readString(kMsSql, QStringLiteral("mssqldatabase"));
    const QString serverText = g.ini->readString(kMsSql, QStringLiteral("mssqlserver"));
    const QString prot = g.ini->readString(kMsSql, QStringLiteral("mssqlprot"));
    // Support can be switched on before anything is filled in. With all four values empty there is
    // nothing to connect to, and the operator is not bothered with an error.
    if (user.isEmpty() && database.isEmpty() && serverText.isEmpty() && prot.isEmpty())
        return;
    ConnectionDef def;
    def.name = QString::fromLatin1(kMsSqlConnectionName);
    def.driver = DbDriver::MsSql;
    splitMsSqlServer(serverText, def.server, def.port);
    def.database = database;
    def.user = user;
    def.password = g.ini->readString(kMsSql, QStringLiteral("mssqlpwd"));
    try {
        g.msSqlConnection = true;
        ConnectionDefs::open(def, QString::fromLatin1(kMsSqlConnectionName));
    } catch (const std::exception &e) {
        prompter().showMessage(QStringLiteral("mssql database error."));
        prompter().showMessage(DbError::textOf(e));
        // Unlike the main connection, a failed one is unregistered at once. The flag goes back
        // with it, so InitGlobals does not hand it to the database service and FreeGlobals does
        // not close it.
        QSqlDatabase::removeDatabase(QString::fromLatin1(kMsSqlConnectionName));
        g.msSqlConnection = false;
    }
}

// Gives null both without a factory and when the factory throws, so the console starts without
// that window. Callers of GMusterw and GSelmantreew have to expect null.
std::unique_ptr<QObject> createWindow(const GlobalWindowFactory &factory, const char *what)
{
    if (!factory)
        return nullptr;
    try {
        return factory();
    } catch (const std::exception &e) {
        qCWarning(lcStartup) << what << "could not be created:" << e.what();
    } catch (...) {
        qCWarning(lcStartup) << what << "could not be created";
    }
    return nullptr;
}

// Takes the flag by reference and clears it, so a second call for the same connection does
// nothing.
void closeConnection(bool &flag, const char *name)
{
    if (!flag)
        return;
    flag = false;
    {
        // The inner block ends the handle before removeDatabase, which warns about a connection
        // still in use as long as a QSqlDatabase copy of it exists. Fetching with false avoids
        // opening it just to close it.
        QSqlDatabase db = QSqlDatabase::database(QString::fromLatin1(name), false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(QString::fromLatin1(name));
}

// While the object's destructor runs, the matching G... function already returns null, so code
// called from there cannot reach a half-destroyed object through it.
template <typename T> void freeGlobal(std::unique_ptr<T> &global, const char *name)
{
    if (!global)
        return;
    std::unique_ptr<T> object = std::move(global); // the global is none before its object goes
    object.reset();
    qCInfo(lcStartup) << "freed" << name;
}

} // namespace

// The pooled connection as "key=value" lines. The server goes in as configured, so "db1/3051" is
// not split here, while DefineFb1Connection splits it into server and port.
QStringList Fb1DefinitionParams(const IniFile &ini)
{
    return {
        QStringLiteral("DriverID=FB"),
        QStringLiteral("Server=") + ini.readString(kFirebird, QStringLiteral("fbserver")),
        QStringLiteral("Database=") + ini.readString(kFirebird, QStringLiteral("fdbfilename")),
        QStringLiteral("User_Name=") + ini.readString(kFirebird, QStringLiteral("fbusername")),
        QStringLiteral("Password=") + ini.readString(kFirebird, QStringLiteral("fbpwd")),
        QStringLiteral("Protocol=TCPIP"),
        QStringLiteral("POOL_CleanupTimeout=2000"),
        QStringLiteral("POOL_ExpireTimeout=5000"),
        QStringLiteral("POOL_MaximumItems=10000"),
        QStringLiteral("Pooled=True"),
        QStringLiteral("characterset=UTF8"),
    };
}

// Can be called again after the settings change: the old definition of that name is removed before
// the new one is defined. Before InitGlobals and after FreeGlobals there is no configuration and
// the call does nothing. The limits match POOL_MaximumItems and POOL_ExpireTimeout in
// Fb1DefinitionParams.
void DefineFb1Connection()
{
    if (!g.ini)
        return;
    ConnectionDef def = firebirdDef(*g.ini, QString::fromLatin1(kFb1ConnectionName));
    def.poolMaximum = 10000;
    def.idleTimeoutMs = 5000;
    ConnectionDefs &defs = ConnectionDefs::global();
    if (defs.contains(def.name))
        defs.remove(def.name);
    defs.define(def);
    g.dataAccess = true;
}

void InitGlobals(const GlobalsOptions &options)
{
    if (g.created)
        return;
    // Set before the work begins, so a call that comes in during start-up, for example from a
    // window factory, returns instead of building everything twice.
    g.created = true;
    QString dir = options.programDir.isEmpty() ? programFolder() : options.programDir;
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    // File names are appended to this folder directly, so it must end in one slash. cleanPath
    // drops a trailing one, "/opt/a/../b/" becoming "/opt/b", and the slash is then added back;
    // the root "/" keeps its own and gets no second.
    dir = QDir::cleanPath(dir);
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    g.programDir = dir;

    g.osText = osVersionText();
    g.osKind = osVersionKind();

    g.ini = std::make_unique<IniFile>(g.programDir + QString::fromLatin1(kIniFileName));
    // Must come before the first write below: the new guid would otherwise be saved over a file
    // that could not be read.
    keepUnreadableIni(*g.ini);
    g.sysGuid = g.ini->readString(kGlobalCfg, QStringLiteral("guid"));
    // Made once and stored, so the installation keeps the same guid over restarts. If the save
    // fails, this run still uses the new one from memory.
    if (g.sysGuid.isEmpty()) {
        g.sysGuid = NewGuidStr();
        g.ini->writeString(kGlobalCfg, QStringLiteral("guid"), g.sysGuid);
        QString error;
        if (!g.ini->save(&error))
            qCWarning(lcStartup) << "could not save" << g.ini->fileName() << ":" << error;
    }

    InitPool();
    g.pool = true;

    // Has to run before the next steps: it may write the database file name that the pooled
    // definition and the probe both read.
    ensureConsoleDatabase(*g.ini, g.programDir);

    g.globalLock = std::make_unique<std::recursive_mutex>();
    DefineFb1Connection();
    probeMainConnection();
    openMsSqlConnection();

    g.dbService = std::make_unique<TCashDbserivce>();
    // Fetched without opening, so after a failed probe this handle stays closed and the isOpen
    // check below skips initself.
    const QSqlDatabase mainDb = QSqlDatabase::database(QString::fromLatin1(kMainConnectionName), false);
    g.dbService->setSqlConnection(mainDb);
    if (g.msSqlConnection)
        g.dbService->setMSSQLConnection(
            QSqlDatabase::database(QString::fromLatin1(kMsSqlConnectionName), false));
    // The service exists even when the database is down or initself throws; only its
    // initialisation is missing then.
    if (mainDb.isOpen()) {
        try {
            g.dbService->initself();
        } catch (const std::exception &e) {
            qCWarning(lcStartup) << "database service:" << DbError::textOf(e);
        }
    }

    g.registry = std::make_unique<TModuleDist>();
    // The registry gets plain pointers to the service and, below, to the module-window helper.
    // FreeGlobals therefore frees the registry before either of them.
    g.registry->setCashDbserivce(g.dbService.get());

    g.musterw = createWindow(options.createDiscoveryWindow, "discovery window");
    g.selmantreew = createWindow(options.createTreeNodeSelector, "tree-node selector");
    try {
        g.modFrmObj = std::make_unique<TModFrmObj>(g.dbService.get());
        g.registry->setModFrmObj(g.modFrmObj.get());
    } catch (const std::exception &e) {
        qCWarning(lcStartup) << "module-window helper could not be created:" << e.what();
    }

    // A copy taken at start-up; later changes to that section do not show in GModuleCfgList.
    g.moduleCfg = g.ini->sectionLines(QStringLiteral("modulecfg"));
}

void FreeGlobals()
{
    if (!g.created)
        return;
    // Cleared first, so a nested call returns at once. InitGlobals can build everything anew
    // afterwards.
    g.created = false;

    if (g.registry) {
        // The bindings go while the registry, the service and the connections all still exist,
        // since freeing them may need any of these.
        g.registry->FreeAllModuleBind();
        qCInfo(lcStartup) << "freed bindings";
    }
    freeGlobal(g.registry, "registry");

    // Goes before the connections are closed, because it was handed handles to them and
    // removeDatabase expects none to be left.
    freeGlobal(g.dbService, "database service");
    if (g.mainConnection) {
        closeConnection(g.mainConnection, kMainConnectionName);
        qCInfo(lcStartup) << "freed main connection";
    }
    if (g.msSqlConnection) {
        closeConnection(g.msSqlConnection, kMsSqlConnectionName);
        qCInfo(lcStartup) << "freed mssql connection";
    }
    freeGlobal(g.musterw, "discovery window");
    freeGlobal(g.selmantreew, "tree-node selector");
    freeGlobal(g.modFrmObj, "module-window helper");

    if (g.dataAccess) {
        g.dataAccess = false;
        ConnectionDefs &defs = ConnectionDefs::global();
        defs.releaseThread();
        defs.remove(QString::fromLatin1(kFb1ConnectionName));
        qCInfo(lcStartup) << "freed data-access manager";
    }
    freeGlobal(g.globalLock, "global lock");

    if (g.pool) {
        g.pool = false;
        FreePool();
        qCInfo(lcStartup) << "freed message pool";
    }
    g.moduleCfg.clear();
    g.sysGuid.clear();
    g.databaseError.clear();
    // Last of all, so that destructors run above can still read settings through GIniFile. The
    // program folder and the system texts are not cleared and stay readable afterwards.
    freeGlobal(g.ini, "configuration file");
}

bool globalsCreated() { return g.created; }

// Copies the main connection's settings without opening that connection. The driver is not copied,
// so the caller must pass a connection already made for the same one.
bool InitDbConnectionLikeMain(QSqlDatabase &db)
{
    const QSqlDatabase main = QSqlDatabase::database(QString::fromLatin1(kMainConnectionName), false);
    db.setHostName(main.hostName());
    db.setPort(main.port());
    db.setDatabaseName(main.databaseName());
    db.setUserName(main.userName());
    db.setPassword(main.password());
    db.setConnectOptions(main.connectOptions());
    if (!db.open()) {
        prompter().showMessage(QStringLiteral("init one database conntion error."));
        prompter().showMessage(db.lastError().text());
    }
    return true;
}

bool CheckOperatorPwdByMode(int mode)
{
    return !g.ini || CheckOperatorPwdByMode(*g.ini, prompter(), mode);
}

bool CheckOperatorPwd()
{
    return !g.ini || CheckOperatorPwd(*g.ini, prompter());
}

QString GProgramDir() { return g.programDir; }
IniFile *GIniFile() { return g.ini.get(); }
QString GSysGuid() { return g.sysGuid; }
QString GOsVersionText() { return g.osText; }
int GOsVersionKind() { return g.osKind; }
// Null outside the time between InitGlobals and FreeGlobals. The mutex is recursive, so a thread
// that holds it may lock it again, with one unlock for each lock.
std::recursive_mutex *GGlobalLock() { return g.globalLock.get(); }
TCashDbserivce *GCashDbserivce() { return g.dbService.get(); }
TModuleDist *GModuleDist() { return g.registry.get(); }
QObject *GMusterw() { return g.musterw.get(); }
QObject *GSelmantreew() { return g.selmantreew.get(); }
// Null also when the helper's constructor threw at start-up.
TModFrmObj *GModFrmObj() { return g.modFrmObj.get(); }
QStringList GModuleCfgList() { return g.moduleCfg; }
bool GHaveMssql() { return g.msSqlConnection; }
QString GDatabaseError() { return g.databaseError; }
