#include "consoleschema.h"

#include <atomic>
#include <optional>

#include <QRegularExpression>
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

namespace {

// The object a schema statement creates or belongs to, upper case; empty when it names none.
QString statementOwner(const QString& statement)
{
    static const QRegularExpression forms[] = {
        QRegularExpression(QStringLiteral(R"(^CREATE\s+(?:TABLE|VIEW|GENERATOR|SEQUENCE)\s+"?(\w+))"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"(^CREATE\s+(?:UNIQUE\s+)?(?:ASC\w*\s+|DESC\w*\s+)?INDEX\s+\w+\s+ON\s+"?(\w+))"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"(^CREATE\s+TRIGGER\s+\w+\s+FOR\s+"?(\w+))"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"(^(?:INSERT\s+INTO|ALTER\s+TABLE|SET\s+GENERATOR)\s+"?(\w+))"),
                           QRegularExpression::CaseInsensitiveOption),
    };
    const QString text = statement.trimmed();
    for (const QRegularExpression& re : forms) {
        const QRegularExpressionMatch m = re.match(text);
        if (m.hasMatch())
            return m.captured(1).toUpper();
    }
    return {};
}

QSet<QString> existingObjects(QSqlDatabase db)
{
    QSet<QString> names;
    for (const char* sql : {"select rdb$relation_name from rdb$relations", "select rdb$generator_name from rdb$generators"}) {
        QSqlQuery q(db);
        if (!q.exec(QString::fromLatin1(sql)))
            throw DbError(QStringLiteral("cannot read the database catalogue"), q.lastError());
        while (q.next())
            names.insert(q.value(0).toString().trimmed().toUpper());
        q.finish();
    }
    return names;
}

} // namespace

QStringList addMissingConsoleObjects(QSqlDatabase db)
{
    const QSet<QString> existing = existingObjects(db);
    QStringList created;
    const QStringList statements = consoleSchemaStatements();
    for (const QString& statement : statements) {
        const QString owner = statementOwner(statement);
        // A statement of an object the database had before stays out: its rows, indexes and
        // triggers are the operator's now.
        if (owner.isEmpty() || existing.contains(owner))
            continue;
        QSqlQuery query(db);
        if (!query.exec(statement))
            throw DbError(QStringLiteral("cannot add %1 to the console database (%2)")
                              .arg(owner, statement.section(u'\n', 0, 0).left(120)),
                          query.lastError());
        if (!created.contains(owner))
            created << owner;
    }
    return created;
}

namespace {

// The columns and values of one of the schema's own "INSERT INTO table (...) VALUES (...)"
// seed rows, read by selecting its value expressions; nothing for any other statement.
std::optional<QVariantMap> seedRow(QSqlDatabase db, const QString& statement, const QString& table)
{
    static const QRegularExpression form(QStringLiteral(R"(^INSERT\s+INTO\s+(\w+)\s*\(([^)]*)\)\s*VALUES\s*\((.*)\)$)"),
                                         QRegularExpression::CaseInsensitiveOption
                                             | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = form.match(statement.trimmed());
    if (!m.hasMatch() || m.captured(1).toUpper() != table)
        return std::nullopt;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select ") + m.captured(3) + QStringLiteral(" from RDB$DATABASE")) || !q.next())
        throw DbError(QStringLiteral("cannot read the schema's seed row of %1").arg(table), q.lastError());
    QVariantMap row;
    const QStringList columns = m.captured(2).split(u',');
    for (qsizetype i = 0; i < columns.size(); ++i) {
        QVariant value = q.value(int(i));
        // A bare literal comes back as CHAR, padded with blanks; the schema's texts end in none.
        if (value.typeId() == QMetaType::QString) {
            QString text = value.toString();
            while (text.endsWith(u' '))
                text.chop(1);
            value = text;
        }
        row.insert(columns[i].trimmed().toUpper(), value);
    }
    q.finish();
    return row;
}

void runBound(QSqlQuery& q, const QString& sql, const QVariantList& values, const QString& what)
{
    if (!q.prepare(sql))
        throw DbError(what, q.lastError());
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw DbError(what, q.lastError());
}

} // namespace

QStringList addMissingKindDefaults(QSqlDatabase db)
{
    QStringList filled;
    for (const QString& statement : consoleSchemaStatements()) {
        const QString owner = statementOwner(statement);
        if (owner == u"MODULE_LIST") {
            const auto row = seedRow(db, statement, owner);
            const QString params = row ? row->value(QStringLiteral("MODULE_PARAMS")).toString() : QString();
            if (params.isEmpty())
                continue;
            const QString kind = row->value(QStringLiteral("MODULE_HANDLE")).toString();
            QSqlQuery q(db);
            runBound(q, QStringLiteral("update MODULE_LIST set MODULE_PARAMS = ? where MODULE_HANDLE = ? "
                                       "and coalesce(MODULE_PARAMS, '') = ''"),
                     {params, kind}, QStringLiteral("cannot give module kind %1 its default settings").arg(kind));
            if (q.numRowsAffected() > 0)
                filled << QStringLiteral("MODULE_LIST ") + kind;
        } else if (owner == u"DEVICEDEF") {
            const auto row = seedRow(db, statement, owner);
            if (!row)
                continue;
            const QString list = row->value(QStringLiteral("DEVLIST")).toString();
            QSqlQuery q(db);
            runBound(q, QStringLiteral("select count(*) from DEVICEDEF where DEVLIST = ?"), {list},
                     QStringLiteral("cannot read the products of %1").arg(list));
            const int products = q.next() ? q.value(0).toInt() : 0;
            q.finish();
            // Several seed rows of one list go in together: the count is of the list before.
            if (products > 0 && !filled.contains(QStringLiteral("DEVICEDEF ") + list))
                continue;
            if (!q.exec(statement))
                throw DbError(QStringLiteral("cannot add a product of %1").arg(list), q.lastError());
            if (!filled.contains(QStringLiteral("DEVICEDEF ") + list))
                filled << QStringLiteral("DEVICEDEF ") + list;
        }
    }
    return filled;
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
