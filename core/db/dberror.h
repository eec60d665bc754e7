#pragma once

#include <stdexcept>

#include <QSqlError>
#include <QString>

// Failure of the database layer. Thrown to callers that catch it (the start-up probe shows
// text()); the text holds our context plus the driver's and the database's own message.
// It never carries a password.
class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString& text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {
    }

    // "<context>: <database text> (<driver text>)", parts left out when empty.
    DbError(const QString& context, const QSqlError& error)
        : DbError(compose(context, error))
    {
    }

    const QString& text() const noexcept { return m_text; }

    // The text of any exception for the operator or the log: a DbError's own text, else what().
    static QString textOf(const std::exception& e)
    {
        if (const auto* db = dynamic_cast<const DbError*>(&e))
            return db->text();
        return QString::fromLocal8Bit(e.what());
    }

    static QString compose(const QString& context, const QSqlError& error)
    {
        const QString db = error.databaseText().trimmed();
        const QString drv = error.driverText().trimmed();
        QString detail = db;
        if (!drv.isEmpty() && drv != db)
            detail = detail.isEmpty() ? drv : detail + QStringLiteral(" (") + drv + QLatin1Char(')');
        if (detail.isEmpty())
            return context;
        return context.isEmpty() ? detail : context + QStringLiteral(": ") + detail;
    }

private:
    QString m_text;
};

// Non-throwing form: empty error means success.
struct DbResult
{
    QString error;

    bool ok() const noexcept { return error.isEmpty(); }
    explicit operator bool() const noexcept { return ok(); }

    static DbResult success() { return {}; }
    static DbResult failure(const QString& text) { return {text.isEmpty() ? QStringLiteral("database error") : text}; }
};
