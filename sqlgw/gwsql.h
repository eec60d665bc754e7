#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVariantList>

// The statements the gateway builds for a device. Names from a device are looked up in the
// target database's catalogue and written in the catalogue's spelling, quoted by us; values are
// always bound parameters.

enum class GwDialect { MySql, MsSql };

// How a value for a column or parameter is checked and bound.
enum class GwValueKind {
    Text,     // any text
    Number,   // "null" or a whole integer or float text
    DateTime, // any text; the database converts it
    Other,    // not supported: the pair is left out
};
GwValueKind gwValueKind(const QString &dataType);
// The value to bind for kind, or nothing when the text does not fit it.
std::optional<QVariant> gwBindValue(GwValueKind kind, const QString &text);
bool gwIsNumberText(const QString &text);

QString gwQuoteIdent(GwDialect dialect, const QString &name);

struct GwColumn
{
    QString name; // as the catalogue spells it
    GwValueKind kind = GwValueKind::Other;
};
struct GwTable
{
    QString name;
    std::vector<GwColumn> columns;
    // The column of that name (case-insensitive), or null.
    const GwColumn *column(const QString &name) const;
};

struct GwParam
{
    QString name; // without '@'
    QString dataType;
    GwValueKind kind = GwValueKind::Other;
    enum Mode { In, Out, InOut } mode = In;
};
struct GwProc
{
    QString name;
    std::vector<GwParam> params; // in order
    const GwParam *param(const QString &name) const;
};

// Catalogue look-ups on an open connection of the target. Nothing when there is no such table
// or procedure; a database failure throws DbError.
std::optional<GwTable> gwLookupTable(QSqlDatabase db, GwDialect dialect, const QString &table);
std::optional<GwProc> gwLookupProc(QSqlDatabase db, GwDialect dialect, const QString &proc);

struct GwStatement
{
    QString sql;
    QVariantList values; // bound to sql's placeholders, or to bindSql's when there is one
    // Run first with the values bound when not empty; sql then names the session variables it
    // set and runs as text.
    QString bindSql;
};
struct GwAssignment
{
    const GwColumn *column;
    QVariant value;
};
GwStatement gwInsertStatement(GwDialect dialect, const GwTable &table, const std::vector<GwAssignment> &set);
// UPDATE with the values bound, followed by the device's condition text (which begins with its
// own WHERE; empty for every row). The condition runs with the rights of the configured
// account, as the device's free SQL does, one statement only. On MySQL the values go into
// session variables by a bound SET first and the update runs as text: a prepared statement
// would have the driver read ":name" in the condition as a placeholder of its own wherever
// it takes a backslash-escaped quote for the end of a string.
GwStatement gwUpdateStatement(GwDialect dialect, const GwTable &table, const std::vector<GwAssignment> &set,
                              const QString &where);
// The call of a procedure with a value (or null) for each of its input parameters: on MySQL
// through session variables set first, on MSSQL with the return value as the first placeholder.
struct GwCall
{
    QString sql;
    QVariantList values;      // MSSQL: in placeholder order, after the return value
    QStringList prepare;      // MySQL: statements that set the argument variables, one value each
    QVariantList prepareValues;
};
GwCall gwCallStatement(GwDialect dialect, const GwProc &proc, const std::vector<QVariant> &args);
struct GwCallResult
{
    std::vector<QSqlRecord> rows;
    QString returnValue; // MSSQL's return value; empty on MySQL
};
// Runs the call and keeps up to maxRows of its first result; with keep, each row is offered to
// it first and the first it refuses ends the collecting (that row is not kept). Throws DbError.
GwCallResult gwRunCall(QSqlDatabase db, GwDialect dialect, const GwCall &call, int maxRows,
                       const std::function<bool(const QSqlRecord &)> &keep = {});
