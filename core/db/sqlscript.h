#pragma once

#include <QString>
#include <QStringList>

// Result of splitting an SQL script: the statements in order, without their terminators and
// comments, or an error text (statements then holds what was complete before the fault).
struct SqlScriptSplit
{
    QStringList statements;
    QString error;

    bool ok() const noexcept { return error.isEmpty(); }
};

// Splits a script into statements the way isql reads one: statements end with the current
// terminator (';' at first); "SET TERM <new> <old>" changes it, so procedure and trigger
// bodies can hold ';'. Terminators inside quoted strings ('…', "…") and comments (-- …, /* … */)
// do not count. A last statement without a terminator is kept. Never throws; any thread.
SqlScriptSplit splitSqlScript(const QString& script);
