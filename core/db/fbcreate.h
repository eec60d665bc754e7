#pragma once

#include <QString>

// Where a Firebird database lives and who opens it. An empty server means the embedded
// engine, with path the database file; otherwise the server's own path or alias.
struct FbDatabaseTarget
{
    QString server;
    int port = 0; // 0: the server's default
    QString path;
    QString user;
    QString password;

    // "server/port:path", "server:path", or the bare path for the embedded engine.
    QString connectString() const;
};

// Creates a new, empty database (dialect 3, DEFAULT CHARACTER SET UTF8) through the client
// API; the file must not exist yet. Throws DbError with the engine's own message on failure;
// the password is never part of the text. Any thread.
void createFirebirdDatabase(const FbDatabaseTarget& target);

// The CREATE DATABASE statement for target, values quoted as SQL string literals. Holds the
// password: never log it.
QByteArray fbCreateDatabaseStatement(const FbDatabaseTarget& target);
