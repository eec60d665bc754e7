#pragma once

#include <memory>
#include <optional>

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include "fbcreate.h"

enum class DbDriver
{
    Firebird, // QIBASE; embedded engine when server is empty
    MySql,    // QMYSQL; multi-statement support switched off after connecting
    MsSql,    // QODBC over FreeTDS
};

// A named connection definition ("fb1", "sqlgw"+Mainid, "rservice"+Mainid).
struct ConnectionDef
{
    QString name;
    DbDriver driver = DbDriver::Firebird;
    QString server;   // host; for Firebird empty means the embedded engine
    int port = 0;     // 0: the driver's default
    QString database; // Firebird: file path or alias; MySQL and MS SQL: database name
    QString user;
    QString password;
    QString connectOptions;     // further driver options, "key=value;key=value"
    int poolMaximum = 10000;    // open connections of this definition over all threads
    int idleTimeoutMs = 5000;   // closeIdle() closes a thread's connection unused this long

    FbDatabaseTarget fbTarget() const { return {server, port, database, user, password}; }
    // Where the definition points, for messages: never holds the password.
    QString describe() const;
};

// A definition of the given name pointing where an open connection points (a module's copy of
// the console database's connection).
ConnectionDef connectionDefLike(const QSqlDatabase& db, const QString& name);

// The MS SQL (FreeTDS) ODBC connection string. Values that ODBC would misread (';', braces,
// '=' and the like, or outer blanks) are wrapped in braces with '}' doubled; empty values and
// port 0 are left out.
QString msSqlConnectionString(const QString& host, int port, const QString& database,
                              const QString& user, const QString& password,
                              const QString& odbcDriver = QStringLiteral("FreeTDS"));

// Named connection definitions with one connection per definition and thread: Qt binds a
// connection to the thread that opened it, so every thread that asks gets its own, opened on
// first use and kept for the next call. define() and the look-ups may be called from any
// thread; database(), closeIdle() and releaseThread() act on the calling thread's connections.
// Connections a thread still holds are closed when the thread ends.
class ConnectionDefs final
{
public:
    ConnectionDefs();
    ~ConnectionDefs();
    ConnectionDefs(const ConnectionDefs&) = delete;
    ConnectionDefs& operator=(const ConnectionDefs&) = delete;

    // The process-wide definitions (the console's data-access manager).
    static ConnectionDefs& global();

    // Adds the definition, or replaces the one of the same name: connections of the old one
    // are closed by each thread at its next database() call.
    void define(const ConnectionDef& def);
    bool remove(const QString& name);
    bool contains(const QString& name) const;
    std::optional<ConnectionDef> definition(const QString& name) const;
    QStringList names() const;

    // The calling thread's open connection of that definition. Throws DbError (unknown name,
    // pool full, connection refused); the text never holds the password.
    QSqlDatabase database(const QString& name);

    // Closes the calling thread's connections unused for longer than their idle time; returns
    // how many. For worker loops between jobs; handles held by the caller become invalid.
    int closeIdle();
    // Closes all of the calling thread's connections of these definitions.
    void releaseThread();
    // Open connections of a definition over all threads.
    int openCount(const QString& name) const;

    // Opens a stand-alone connection under the given Qt connection name in the calling thread;
    // the caller closes and removes it. Throws DbError.
    static QSqlDatabase open(const ConnectionDef& def, const QString& connectionName);
    // Connects and disconnects at once (the start-up probe). Throws DbError; leaves nothing
    // registered either way.
    static void probe(const ConnectionDef& def);

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};
