#include "consoleschema.h"

#include <atomic>

#include <QRegularExpression>
#include <QHash>
#include <QSet>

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

namespace {

void runSchemaStatement(QSqlDatabase& db, const QString& statement, qsizetype index)
{
    QSqlQuery query(db);
    if (!query.exec(statement)) {
        const QString head = statement.section(u'\n', 0, 0).left(120);
        throw DbError(QStringLiteral("cannot apply the console schema, statement %1 (%2)").arg(index + 1).arg(head),
                      query.lastError());
    }
}

// Whether the catalogue holds an object of that kind and name (names as Firebird stores
// unquoted ones: upper case).
bool catalogueHas(QSqlDatabase& db, const QString& kind, const QString& name)
{
    static const QHash<QString, QString> lookups = {
        {QStringLiteral("GENERATOR"), QStringLiteral("select count(*) from RDB$GENERATORS where RDB$GENERATOR_NAME = ?")},
        {QStringLiteral("TABLE"), QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = ?")},
        {QStringLiteral("VIEW"), QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = ?")},
        {QStringLiteral("INDEX"), QStringLiteral("select count(*) from RDB$INDICES where RDB$INDEX_NAME = ?")},
        {QStringLiteral("TRIGGER"), QStringLiteral("select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME = ?")},
    };
    QSqlQuery q(db);
    q.prepare(lookups.value(kind));
    q.addBindValue(name.toUpper());
    if (!q.exec())
        throw DbError(QStringLiteral("cannot read the database catalogue"), q.lastError());
    const bool has = q.next() && q.value(0).toInt() > 0;
    q.finish();
    return has;
}

} // namespace

void applyConsoleSchema(QSqlDatabase db)
{
    const QStringList statements = consoleSchemaStatements();
    for (qsizetype i = 0; i < statements.size(); ++i)
        runSchemaStatement(db, statements.at(i), i);
}

int upgradeConsoleSchema(QSqlDatabase db)
{
    static const QRegularExpression create(
        QStringLiteral(R"(^\s*CREATE\s+(?:(?:UNIQUE|ASCENDING|DESCENDING)\s+)*(GENERATOR|TABLE|VIEW|INDEX|TRIGGER)\s+(\w+))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression insert(QStringLiteral(R"(^\s*INSERT\s+INTO\s+(\w+))"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression setGenerator(QStringLiteral(R"(^\s*SET\s+GENERATOR\s+(\w+))"),
                                                 QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression update(QStringLiteral(R"(^\s*UPDATE\s)"), QRegularExpression::CaseInsensitiveOption);

    const QStringList statements = consoleSchemaStatements();
    QSet<QString> made; // generators and tables created by this run
    int run = 0;
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const QString& statement = statements.at(i);
        bool wanted = false;
        if (const QRegularExpressionMatch m = create.match(statement); m.hasMatch()) {
            const QString kind = m.captured(1).toUpper();
            const QString name = m.captured(2).toUpper();
            wanted = !catalogueHas(db, kind, name);
            if (wanted && (kind == QLatin1String("TABLE") || kind == QLatin1String("GENERATOR")))
                made.insert(name);
        } else if (const QRegularExpressionMatch m = insert.match(statement); m.hasMatch()) {
            wanted = made.contains(m.captured(1).toUpper());
        } else if (const QRegularExpressionMatch m = setGenerator.match(statement); m.hasMatch()) {
            wanted = made.contains(m.captured(1).toUpper());
        } else {
            wanted = update.match(statement).hasMatch();
        }
        if (!wanted)
            continue;
        runSchemaStatement(db, statement, i);
        ++run;
    }
    return run;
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
