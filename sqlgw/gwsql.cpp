/*
 * Turns names and values sent by a device into SQL that runs on the target database. A table or
 * procedure name is first looked up in the catalogue, which yields its real spelling and a value
 * kind per column or parameter. The kind decides whether a text may be bound, and the builders
 * then write quoted names around placeholders or session variables, with the values carried beside
 * the SQL. The insert and update builders only return text and values, while gwRunCall executes a
 * built call. On MySQL the setting statements and the statement that reads the variables must use
 * the same connection, because session variables belong to it.
 */
#include "gwsql.h"

#include <QSqlError>
#include <QSqlQuery>

#include "core/db/dberror.h"

// Matches the whole type name after trimming and lower-casing, so " VARCHAR " is Text but
// "varchar(20)" is Other, and so is a type in none of the lists, such as "blob".
GwValueKind gwValueKind(const QString &dataType)
{
    static const QStringList text = {"char", "varchar", "text", "tinytext", "mediumtext", "longtext",
                                     "nchar", "nvarchar", "ntext", "enum", "set"};
    // Whole and fixed-point numbers are checked like the others: leaving them out would drop
    // the device's value while the reply says it was written.
    static const QStringList number = {"tinyint", "smallint", "mediumint", "int", "integer", "bigint",
                                       "float", "double", "real", "decimal", "numeric", "money", "smallmoney"};
    static const QStringList dateTime = {"datetime", "timestamp", "date", "time", "datetime2", "smalldatetime"};
    const QString t = dataType.trimmed().toLower();
    if (text.contains(t))
        return GwValueKind::Text;
    if (number.contains(t))
        return GwValueKind::Number;
    if (dateTime.contains(t))
        return GwValueKind::DateTime;
    return GwValueKind::Other;
}

bool gwIsNumberText(const QString &text)
{
    bool ok = false;
    // Plain integers are settled here. One too large for 64 bits, such as 9223372036854775808,
    // fails this conversion but still passes below as a floating-point text.
    text.toLongLong(&ok);
    if (ok)
        return true;
    // A float in C notation; no blanks, no hex, no inf/nan.
    for (QChar c : text)
        if (!(c.isDigit() || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E'))
            return false;
    // The character check alone is not enough: "1e5" converts, while "1e", "-" and the empty text
    // contain no forbidden character and are refused here.
    text.toDouble(&ok);
    return ok;
}

std::optional<QVariant> gwBindValue(GwValueKind kind, const QString &text)
{
    switch (kind) {
    case GwValueKind::Number:
        // An invalid QVariant is bound as SQL NULL. Only the lower-case word counts: "NULL" goes
        // on to the number check and fails. For Text and DateTime columns the same word is bound
        // as ordinary text.
        if (text == u"null")
            return QVariant();
        if (!gwIsNumberText(text))
            return std::nullopt;
        // The number stays a string, so no digits are lost to a double on the way and the database
        // does the conversion.
        return QVariant(text);
    case GwValueKind::Text:
    case GwValueKind::DateTime:
        return QVariant(text);
    case GwValueKind::Other:
        break;
    }
    return std::nullopt;
}

// Doubling the closing quote character keeps it inside the name: a`b becomes `a``b` on MySQL and
// a]b becomes [a]]b] on MSSQL. An opening bracket needs no doubling.
QString gwQuoteIdent(GwDialect dialect, const QString &name)
{
    if (dialect == GwDialect::MySql)
        return u'`' + QString(name).replace(u'`', QStringLiteral("``")) + u'`';
    return u'[' + QString(name).replace(u']', QStringLiteral("]]")) + u']';
}

// The pointer leads into this table's own vector, so the table must stay alive and unchanged while
// a GwAssignment holds it.
const GwColumn *GwTable::column(const QString &n) const
{
    for (const auto &c : columns)
        if (c.name.compare(n, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

const GwParam *GwProc::param(const QString &n) const
{
    for (const auto &p : params)
        if (p.name.compare(n, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

// A catalogue query in the dialect's spelling; MySQL's catalogue holds every schema, so it is
// kept to the connection's own.
static QString catalogSql(GwDialect dialect, const char *columns, const char *view, const char *schemaColumn,
                          const char *where)
{
    // The where text goes last, so a caller can end it with its own "order by". It must hold
    // exactly one placeholder, since runCatalog binds a single name.
    if (dialect == GwDialect::MySql)
        return QStringLiteral("select %1 from information_schema.%2 where %3 = database() and %4")
            .arg(QLatin1String(columns), QLatin1String(view), QLatin1String(schemaColumn), QLatin1String(where));
    return QStringLiteral("select %1 from INFORMATION_SCHEMA.%2 where %3")
        .arg(QLatin1String(columns), QLatin1String(view), QLatin1String(where));
}

static QSqlQuery runCatalog(QSqlDatabase db, const QString &sql, const QString &name)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError(QStringLiteral("catalogue"), q.lastError());
    q.addBindValue(name);
    if (!q.exec())
        throw DbError(QStringLiteral("catalogue"), q.lastError());
    return q;
}

std::optional<GwTable> gwLookupTable(QSqlDatabase db, GwDialect dialect, const QString &table)
{
    if (table.isEmpty())
        return std::nullopt;
    const QString sql = catalogSql(dialect, "TABLE_NAME, COLUMN_NAME, DATA_TYPE", "COLUMNS", "TABLE_SCHEMA",
                                   "TABLE_NAME = ? order by ORDINAL_POSITION");
    QSqlQuery q = runCatalog(db, sql, table);
    GwTable t;
    while (q.next()) {
        // The catalogue may compare without case; the name must still be this one table's.
        if (q.value(0).toString().compare(table, Qt::CaseInsensitive) != 0)
            continue;
        t.name = q.value(0).toString();
        t.columns.push_back({q.value(1).toString(), gwValueKind(q.value(2).toString())});
    }
    // A table without columns in the answer counts as not found, which also covers a name the
    // catalogue does not know.
    if (t.columns.empty())
        return std::nullopt;
    return t;
}

std::optional<GwProc> gwLookupProc(QSqlDatabase db, GwDialect dialect, const QString &proc)
{
    if (proc.isEmpty())
        return std::nullopt;
    const QString routine = catalogSql(dialect, "ROUTINE_NAME", "ROUTINES", "ROUTINE_SCHEMA",
                                       "ROUTINE_TYPE = 'PROCEDURE' and ROUTINE_NAME = ?");
    GwProc p;
    {
        // This query lives in its own block so that its result is released before the parameter
        // query starts on the same connection.
        QSqlQuery q = runCatalog(db, routine, proc);
        while (q.next())
            if (q.value(0).toString().compare(proc, Qt::CaseInsensitive) == 0)
                p.name = q.value(0).toString();
    }
    if (p.name.isEmpty())
        return std::nullopt;
    // Position 0 is where the catalogue puts a function's return value, so only real parameters
    // are read. The order matters because gwCallStatement passes arguments by position, not by
    // name.
    const QString params = catalogSql(dialect, "PARAMETER_NAME, DATA_TYPE, PARAMETER_MODE", "PARAMETERS",
                                      "SPECIFIC_SCHEMA", "SPECIFIC_NAME = ? and ORDINAL_POSITION > 0 order by ORDINAL_POSITION");
    QSqlQuery q = runCatalog(db, params, p.name);
    while (q.next()) {
        GwParam prm;
        prm.name = q.value(0).toString();
        if (prm.name.startsWith(u'@'))
            prm.name.remove(0, 1);
        prm.dataType = q.value(1).toString();
        prm.kind = gwValueKind(prm.dataType);
        const QString mode = q.value(2).toString().toUpper();
        // A mode that is neither OUT nor INOUT, an empty one included, is treated as input.
        prm.mode = mode == u"OUT" ? GwParam::Out : mode == u"INOUT" ? GwParam::InOut : GwParam::In;
        p.params.push_back(prm);
    }
    return p;
}

GwStatement gwInsertStatement(GwDialect dialect, const GwTable &table, const std::vector<GwAssignment> &set)
{
    GwStatement st;
    QStringList cols, marks;
    // Names, marks and values grow together, so the nth value belongs to the nth placeholder.
    for (const auto &a : set) {
        cols << gwQuoteIdent(dialect, a.column->name);
        marks << QStringLiteral("?");
        st.values << a.value;
    }
    // The arg call with several strings replaces them in one pass, so a "%2" inside a column name
    // is not taken for a marker.
    st.sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                 .arg(gwQuoteIdent(dialect, table.name), cols.join(u','), marks.join(u','));
    return st;
}

GwStatement gwUpdateStatement(GwDialect dialect, const GwTable &table, const std::vector<GwAssignment> &set,
                              const QString &where)
{
    GwStatement st;
    QStringList parts, vars;
    for (const auto &a : set) {
        QString value = QStringLiteral("?");
        if (dialect == GwDialect::MySql) {
            // The number is taken before the append, so it starts at 1. Two columns a and b give
            // "SET @gw_s1 = ?, @gw_s2 = ?" and "UPDATE `t` SET `a` = @gw_s1, `b` = @gw_s2".
            value = QStringLiteral("@gw_s%1").arg(vars.size() + 1);
            vars << value + QStringLiteral(" = ?");
        }
        parts << gwQuoteIdent(dialect, a.column->name) + QStringLiteral(" = ") + value;
        st.values << a.value;
    }
    // On MSSQL vars stays empty, so bindSql does too and the values belong to the placeholders in
    // sql itself.
    if (!vars.isEmpty())
        st.bindSql = QStringLiteral("SET ") + vars.join(QStringLiteral(", "));
    st.sql = QStringLiteral("UPDATE %1 SET %2").arg(gwQuoteIdent(dialect, table.name), parts.join(QStringLiteral(", ")));
    // The device's own condition, WHERE included, as it wrote it.
    if (!where.trimmed().isEmpty())
        st.sql += u' ' + where;
    return st;
}

GwCall gwCallStatement(GwDialect dialect, const GwProc &proc, const std::vector<QVariant> &args)
{
    GwCall call;
    QStringList marks;
    for (size_t i = 0; i < proc.params.size(); ++i) {
        const GwParam &p = proc.params[i];
        // Arguments missing at the end become null, and surplus ones are ignored, so the call has
        // as many arguments as the procedure has parameters.
        const QVariant v = i < args.size() ? args[i] : QVariant();
        if (dialect == GwDialect::MySql) {
            // The values travel in session variables set by bound statements: a MySQL call
            // that returns rows cannot run as a prepared statement, and an OUT argument must
            // be a variable anyway.
            const QString var = QStringLiteral("@gw_p%1").arg(i + 1);
            if (p.mode != GwParam::Out) {
                // The statement and its value are appended as a pair, because gwRunCall joins them
                // by index.
                call.prepare << QStringLiteral("SET %1 = ?").arg(var);
                call.prepareValues << v;
            }
            marks << var;
            continue;
        }
        marks << QStringLiteral("?");
        call.values << v;
    }
    // With two parameters this gives "CALL `p`(@gw_p1,@gw_p2)" on MySQL and "{? = call [p](?,?)}"
    // on MSSQL.
    if (dialect == GwDialect::MySql)
        call.sql = QStringLiteral("CALL %1(%2)").arg(gwQuoteIdent(dialect, proc.name), marks.join(u','));
    else
        call.sql = QStringLiteral("{? = call %1(%2)}").arg(gwQuoteIdent(dialect, proc.name), marks.join(u','));
    return call;
}

GwCallResult gwRunCall(QSqlDatabase db, GwDialect dialect, const GwCall &call, int maxRows,
                       const std::function<bool(const QSqlRecord &)> &keep)
{
    GwCallResult out;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    for (int i = 0; i < call.prepare.size(); ++i) {
        if (!q.prepare(call.prepare[i]))
            throw DbError(QStringLiteral("procedure"), q.lastError());
        q.addBindValue(call.prepareValues[i]);
        if (!q.exec())
            throw DbError(QStringLiteral("procedure"), q.lastError());
    }
    bool ok = false;
    if (dialect == GwDialect::MySql) {
        ok = q.exec(call.sql);
    } else {
        ok = q.prepare(call.sql);
        if (ok) {
            // Placeholder 0 is the return value, and the integer bound here gives the driver its
            // type. The arguments therefore start one later: values[0] goes to placeholder 1.
            q.bindValue(0, QVariant(0), QSql::Out);
            for (int i = 0; i < call.values.size(); ++i)
                q.bindValue(i + 1, call.values[i]);
            ok = q.exec();
        }
    }
    if (!ok)
        throw DbError(QStringLiteral("procedure"), q.lastError());
    // A call that returns no rows skips the fetching. The row limit is tested before next(), so a
    // maxRows of 0 or less reads no row here.
    if (q.isSelect())
        while (int(out.rows.size()) < std::max(maxRows, 0) && q.next()) {
            QSqlRecord row = q.record();
            if (keep && !keep(row))
                break;
            out.rows.push_back(std::move(row));
        }
    // Every result of the call is read, or the connection is out of step for the next one.
    while (q.nextResult()) {
    }
    // The ODBC driver may deliver the return value only once the results are used up, so it is
    // read after the loop above and before finish().
    if (dialect == GwDialect::MsSql)
        out.returnValue = q.boundValue(0).toString();
    q.finish();
    return out;
}
