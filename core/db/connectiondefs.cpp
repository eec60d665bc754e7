/*
 * Keeps named connection definitions and opens a separate Qt connection for each thread that asks
 * for one. database() looks in the calling thread's own list first and opens a new connection only
 * when there is no current, open one. Definitions and open counts are shared between threads under
 * a mutex, while the connection lists are thread-local and need no lock. Redefining a name gives
 * it a new generation, and a thread drops its outdated connection the next time it asks for that
 * name. Failures to find, count or open a connection are thrown as DbError.
 */
#include "connectiondefs.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include <mysql.h>

#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QVariant>

#include "dberror.h"

using Clock = std::chrono::steady_clock;

// State common to all threads using one ConnectionDefs. The mutex guards the maps and
// nextGeneration; id is set once in the constructor and read without it. Thread connections hold
// this only weakly, so they may outlive the ConnectionDefs.
struct ConnectionDefs::Shared
{
    struct Entry
    {
        ConnectionDef def;
        quint64 generation = 0;
    };

    quint64 id = 0;
    mutable std::mutex mutex;
    std::map<QString, Entry> defs;
    std::map<QString, int> openCounts; // by definition name, stale generations included
    quint64 nextGeneration = 1;

    // Gives one slot back and drops the entry at zero, so that openCount reports 0 for it. Takes
    // the mutex itself, so a caller already holding it would deadlock.
    void connectionClosed(const QString& name)
    {
        std::lock_guard lock(mutex);
        auto it = openCounts.find(name);
        if (it != openCounts.end() && --it->second <= 0)
            openCounts.erase(it);
    }
};

namespace {

std::atomic<quint64> g_nextInstanceId{1};

struct ThreadConnection
{
    std::weak_ptr<ConnectionDefs::Shared> owner;
    // Compared instead of an address, which a later instance could reuse after this one is gone;
    // ids are handed out from a counter.
    quint64 ownerId = 0;
    QString defName;
    quint64 generation = 0;
    QString qtName;
    Clock::time_point lastUse;
    int idleTimeoutMs = 0;
};

// Must run in the thread that opened the connection and without the mutex held. If the owner is
// gone there is no count left to correct.
void closeConnection(const ThreadConnection& c)
{
    {
        // The inner block ends this handle's life before removeDatabase, which requires that no
        // QSqlDatabase still refers to the connection. The false keeps the lookup from reopening a
        // closed one.
        QSqlDatabase db = QSqlDatabase::database(c.qtName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(c.qtName);
    if (auto owner = c.owner.lock())
        owner->connectionClosed(c.defName);
}

// The calling thread's connections; whatever is left is closed when the thread ends, in the
// thread that opened it, as Qt requires.
struct ThreadConnections
{
    std::vector<ThreadConnection> list;

    ~ThreadConnections()
    {
        for (const ThreadConnection& c : list)
            closeConnection(c);
    }
};

thread_local ThreadConnections t_connections;

QString driverName(DbDriver driver)
{
    switch (driver) {
    case DbDriver::Firebird:
        return QStringLiteral("QIBASE");
    case DbDriver::MySql:
        return QStringLiteral("QMYSQL");
    case DbDriver::MsSql:
        return QStringLiteral("QODBC");
    }
    return {};
}

// ODBC reads ';' as the end of a value and braces as quoting; such values go in braces.
QString odbcValue(const QString& value)
{
    static const QString special = QStringLiteral(";{}[](),?*=!@");
    // Blanks at either end also call for braces, or they could be lost when the string is read.
    bool needsBraces = value != value.trimmed();
    for (QChar c : value)
        needsBraces = needsBraces || special.contains(c);
    if (!needsBraces)
        return value;
    QString escaped = value;
    // A closing brace inside is doubled so that it does not end the value: a;b} becomes {a;b}}}.
    escaped.replace(u'}', QStringLiteral("}}"));
    return u'{' + escaped + u'}';
}

// Makes the server refuse more than one statement per query string. Needs an open connection,
// since the native handle is used; a missing handle or a refused option is an error, so open()
// does not hand out a connection without this setting.
void switchOffMultiStatements(QSqlDatabase& db, const ConnectionDef& def)
{
    const QVariant handle = db.driver()->handle();
    MYSQL* mysql = nullptr;
    // The driver registers the handle under the typedef's name or the struct's, by Qt version.
    if (handle.isValid()
        && (qstrcmp(handle.typeName(), "MYSQL*") == 0 || qstrcmp(handle.typeName(), "st_mysql*") == 0))
        mysql = *static_cast<MYSQL* const*>(handle.data());
    if (!mysql)
        throw DbError(QStringLiteral("cannot open database %1: no native MySQL handle").arg(def.describe()));
    if (mysql_set_server_option(mysql, MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0)
        throw DbError(QStringLiteral("cannot open database %1: multi-statement support could not be switched off: %2")
                          .arg(def.describe(), QString::fromUtf8(mysql_error(mysql))));
}

} // namespace

ConnectionDef connectionDefLike(const QSqlDatabase& db, const QString& name)
{
    ConnectionDef def;
    def.name = name;
    // Every driver other than QMYSQL is taken as Firebird. Connect options, pool limit and idle
    // timeout are not copied and keep the defaults of ConnectionDef.
    def.driver = db.driverName() == QLatin1String("QMYSQL") ? DbDriver::MySql : DbDriver::Firebird;
    def.server = db.hostName();
    // Qt reports -1 for a port that was not set; here 0 stands for the driver's default.
    def.port = db.port() > 0 ? db.port() : 0;
    def.database = db.databaseName();
    def.user = db.userName();
    def.password = db.password();
    return def;
}

// Text for error messages, without the password. A MySQL definition "main" with user app, no
// server, port 3307 and database cash reads "main" (MySQL app@localhost:3307/cash).
QString ConnectionDef::describe() const
{
    switch (driver) {
    case DbDriver::Firebird:
        return QStringLiteral("\"%1\" (%2)").arg(name, fbTarget().connectString());
    case DbDriver::MySql:
    case DbDriver::MsSql: {
        QString where = server.isEmpty() ? QStringLiteral("localhost") : server;
        if (port > 0)
            where += u':' + QString::number(port);
        if (!user.isEmpty())
            where = user + u'@' + where;
        return QStringLiteral("\"%1\" (%2 %3/%4)")
            .arg(name, driver == DbDriver::MySql ? QStringLiteral("MySQL") : QStringLiteral("MS SQL"), where,
                 database);
    }
    }
    return name;
}

QString msSqlConnectionString(const QString& host, int port, const QString& database, const QString& user,
                              const QString& password, const QString& odbcDriver)
{
    QStringList parts;
    // The driver name is put in braces whatever it holds, while the other values get them only
    // when odbcValue finds a need. Empty optional parts are left out, so host db with port 1433
    // and database cash gives SERVER=db;PORT=1433;DATABASE=cash between the driver and the
    // character set.
    parts << QStringLiteral("DRIVER=") + u'{' + QString(odbcDriver).replace(u'}', QStringLiteral("}}")) + u'}';
    parts << QStringLiteral("SERVER=") + odbcValue(host);
    if (port > 0)
        parts << QStringLiteral("PORT=") + QString::number(port);
    if (!database.isEmpty())
        parts << QStringLiteral("DATABASE=") + odbcValue(database);
    if (!user.isEmpty())
        parts << QStringLiteral("UID=") + odbcValue(user);
    if (!password.isEmpty())
        parts << QStringLiteral("PWD=") + odbcValue(password);
    parts << QStringLiteral("ClientCharset=UTF-8");
    return parts.join(u';');
}

ConnectionDefs::ConnectionDefs()
    : m_shared(std::make_shared<Shared>())
{
    m_shared->id = g_nextInstanceId++;
}

ConnectionDefs::~ConnectionDefs()
{
    // Reaches only the calling thread's connections. Those of other threads are closed when their
    // threads end, and then find the shared state gone.
    releaseThread();
}

ConnectionDefs& ConnectionDefs::global()
{
    // Never destroyed: thread connections are closed at thread exit, which for the main
    // thread comes before static destructors would run.
    static ConnectionDefs* defs = new ConnectionDefs;
    return *defs;
}

// Replaces a definition of the same name. Connections already open are not touched here: the new
// generation makes database() discard them, even if the definition is otherwise the same.
void ConnectionDefs::define(const ConnectionDef& def)
{
    std::lock_guard lock(m_shared->mutex);
    Shared::Entry& entry = m_shared->defs[def.name];
    entry.def = def;
    entry.generation = m_shared->nextGeneration++;
}

// Open connections stay open and counted until closeIdle, releaseThread or the end of their
// thread, but database() now throws for the name.
bool ConnectionDefs::remove(const QString& name)
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->defs.erase(name) > 0;
}

bool ConnectionDefs::contains(const QString& name) const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->defs.count(name) > 0;
}

std::optional<ConnectionDef> ConnectionDefs::definition(const QString& name) const
{
    std::lock_guard lock(m_shared->mutex);
    auto it = m_shared->defs.find(name);
    if (it == m_shared->defs.end())
        return std::nullopt;
    return it->second.def;
}

QStringList ConnectionDefs::names() const
{
    std::lock_guard lock(m_shared->mutex);
    QStringList list;
    for (const auto& [name, entry] : m_shared->defs)
        list << name;
    return list;
}

// Counts the connections of all threads, including one that is still being opened.
int ConnectionDefs::openCount(const QString& name) const
{
    std::lock_guard lock(m_shared->mutex);
    auto it = m_shared->openCounts.find(name);
    return it == m_shared->openCounts.end() ? 0 : it->second;
}

QSqlDatabase ConnectionDefs::database(const QString& name)
{
    ConnectionDef def;
    quint64 generation = 0;
    {
        // The definition is copied out so that the lock is not held during the slow work of
        // opening.
        std::lock_guard lock(m_shared->mutex);
        auto it = m_shared->defs.find(name);
        if (it == m_shared->defs.end())
            throw DbError(QStringLiteral("no connection definition named \"%1\"").arg(name));
        def = it->second.def;
        generation = it->second.generation;
    }

    auto& list = t_connections.list;
    for (auto it = list.begin(); it != list.end(); ++it) {
        // One list serves every ConnectionDefs used in this thread, so the name alone is not
        // enough to match.
        if (it->ownerId != m_shared->id || it->defName != name)
            continue;
        if (it->generation == generation) {
            QSqlDatabase db = QSqlDatabase::database(it->qtName, false);
            if (db.isOpen()) {
                it->lastUse = Clock::now();
                return db;
            }
        }
        // Replaced definition or a connection that was closed: open afresh.
        const ThreadConnection old = *it;
        list.erase(it);
        // Closing comes before the count is checked below, so the old connection frees its slot
        // first; with a poolMaximum of 1 a redefined connection could otherwise never be reopened.
        // The break is needed because the erase invalidated the iterator.
        closeConnection(old);
        break;
    }

    {
        // The slot is taken before opening, under the same lock as the check, so two threads
        // cannot both claim the last one. With poolMaximum 3, the fourth connection is refused at
        // once rather than waiting.
        std::lock_guard lock(m_shared->mutex);
        int& count = m_shared->openCounts[name];
        if (count >= def.poolMaximum)
            throw DbError(QStringLiteral("cannot open database %1: all %2 pooled connections are in use")
                              .arg(def.describe())
                              .arg(def.poolMaximum));
        ++count;
    }

    ThreadConnection c;
    c.owner = m_shared;
    c.ownerId = m_shared->id;
    c.defName = name;
    c.generation = generation;
    // Qt's connection names are global to the process, so the name combines definition, thread,
    // instance and generation to keep threads and instances apart.
    c.qtName = QStringLiteral("%1@%2#%3.%4")
                   .arg(name)
                   .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()))
                   .arg(m_shared->id)
                   .arg(generation);
    c.idleTimeoutMs = def.idleTimeoutMs;
    c.lastUse = Clock::now();
    QSqlDatabase db;
    try {
        db = open(def, c.qtName);
    } catch (...) {
        // A failed open returns the slot taken above; otherwise each failure would shrink the pool
        // for good.
        m_shared->connectionClosed(name);
        throw;
    }
    list.push_back(c);
    return db;
}

// Closes the calling thread's connections that have been unused for longer than their timeout and
// returns how many. lastUse moves only when database() is called, so a handle must not be kept
// across this call.
int ConnectionDefs::closeIdle()
{
    const auto now = Clock::now();
    auto& list = t_connections.list;
    int closed = 0;
    for (auto it = list.begin(); it != list.end();) {
        if (it->ownerId == m_shared->id && now - it->lastUse > std::chrono::milliseconds(it->idleTimeoutMs)) {
            const ThreadConnection old = *it;
            it = list.erase(it);
            closeConnection(old);
            ++closed;
        } else {
            ++it;
        }
    }
    return closed;
}

// Closes everything the calling thread opened through this instance, whatever its age. Each worker
// has to call it for itself, as other threads' lists are out of reach.
void ConnectionDefs::releaseThread()
{
    auto& list = t_connections.list;
    for (auto it = list.begin(); it != list.end();) {
        if (it->ownerId == m_shared->id) {
            const ThreadConnection old = *it;
            it = list.erase(it);
            closeConnection(old);
        } else {
            ++it;
        }
    }
}

// Tries a definition without storing it: the connection enters neither the thread's list nor the
// open counts, so poolMaximum does not apply. The counter keeps simultaneous probes from sharing a
// name. Failure shows as the DbError from open().
void ConnectionDefs::probe(const ConnectionDef& def)
{
    static std::atomic<quint64> counter{0};
    const QString connectionName = QStringLiteral("%1-probe-%2").arg(def.name).arg(counter++);
    {
        QSqlDatabase db = open(def, connectionName);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

// Returns an open connection, or throws with nothing left registered under connectionName.
QSqlDatabase ConnectionDefs::open(const ConnectionDef& def, const QString& connectionName)
{
    const QString driver = driverName(def.driver);
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw DbError(QStringLiteral("cannot open database %1: the Qt SQL driver %2 is not installed")
                          .arg(def.describe(), driver));

    QString options = def.connectOptions;
    // Declared outside the block so that the error outlives the handle, which must be gone before
    // removeDatabase.
    QSqlError error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, connectionName);
        switch (def.driver) {
        case DbDriver::Firebird:
            // The engine transliterates from the file's own character set (older files are GBK).
            options = QStringLiteral("ISC_DPB_LC_CTYPE=UTF8") + (options.isEmpty() ? QString() : u';' + options);
            [[fallthrough]];
        case DbDriver::MySql:
            // An empty server is the embedded Firebird engine, or MySQL on this host.
            db.setHostName(def.server);
            if (def.port > 0)
                db.setPort(def.port);
            db.setDatabaseName(def.database);
            db.setUserName(def.user);
            db.setPassword(def.password);
            break;
        case DbDriver::MsSql:
            // The ODBC driver accepts a whole connection string in place of a database name, so
            // host, port and login are not set separately.
            db.setDatabaseName(msSqlConnectionString(def.server, def.port, def.database, def.user, def.password));
            break;
        }
        db.setConnectOptions(options);
        if (db.open()) {
            if (def.driver != DbDriver::MySql)
                return db;
            try {
                switchOffMultiStatements(db, def);
                return db;
            } catch (...) {
                db.close();
                // The handle is still in scope here, so it is emptied by hand before the
                // connection is removed.
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(connectionName);
                throw;
            }
        }
        error = db.lastError();
    }
    QSqlDatabase::removeDatabase(connectionName);
    throw DbError(QStringLiteral("cannot open database %1").arg(def.describe()), error);
}
