#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The code library: named pieces of Lua code in LUACODELIB of "codelib.fdb". The connection's
// thread; failures answer false (or an empty result) with the reason in *error.
namespace luacodelib {

// Opens the library at path with the driver settings of from under connectionName. On this
// machine's embedded engine a missing file is created first (from the console schema); a file
// made before the library had all its tables gets them. Throws DbError.
QSqlDatabase open(const QSqlDatabase &from, const QString &path, const QString &connectionName);

QStringList names(QSqlDatabase db, QString *error = nullptr);
// Adds code under name; a name in use is refused.
bool add(QSqlDatabase db, const QString &name, const QString &code, QString *error = nullptr);
bool code(QSqlDatabase db, const QString &name, QString &out, QString *error = nullptr);

} // namespace luacodelib
