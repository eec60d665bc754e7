#include "consoleschema.h"

#include <atomic>

#include <QSqlError>
#include <QSqlQuery>

#include "connectiondefs.h"
#include "core/sql/schema_sql.h"
#include "dberror.h"
#include "sqlscript.h"

QString consoleSchemaScript()
{
    return QString::fromUtf8(brimloConsoleSchemaSql());
}

QStringList consoleSchemaStatements()
{
    const SqlScriptSplit split = splitSqlScript(consoleSchemaScript());
    if (!split.ok())
        throw DbError(QStringLiteral("the built-in console schema is malformed: ") + split.error);
    return split.statements;
}

void applyConsoleSchema(QSqlDatabase db)
{
    const QStringList statements = consoleSchemaStatements();
    for (qsizetype i = 0; i < statements.size(); ++i) {
        QSqlQuery query(db);
        if (!query.exec(statements.at(i))) {
            const QString head = statements.at(i).section(u'\n', 0, 0).left(120);
            throw DbError(QStringLiteral("cannot apply the console schema, statement %1 (%2)").arg(i + 1).arg(head),
                          query.lastError());
        }
    }
}

void createConsoleDatabase(const FbDatabaseTarget& target)
{
    static std::atomic<int> counter{0};
    createFirebirdDatabase(target);

    ConnectionDef def;
    def.name = QStringLiteral("schema");
    def.driver = DbDriver::Firebird;
    def.server = target.server;
    def.port = target.port;
    def.database = target.path;
    def.user = target.user;
    def.password = target.password;
    const QString connectionName = QStringLiteral("brimlo-schema-%1").arg(counter++);
    {
        QSqlDatabase db = ConnectionDefs::open(def, connectionName);
        try {
            applyConsoleSchema(db);
        } catch (...) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connectionName);
            throw;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

void createConsoleDatabase(const QString& path, const QString& user, const QString& password)
{
    createConsoleDatabase(FbDatabaseTarget{QString(), 0, path, user, password});
}
