#include "lua/luacodelib.h"

#include <QFile>
#include <QSqlError>

#include "core/db/basedbservicec.h"
#include "core/db/consoleschema.h"
#include "core/db/dberror.h"

namespace luacodelib {
namespace {

const QString kContext = QStringLiteral("code library");

template <typename F> bool guarded(QString *error, F &&f)
{
    try {
        return f();
    } catch (const std::exception &e) {
        if (error)
            *error = DbError::textOf(e);
        return false;
    }
}

} // namespace

QSqlDatabase open(const QSqlDatabase &from, const QString &path, const QString &connectionName)
{
    if (from.hostName().isEmpty() && !QFile::exists(path))
        createConsoleDatabase(path, from.userName(), from.password());
    QSqlDatabase db = QSqlDatabase::cloneDatabase(from, connectionName);
    db.setDatabaseName(path);
    if (!db.open())
        throw DbError(kContext + u' ' + path, db.lastError());
    addMissingConsoleObjects(db);
    return db;
}

QStringList names(QSqlDatabase db, QString *error)
{
    QStringList out;
    guarded(error, [&] {
        for (const QSqlRecord &r : runSqlOn(db, QStringLiteral("select CODENAME from LUACODELIB order by CODENAME"), {}, kContext))
            out << r.value(0).toString();
        return true;
    });
    return out;
}

bool add(QSqlDatabase db, const QString &name, const QString &codeText, QString *error)
{
    return guarded(error, [&] {
        const auto n = runSqlOn(db, QStringLiteral("select count(*) from LUACODELIB where CODENAME = :N"), {{"N", name}}, kContext);
        if (!n.empty() && n.front().value(0).toInt() > 0) {
            if (error)
                *error = QStringLiteral("代码已经存在：") + name;
            return false;
        }
        runSqlOn(db, QStringLiteral("insert into LUACODELIB (CODENAME, CODEDATA) values (:N, :D)"),
                 {{"N", name}, {"D", codeText}}, kContext);
        return true;
    });
}

bool code(QSqlDatabase db, const QString &name, QString &out, QString *error)
{
    return guarded(error, [&] {
        const auto rows = runSqlOn(db, QStringLiteral("select CODEDATA from LUACODELIB where CODENAME = :N"), {{"N", name}}, kContext);
        if (rows.empty()) {
            if (error)
                *error = QStringLiteral("代码不存在：") + name;
            return false;
        }
        out = TBasedbserivce_class::fieldText(rows.front(), QStringLiteral("CODEDATA"));
        return true;
    });
}

} // namespace luacodelib
