#include <latch>
#include <thread>

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include "core/db/connectiondefs.h"
#include "core/db/dberror.h"
#include "tests/fixtures/heldport.h"
#include "tests/fixtures/testdb.h"

namespace {

QString rootEntries(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select DEFVALUE from DEFVALUE where DEFNAME = 'ROOTLIST' order by MAINID")))
        throw DbError(QStringLiteral("root list"), q.lastError());
    QStringList values;
    while (q.next())
        values << q.value(0).toString();
    q.finish();
    return values.join(u',');
}

void addRoot(QSqlDatabase db, const QString& value)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("insert into DEFVALUE (DEFNAME, DEFVALUE) values ('ROOTLIST', :v)"));
    q.bindValue(QStringLiteral(":v"), value);
    if (!q.exec())
        throw DbError(QStringLiteral("add root"), q.lastError());
}

} // namespace

class TestConnectionDefs final : public QObject
{
    Q_OBJECT

private slots:
    void msSqlConnectionString_data();
    void msSqlConnectionString();

    void defineReplacesNotDuplicates();
    void connectionIsKeptPerThread();
    void eachThreadGetsItsOwn();
    void poolLimitRefusesMore();
    void idleConnectionsClose();
    void unknownDefinition();
    void probeLeavesNothingOpen();
    void missingDatabaseFile();
    void unreachableServer_data();
    void unreachableServer();
};

void TestConnectionDefs::msSqlConnectionString_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");

    QTest::addRow("plain") << "10.0.0.5" << 1433 << "plant" << "sa" << "secret"
                           << "DRIVER={FreeTDS};SERVER=10.0.0.5;PORT=1433;DATABASE=plant;UID=sa;PWD=secret;"
                              "ClientCharset=UTF-8";
    QTest::addRow("default port and no database") << "db.local" << 0 << "" << "sa" << "pw"
                                                  << "DRIVER={FreeTDS};SERVER=db.local;UID=sa;PWD=pw;ClientCharset=UTF-8";
    QTest::addRow("instance name") << "srv\\SQLEXPRESS" << 0 << "d" << "u" << "p"
                                   << "DRIVER={FreeTDS};SERVER=srv\\SQLEXPRESS;DATABASE=d;UID=u;PWD=p;ClientCharset=UTF-8";
    QTest::addRow("semicolon in password") << "h" << 0 << "d" << "u" << "a;PWD=b"
                                           << "DRIVER={FreeTDS};SERVER=h;DATABASE=d;UID=u;PWD={a;PWD=b};ClientCharset=UTF-8";
    QTest::addRow("closing brace doubled") << "h" << 0 << "d" << "u" << "x}y"
                                           << "DRIVER={FreeTDS};SERVER=h;DATABASE=d;UID=u;PWD={x}}y};ClientCharset=UTF-8";
    QTest::addRow("opening brace") << "h" << 0 << "d" << "u" << "{p"
                                   << "DRIVER={FreeTDS};SERVER=h;DATABASE=d;UID=u;PWD={{p};ClientCharset=UTF-8";
    QTest::addRow("outer blanks kept") << "h" << 0 << "d" << " u " << "p"
                                       << "DRIVER={FreeTDS};SERVER=h;DATABASE=d;UID={ u };PWD=p;ClientCharset=UTF-8";
    QTest::addRow("equals and semicolon in database") << "h" << 0 << "a=b;c" << "u" << "p"
                                                      << "DRIVER={FreeTDS};SERVER=h;DATABASE={a=b;c};UID=u;PWD=p;"
                                                         "ClientCharset=UTF-8";
    QTest::addRow("non-ASCII values") << "h" << 0 << "水厂" << "操作员" << "口令"
                                      << "DRIVER={FreeTDS};SERVER=h;DATABASE=水厂;UID=操作员;PWD=口令;ClientCharset=UTF-8";
}

void TestConnectionDefs::msSqlConnectionString()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    QCOMPARE(::msSqlConnectionString(host, port, database, user, password), expected);
}

void TestConnectionDefs::defineReplacesNotDuplicates()
{
    testdb::ConsoleDb first(QStringLiteral("first"));
    testdb::ConsoleDb second(QStringLiteral("second"));
    addRoot(first.db(), QStringLiteral("only-in-first"));

    ConnectionDefs defs;
    defs.define(first.def(QStringLiteral("fb1")));
    QVERIFY(rootEntries(defs.database(QStringLiteral("fb1"))).contains(QStringLiteral("only-in-first")));

    defs.define(second.def(QStringLiteral("fb1")));
    QCOMPARE(defs.names(), QStringList{QStringLiteral("fb1")});
    QCOMPARE(defs.definition(QStringLiteral("fb1"))->database, second.path());
    // The thread's next use follows the new definition and the old connection is gone.
    QVERIFY(!rootEntries(defs.database(QStringLiteral("fb1"))).contains(QStringLiteral("only-in-first")));
    QCOMPARE(defs.openCount(QStringLiteral("fb1")), 1);

    QVERIFY(defs.remove(QStringLiteral("fb1")));
    QVERIFY(!defs.contains(QStringLiteral("fb1")));
    defs.releaseThread();
    QCOMPARE(defs.openCount(QStringLiteral("fb1")), 0);
}

void TestConnectionDefs::connectionIsKeptPerThread()
{
    testdb::ConsoleDb file;
    ConnectionDefs defs;
    defs.define(file.def());
    const QString name = defs.database(QStringLiteral("fb1")).connectionName();
    QCOMPARE(defs.database(QStringLiteral("fb1")).connectionName(), name);
    QVERIFY(name.startsWith(QStringLiteral("fb1")));
    QCOMPARE(defs.openCount(QStringLiteral("fb1")), 1);
}

void TestConnectionDefs::eachThreadGetsItsOwn()
{
    testdb::ConsoleDb file;
    ConnectionDefs defs;
    defs.define(file.def());

    std::latch bothOpen(2);
    std::latch bothCounted(2); // neither thread ends (closing its connection) before both counted
    QString names[2];
    QString errors[2];
    int countWhileBothOpen[2] = {0, 0};
    auto worker = [&](int i) {
        try {
            QSqlDatabase db = defs.database(QStringLiteral("fb1"));
            names[i] = db.connectionName();
            addRoot(db, QStringLiteral("thread%1").arg(i));
            bothOpen.arrive_and_wait();
            countWhileBothOpen[i] = defs.openCount(QStringLiteral("fb1"));
            bothCounted.arrive_and_wait();
        } catch (const DbError& e) {
            errors[i] = e.text();
            bothOpen.count_down();
            bothCounted.count_down();
        }
    };
    std::thread a(worker, 0);
    std::thread b(worker, 1);
    a.join();
    b.join();

    QVERIFY2(errors[0].isEmpty(), qPrintable(errors[0]));
    QVERIFY2(errors[1].isEmpty(), qPrintable(errors[1]));
    QVERIFY(names[0] != names[1]);
    QCOMPARE(countWhileBothOpen[0], 2);
    QCOMPARE(countWhileBothOpen[1], 2);
    // A thread's connections close when it ends.
    QCOMPARE(defs.openCount(QStringLiteral("fb1")), 0);
    QVERIFY(!QSqlDatabase::contains(names[0]));
    QVERIFY(!QSqlDatabase::contains(names[1]));
    const QString roots = rootEntries(file.db());
    QVERIFY(roots.contains(QStringLiteral("thread0")) && roots.contains(QStringLiteral("thread1")));
}

void TestConnectionDefs::poolLimitRefusesMore()
{
    testdb::ConsoleDb file;
    ConnectionDefs defs;
    ConnectionDef def = file.def();
    def.poolMaximum = 1;
    defs.define(def);
    defs.database(QStringLiteral("fb1"));

    QString error;
    std::thread other([&] {
        try {
            defs.database(QStringLiteral("fb1"));
        } catch (const DbError& e) {
            error = e.text();
        }
    });
    other.join();
    QVERIFY2(error.contains(QStringLiteral("pooled connections")), qPrintable(error));
    QCOMPARE(defs.openCount(QStringLiteral("fb1")), 1);
}

void TestConnectionDefs::idleConnectionsClose()
{
    testdb::ConsoleDb file;
    ConnectionDefs defs;
    ConnectionDef def = file.def();
    def.idleTimeoutMs = 60000;
    defs.define(def);
    defs.database(QStringLiteral("fb1"));
    QCOMPARE(defs.closeIdle(), 0);

    def.idleTimeoutMs = -1; // anything counts as idle
    defs.define(def);
    const QString name = defs.database(QStringLiteral("fb1")).connectionName();
    QCOMPARE(defs.closeIdle(), 1);
    QCOMPARE(defs.openCount(QStringLiteral("fb1")), 0);
    QVERIFY(!QSqlDatabase::contains(name));
    // The next use opens it again.
    QVERIFY(defs.database(QStringLiteral("fb1")).isOpen());
}

void TestConnectionDefs::unknownDefinition()
{
    ConnectionDefs defs;
    QVERIFY_THROWS_EXCEPTION(DbError, defs.database(QStringLiteral("sqlgw7")));
}

void TestConnectionDefs::probeLeavesNothingOpen()
{
    testdb::ConsoleDb file;
    auto names = [] {
        QStringList list = QSqlDatabase::connectionNames();
        list.sort();
        return list;
    };
    const QStringList before = names();
    ConnectionDefs::probe(file.def());
    QCOMPARE(names(), before);
    QVERIFY_THROWS_EXCEPTION(DbError, ConnectionDefs::probe(testdb::fbDef(QStringLiteral("fb1"), file.path() + ".gone")));
    QCOMPARE(names(), before);
}

void TestConnectionDefs::missingDatabaseFile()
{
    const QString path = testdb::freshFbPath(QStringLiteral("missing"));
    ConnectionDefs defs;
    defs.define(testdb::fbDef(QStringLiteral("fb1"), path));
    try {
        defs.database(QStringLiteral("fb1"));
        QFAIL("a missing database file opened");
    } catch (const DbError& e) {
        QVERIFY2(e.text().contains(path), qPrintable(e.text()));
        QVERIFY2(e.text().contains(QStringLiteral("\"fb1\"")), qPrintable(e.text()));
        QVERIFY2(e.text().contains(QStringLiteral("No such file"), Qt::CaseInsensitive), qPrintable(e.text()));
    }
    QVERIFY(!QFile::exists(path));
    QCOMPARE(defs.openCount(QStringLiteral("fb1")), 0);
}

void TestConnectionDefs::unreachableServer_data()
{
    QTest::addColumn<int>("driver");
    QTest::addRow("Firebird server") << int(DbDriver::Firebird);
    QTest::addRow("MySQL") << int(DbDriver::MySql);
    QTest::addRow("MS SQL") << int(DbDriver::MsSql);
}

void TestConnectionDefs::unreachableServer()
{
    QFETCH(int, driver);
    ConnectionDef def;
    def.name = QStringLiteral("sqlgw9");
    def.driver = DbDriver(driver);
    def.server = QStringLiteral("127.0.0.1");
    const HeldPort refused;
    QVERIFY(refused.held());
    def.port = refused.port();
    def.database = QStringLiteral("/var/lib/nothing.fdb");
    def.user = QStringLiteral("operator");
    def.password = QStringLiteral("pw-9d41-never-shown");
    def.connectOptions = def.driver == DbDriver::MsSql ? QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=5") : QString();
    ConnectionDefs defs;
    defs.define(def);
    try {
        defs.database(def.name);
        QFAIL("a refused server connected");
    } catch (const DbError& e) {
        QVERIFY2(e.text().contains(QStringLiteral("\"sqlgw9\"")), qPrintable(e.text()));
        QVERIFY2(e.text().contains(QStringLiteral("127.0.0.1")), qPrintable(e.text()));
        QVERIFY2(!e.text().contains(def.password), qPrintable(e.text()));
        QVERIFY2(!QString::fromUtf8(e.what()).contains(def.password), e.what());
    }
    QCOMPARE(defs.openCount(def.name), 0);
}

QTEST_GUILESS_MAIN(TestConnectionDefs)
#include "tst_connectiondefs.moc"
