#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include "fbcreate.h"

// The console's schema script (core/sql/schema.sql) as built into the program.
QString consoleSchemaScript();
// Its statements in order, ready to execute one by one.
QStringList consoleSchemaStatements();

// Runs every schema statement on db, each committed on its own (Firebird DDL must be
// committed before rows go into the new tables). Throws DbError naming the statement that
// failed. The connection's thread.
void applyConsoleSchema(QSqlDatabase db);

// Brings an existing console database up to the built-in schema: every table, view or
// generator of the script that the database lacks is created, with the statements that belong
// to it (its indexes, triggers, seed rows, generator value); objects it has are left as they
// are. Adding a table to schema.sql is therefore all a new table needs. Answers the names of
// the objects it created. Throws DbError; the connection's thread.
QStringList addMissingConsoleObjects(QSqlDatabase db);

// Gives an existing console database what a new module of every kind needs, taken from the
// built-in schema's seed rows: a kind row of MODULE_LIST whose settings are empty gets the
// kind's default setting list (a row with settings is left as the operator has it), and a
// product list of DEVICEDEF that holds no product gets the schema's products of that list.
// Answers what it filled ("MODULE_LIST MT_LUAIDE", "DEVICEDEF LUAIDE"). Throws DbError; the
// connection's thread.
QStringList addMissingKindDefaults(QSqlDatabase db);

// Creates the console's database file at target and applies the schema through a connection
// of its own, closed again before it returns. Throws DbError; the file does not exist yet.
void createConsoleDatabase(const FbDatabaseTarget& target);
// The embedded form: a file on this machine.
void createConsoleDatabase(const QString& path, const QString& user = QStringLiteral("SYSDBA"),
                           const QString& password = {});
