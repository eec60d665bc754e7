#include "fbcreate.h"

#include <limits>

#include <ibase.h>

#include <QStringList>

#include "dberror.h"

namespace {

QString sqlLiteral(const QString& value)
{
    QString quoted = value;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// Every message the status vector holds, in order, joined by "; ".
QString statusText(const ISC_STATUS* status)
{
    QStringList parts;
    const ISC_STATUS* cursor = status;
    char buffer[1024];
    while (fb_interpret(buffer, sizeof buffer, &cursor) > 0) {
        const QString part = QString::fromUtf8(buffer).trimmed();
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral("; "));
}

} // namespace

QString FbDatabaseTarget::connectString() const
{
    if (server.isEmpty())
        return path;
    QString s = server;
    if (port > 0)
        s += u'/' + QString::number(port);
    return s + u':' + path;
}

QByteArray fbCreateDatabaseStatement(const FbDatabaseTarget& target)
{
    QString sql = QStringLiteral("CREATE DATABASE ") + sqlLiteral(target.connectString());
    if (!target.user.isEmpty())
        sql += QStringLiteral(" USER ") + sqlLiteral(target.user);
    if (!target.password.isEmpty())
        sql += QStringLiteral(" PASSWORD ") + sqlLiteral(target.password);
    sql += QStringLiteral(" DEFAULT CHARACTER SET UTF8");
    return sql.toUtf8();
}

void createFirebirdDatabase(const FbDatabaseTarget& target)
{
    const QString context = QStringLiteral("cannot create database \"%1\"").arg(target.connectString());
    if (target.path.trimmed().isEmpty())
        throw DbError(context + QStringLiteral(": no database file name given"));
    if (target.connectString().contains(QChar(0)) || target.user.contains(QChar(0))
        || target.password.contains(QChar(0)))
        throw DbError(context + QStringLiteral(": the name holds a NUL character"));

    const QByteArray statement = fbCreateDatabaseStatement(target);
    if (statement.size() > std::numeric_limits<unsigned short>::max())
        throw DbError(context + QStringLiteral(": the name is too long"));

    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    if (isc_dsql_execute_immediate(status, &db, &tr, static_cast<unsigned short>(statement.size()),
                                   statement.constData(), SQL_DIALECT_V6, nullptr)) {
        const QString text = statusText(status);
        if (db) {
            ISC_STATUS_ARRAY ignored{};
            isc_detach_database(ignored, &db);
        }
        throw DbError(text.isEmpty() ? context : context + QStringLiteral(": ") + text);
    }
    if (db && isc_detach_database(status, &db))
        throw DbError(context + QStringLiteral(": ") + statusText(status));
}
