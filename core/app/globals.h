#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class IniFile;
class QObject;
class TCashDbserivce;
class TModFrmObj;
class TModuleDist;

// The process-wide objects of the console, created by InitGlobals before any window exists
// and freed by FreeGlobals after the message loop. Everything here runs on the main thread.

inline constexpr char kIniFileName[] = "brimlo.ini";
inline constexpr char kFb1ConnectionName[] = "fb1";
// The file the first run creates in the program folder when no database is configured.
inline constexpr char kDefaultFdbFileName[] = "brimlo.fdb";
// Qt names of the main thread's two connections.
inline constexpr char kMainConnectionName[] = "brimlo_main";
inline constexpr char kMsSqlConnectionName[] = "brimlo_mssql";

// Creates one of the helper windows; may throw, or give null when there is none.
using GlobalWindowFactory = std::function<std::unique_ptr<QObject>()>;

struct GlobalsOptions {
    QString programDir;                       // empty: the program folder (initProgramFolders)
    GlobalWindowFactory createDiscoveryWindow; // Tmusterw
    GlobalWindowFactory createTreeNodeSelector; // Tselmantreew
};

// Creates the globals in their fixed order. Database failures are shown through the prompter
// ("database error." / "mssql database error." followed by the driver's text) and start-up goes
// on. Any other exception leaves what was created so far for FreeGlobals.
void InitGlobals(const GlobalsOptions &options = {});
// Frees the globals in their fixed order; each global is none before its object goes. Only the
// first call after InitGlobals does anything.
void FreeGlobals();
bool globalsCreated();

// Runs FreeGlobals when start-up or the message loop is left, also by an exception.
class GlobalsGuard final
{
public:
    GlobalsGuard() = default;
    ~GlobalsGuard() { FreeGlobals(); }
    GlobalsGuard(const GlobalsGuard &) = delete;
    GlobalsGuard &operator=(const GlobalsGuard &) = delete;
};

// (Re)registers the pooled definition "fb1" from section firebird; an existing one is replaced.
void DefineFb1Connection();
// The definition list of "fb1" in its fixed order; holds the password, never log it.
QStringList Fb1DefinitionParams(const IniFile &ini);

// Gives db the main connection's settings and opens it. A failure is shown as
// "init one database conntion error." and the driver's text; the answer is true either way.
bool InitDbConnectionLikeMain(QSqlDatabase &db);

// The operator lock against the global configuration file and prompter.
bool CheckOperatorPwdByMode(int mode);
bool CheckOperatorPwd();

// Globals; null (or empty) before InitGlobals, after FreeGlobals and where creation failed.
QString GProgramDir();                 // with a trailing '/'
IniFile *GIniFile();
QString GSysGuid();
QString GOsVersionText();
int GOsVersionKind();
std::recursive_mutex *GGlobalLock();
TCashDbserivce *GCashDbserivce();
TModuleDist *GModuleDist();
QObject *GMusterw();
QObject *GSelmantreew();
TModFrmObj *GModFrmObj();
QStringList GModuleCfgList();
// True while the MS SQL connection exists (it is optional and may have failed).
bool GHaveMssql();
// Why the main connection could not be opened at start-up, in the driver's words; empty when
// it is open.
QString GDatabaseError();
