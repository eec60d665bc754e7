/*
 * Checks how a new Firebird database is created, first as text and then against real files. The
 * data-driven tests compare the CREATE DATABASE statement and the connect string built from a
 * target of server, port, path, user and password. The others call createFirebirdDatabase with an
 * empty server, so the file is made locally, and then either open the result through
 * ConnectionDefs or examine the DbError that was thrown. Tests that need a file take a path from
 * testdb and remove the file at the end, so they do not depend on one another.
 */
#include <QFile>
#include <QSqlQuery>
#include <QTest>

#include "core/db/connectiondefs.h"
#include "core/db/dberror.h"
#include "core/db/fbcreate.h"
#include "tests/fixtures/testdb.h"

class TestFbCreate final : public QObject
{
    Q_OBJECT

private slots:
    void statement_data();
    void statement();
    void connectString_data();
    void connectString();
    void createsUtf8Database_data();
    void createsUtf8Database();
    void existingFileIsRefused();
    void missingFolderIsRefused();
    void emptyPathIsRefused();
};

void TestFbCreate::statement_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");
    // The character set clause stands in every expected text; the USER and PASSWORD clauses appear
    // only when their value is not empty.
    QTest::addRow("plain") << "/data/a.fdb" << "SYSDBA" << "masterkey"
                           << "CREATE DATABASE '/data/a.fdb' USER 'SYSDBA' PASSWORD 'masterkey' DEFAULT CHARACTER SET UTF8";
    // The empty password drops the whole PASSWORD clause, and the quote in the path is doubled so
    // that the literal does not end after "o".
    QTest::addRow("quote in path") << "/data/o'neil.fdb" << "SYSDBA" << ""
                                   << "CREATE DATABASE '/data/o''neil.fdb' USER 'SYSDBA' DEFAULT CHARACTER SET UTF8";
    // The password holds two quotes. Both are doubled, so x' PAGE_SIZE 1024 ' becomes 'x''
    // PAGE_SIZE 1024 ''' and the page size stays part of the password instead of becoming a
    // clause.
    QTest::addRow("quote in password ends nothing") << "/d.fdb" << "u" << "x' PAGE_SIZE 1024 '"
                                                    << "CREATE DATABASE '/d.fdb' USER 'u' PASSWORD 'x'' PAGE_SIZE 1024 ''' "
                                                       "DEFAULT CHARACTER SET UTF8";
    QTest::addRow("no user") << "/d.fdb" << "" << "" << "CREATE DATABASE '/d.fdb' DEFAULT CHARACTER SET UTF8";
}

void TestFbCreate::statement()
{
    QFETCH(QString, path);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    // Server and port are left empty because the statement names only the path; they belong to
    // connectString.
    QCOMPARE(QString::fromUtf8(fbCreateDatabaseStatement({QString(), 0, path, user, password})), expected);
}

void TestFbCreate::connectString_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("expected");
    QTest::addRow("embedded") << "" << 0 << "/data/a.fdb";
    // Without a server there is nothing for the port to belong to, so 3050 leaves no trace in the
    // result.
    QTest::addRow("embedded ignores port") << "" << 3050 << "/data/a.fdb";
    QTest::addRow("server") << "db1" << 0 << "db1:/data/a.fdb";
    QTest::addRow("server and port") << "10.1.1.2" << 3051 << "10.1.1.2/3051:/data/a.fdb";
}

void TestFbCreate::connectString()
{
    QFETCH(QString, server);
    QFETCH(int, port);
    QFETCH(QString, expected);
    QCOMPARE((FbDatabaseTarget{server, port, QStringLiteral("/data/a.fdb"), {}, {}}).connectString(), expected);
}

void TestFbCreate::createsUtf8Database_data()
{
    QTest::addColumn<QString>("stem");
    QTest::addRow("plain") << "plain";
    QTest::addRow("quote and blank in the name") << "o'neil db";
    QTest::addRow("non-ASCII name") << "泵站";
}

void TestFbCreate::createsUtf8Database()
{
    QFETCH(QString, stem);
    const QString path = testdb::freshFbPath(stem);
    try {
        // The empty server selects the embedded form, so the path is a file on this machine and
        // can be checked with QFile below.
        createFirebirdDatabase({QString(), 0, path, QStringLiteral("SYSDBA"), QString()});
    } catch (const DbError& e) {
        QFAIL(qPrintable(e.text()));
    }
    QVERIFY(QFile::exists(path));
    {
        // The inner block ends the life of db and q before removeDatabase, which requires that no
        // copy of the connection and no query on it is left.
        QSqlDatabase db = ConnectionDefs::open(testdb::fbDef(QStringLiteral("c"), path), QStringLiteral("fbcreate"));
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("select rdb$character_set_name from rdb$database")));
        QVERIFY(q.next());
        // Firebird pads fixed-width system names with blanks, hence the trimmed comparison.
        QCOMPARE(q.value(0).toString().trimmed(), QStringLiteral("UTF8"));
        // Frees the open result before the same query object runs the next statement.
        q.finish();
        QVERIFY(q.exec(QStringLiteral("select mon$sql_dialect from mon$database")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 3);
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fbcreate"));
    QFile::remove(path);
}

void TestFbCreate::existingFileIsRefused()
{
    const QString path = testdb::freshFbPath(QStringLiteral("existing"));
    {
        // The block closes the file, and so writes its content out, before the create call meets
        // it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a database");
    }
    try {
        createFirebirdDatabase({QString(), 0, path, QStringLiteral("SYSDBA"), QStringLiteral("pw-never-shown")});
        // QFAIL returns from the test, so reaching this line ends it as failed without passing
        // through the handler.
        QFAIL("created over an existing file");
    } catch (const DbError& e) {
        // The message has to start with the path it concerns, then give the reason, and must not
        // repeat the password that was passed in.
        QVERIFY2(e.text().startsWith(QStringLiteral("cannot create database \"%1\": ").arg(path)), qPrintable(e.text()));
        QVERIFY2(e.text().contains(QStringLiteral("exists")), qPrintable(e.text()));
        QVERIFY2(!e.text().contains(QStringLiteral("pw-never-shown")), qPrintable(e.text()));
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The refusal must leave the old content byte for byte, so a create that truncated the file
    // and then failed would be caught here.
    QCOMPARE(f.readAll(), QByteArray("not a database"));
    f.close();
    QFile::remove(path);
}

void TestFbCreate::missingFolderIsRefused()
{
    const QString path = testdb::tempDir(QStringLiteral("fb")) + QStringLiteral("/no-such-folder/x.fdb");
    try {
        createFirebirdDatabase({QString(), 0, path, QStringLiteral("SYSDBA"), QString()});
        QFAIL("created in a missing folder");
    } catch (const DbError& e) {
        // Neither the folder nor the file is made here; the error has to name the full path and
        // carry the system's reason.
        QVERIFY2(e.text().contains(path), qPrintable(e.text()));
        QVERIFY2(e.text().contains(QStringLiteral("No such file"), Qt::CaseInsensitive), qPrintable(e.text()));
    }
}

void TestFbCreate::emptyPathIsRefused()
{
    // Two blanks count as an empty path: the call must throw instead of creating a file with a
    // blank name.
    QVERIFY_THROWS_EXCEPTION(DbError, createFirebirdDatabase({QString(), 0, QStringLiteral("  "), {}, {}}));
}

QTEST_GUILESS_MAIN(TestFbCreate)
#include "tst_fbcreate.moc"
