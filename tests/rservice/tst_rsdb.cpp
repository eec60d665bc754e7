/*
 * Runs the database routines against real databases, and most cases run once for each of two
 * engines. One connection definition per engine is made and its schema ensured before the first
 * case; init then empties five tables before each data row, so cases can count rows without
 * filtering out leftovers. The shared helpers find the connection through the current row's engine
 * value and read single values back for comparison. Later cases leave the main thread: they take
 * MACs from several threads, push jobs through the worker pool, and read lists through the server
 * object.
 */
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <QSet>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>

#include "core/db/dberror.h"
#include "core/db/transaction.h"
#include "core/helpers/namevaluelist.h"
#include "rservice/rsdb.h"
#include "rservice/rsdbworkers.h"
#include "rservice/rserviceserver.h"
#include "tests/fixtures/testdb.h"

// The remote-service database routines, the same cases on embedded Firebird and on MariaDB.
class TestRsDb final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    // Qt Test calls the _data slot first, then runs init and the case once per row it added. The
    // one-line _data bodies thus give a case its two engine runs.
    void schemaTwiceIsHarmless_data() { engines(); }
    void schemaTwiceIsHarmless();
    void registerInsertsThenUpdates_data() { engines(); }
    void registerInsertsThenUpdates();
    void offline_data() { engines(); }
    void offline();
    void reportAndLog_data() { engines(); }
    void reportAndLog();
    void configGroupSavedTwice_data() { engines(); }
    void configGroupSavedTwice();
    void loginRowsAndHashStore_data() { engines(); }
    void loginRowsAndHashStore();
    void macTakenOnceEach_data() { engines(); }
    void macTakenOnceEach();
    void concurrentMacTakesNeverShare_data() { engines(); }
    void concurrentMacTakesNeverShare();
    void devInfoNeedsDecimals_data() { engines(); }
    void devInfoNeedsDecimals();
    void workersKeepKeyOrderAndReportFailures_data() { engines(); }
    void workersKeepKeyOrderAndReportFailures();
    // No _data slot here, and so no engine value: the body works on m_fb directly, because db()
    // and scalar() can only be used in a case that has engine rows.
    void fullQueueFailsTheJob();
    void serverListsArrive_data() { engines(); }
    void serverListsArrive();
    void otherSpellingOfATableIsTakenOver();

private:
    void engines();
    QSqlDatabase db();
    int count(const QString &sql, const QVariantList &values = {});
    QVariant scalar(const QString &sql, const QVariantList &values = {});

    // Connections are looked up here by name. The names of m_fb and m_my are the same strings
    // engines() puts in its rows, so a row's value serves directly as the key.
    ConnectionDefs m_defs;
    ConnectionDef m_fb;
    ConnectionDef m_my;
};

void TestRsDb::engines()
{
    // The values must match the names given in initTestCase, otherwise db() asks for a connection
    // that was never defined. The row titles only show up in the test output.
    QTest::addColumn<QString>("engine");
    QTest::addRow("firebird") << QStringLiteral("rsfb");
    QTest::addRow("mariadb") << QStringLiteral("rsmy");
}

QSqlDatabase TestRsDb::db()
{
    QFETCH(QString, engine);
    return m_defs.database(engine);
}

QVariant TestRsDb::scalar(const QString &sql, const QVariantList &values)
{
    return testdb::scalarOf(db(), sql, values);
}

int TestRsDb::count(const QString &sql, const QVariantList &values)
{
    return scalar(sql, values).toInt();
}

void TestRsDb::initTestCase()
{
    m_fb = testdb::fbDef(QStringLiteral("rsfb"), testdb::freshFbPath(QStringLiteral("rservice")));
    const testdb::MariaDbInfo info = testdb::readMariaDbInfo();
    // A failed check returns from initTestCase, and Qt Test then runs none of the cases. Without a
    // usable MariaDB the Firebird cases do not run either.
    QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
    m_my = info.def(QStringLiteral("rsmy"));
    try {
        // The Firebird file has to exist before a connection to it is opened, and the tables
        // before init() deletes from them.
        rsdbCreateFileIfMissing(m_fb);
        m_defs.define(m_fb);
        m_defs.define(m_my);
        rsdbEnsureSchema(m_defs.database(m_fb.name));
        rsdbEnsureSchema(m_defs.database(m_my.name));
    } catch (const DbError &e) {
        QFAIL(qPrintable(e.text()));
    }
}

void TestRsDb::cleanupTestCase()
{
    // This thread's connections are let go before the file is removed, since an open file cannot
    // be deleted on every platform.
    m_defs.releaseThread();
    QFile::remove(m_fb.database);
}

void TestRsDb::init()
{
    // Both engines are emptied whichever one the coming row uses. A failed delete fails init, and
    // the case is then skipped instead of running on old rows.
    for (const QString &name : {m_fb.name, m_my.name})
        for (const char *table : {"RSERVICECFG", "devlist", "devlog", "usertab", "maclist"}) {
            QSqlQuery q(m_defs.database(name));
            QVERIFY2(q.exec(QStringLiteral("delete from %1").arg(QLatin1String(table))), qPrintable(name));
        }
}

void TestRsDb::schemaTwiceIsHarmless()
{
    // initTestCase has already created the schema, so both calls meet existing tables. A DbError
    // from either would fail the case, and the count shows devlist can still be read.
    rsdbEnsureSchema(db());
    rsdbEnsureSchema(db());
    QCOMPARE(count(QStringLiteral("select count(*) from devlist")), 0);
}

void TestRsDb::registerInsertsThenUpdates()
{
    RsDeviceLogin login{QStringLiteral("DEV0000000000001"), QStringLiteral("00A0C8112233"), 3, 1,
                        QStringLiteral("V1"), QStringLiteral("dev"), QStringLiteral("svc")};
    QCOMPARE(rs_registerdev(db(), login, 7), 0);
    QCOMPARE(count(QStringLiteral("select count(*) from devlist where DEVUID = ? and PARENT = 7"), {login.devuid}), 1);
    // QString() equals a null string and an empty one, so the check holds whether the engine gives
    // back NULL or ''.
    QCOMPARE(scalar(QStringLiteral("select SERVERID from devlist")).toString(), QString());
    QCOMPARE(scalar(QStringLiteral("select ONLINE from devlist")).toString(), QString::fromUtf8(kRsOnline));

    // The second login updates the same row and hands back its debug-on-connect flag.
    rsdbSetDbgMsgOnConnect(db(), login.devuid, 7, 1);
    // The row is put offline first. Otherwise the last ONLINE check would pass on the value left
    // by the first login, without showing that the second one sets it again.
    rs_setoffline(db(), login.devuid, 7);
    login.codevercnt = 4;
    login.fwver = QStringLiteral("V2");
    // The return value is the row's debug flag, not a success code: 0 for the new row above, 1 now
    // because the flag was just set. Module 8 below gets 0 again, as its row has a flag of its
    // own.
    QCOMPARE(rs_registerdev(db(), login, 7), 1);
    QCOMPARE(count(QStringLiteral("select count(*) from devlist")), 1);
    QCOMPARE(scalar(QStringLiteral("select CODEVERCNT from devlist")).toInt(), 4);
    QCOMPARE(scalar(QStringLiteral("select FWVER from devlist")).toString(), QStringLiteral("V2"));
    QCOMPARE(scalar(QStringLiteral("select ONLINE from devlist")).toString(), QString::fromUtf8(kRsOnline));

    // Another module keeps a row of its own.
    QCOMPARE(rs_registerdev(db(), login, 8), 0);
    QCOMPARE(count(QStringLiteral("select count(*) from devlist where DEVUID = ?"), {login.devuid}), 2);
    QCOMPARE(rsdbDeviceList(db(), 7).size(), 1);
}

void TestRsDb::offline()
{
    RsDeviceLogin a{QStringLiteral("DEV0000000000001"), {}, 0, 0, {}, {}, QStringLiteral("svc")};
    RsDeviceLogin b = a;
    b.devuid = QStringLiteral("DEV0000000000002");
    rs_registerdev(db(), a, 1);
    rs_registerdev(db(), b, 1);
    rs_registerdev(db(), a, 2);
    // Three rows are online at this point: a and b under module 1, a under module 2. Taking a off
    // in module 1 leaves 2; taking all of module 1 off leaves 1, the row of module 2.
    rs_setoffline(db(), a.devuid, 1);
    const QString on = QString::fromUtf8(kRsOnline);
    QCOMPARE(count(QStringLiteral("select count(*) from devlist where ONLINE = ?"), {on}), 2);
    rs_setalloffline(db(), 1);
    QCOMPARE(count(QStringLiteral("select count(*) from devlist where ONLINE = ?"), {on}), 1);
    QCOMPARE(count(QStringLiteral("select count(*) from devlist where ONLINE = ? and PARENT = 2"), {on}), 1);
}

void TestRsDb::reportAndLog()
{
    RsDeviceLogin login{QStringLiteral("DEV0000000000001"), {}, 0, 0, {}, {}, QStringLiteral("svc")};
    rs_registerdev(db(), login, 1);
    RsReport r;
    r.devuid = login.devuid;
    r.mac = QStringLiteral("00A0C8112233");
    r.codevercnt = 9;
    r.codegrp = 2;
    r.freemem = 4096;
    r.fwver = QString::fromUtf8(kRsUnknownFw);
    r.devdata = QString(5000, u'd'); // longer than the column: cut, not refused
    r.devmsg = QStringLiteral("泵站运行");
    r.devjd = QStringLiteral("116.25");
    // Text that is no number does not stop a report: the other fields are stored and this one
    // reads back as 0. rsdbUpdateDevInfo is stricter and throws on such text.
    r.devwd = QStringLiteral("not a number");
    r.devname = QStringLiteral("一号泵");
    rs_updatedevlist(db(), r, 1);
    QCOMPARE(scalar(QStringLiteral("select CODEVERCNT from devlist")).toInt(), 9);
    QCOMPARE(scalar(QStringLiteral("select FREEMEM from devlist")).toInt(), 4096);
    QCOMPARE(scalar(QStringLiteral("select DEVMSG from devlist")).toString(), r.devmsg);
    QCOMPARE(scalar(QStringLiteral("select devname from devlist")).toString(), r.devname);
    QCOMPARE(scalar(QStringLiteral("select devjd from devlist")).toDouble(), 116.25);
    QCOMPARE(scalar(QStringLiteral("select devwd from devlist")).toDouble(), 0.0);
    QCOMPARE(scalar(QStringLiteral("select DEVDATA from devlist")).toString().size(), 4000);

    rs_insertdevlog(db(), r, 1, QStringLiteral("默认项目"));
    QCOMPARE(count(QStringLiteral("select count(*) from devlog where PARENT = 1")), 1);
    QCOMPARE(scalar(QStringLiteral("select FWVER from devlog")).toString(), QString::fromUtf8(kRsUnknownFw));
    QCOMPARE(scalar(QStringLiteral("select project from devlog")).toString(), QStringLiteral("默认项目"));

    // The row is addressed by mainid, which is read back from the table because the test never
    // sets it.
    rs_updatecodename(db(), QStringLiteral("泵控"), 12, scalar(QStringLiteral("select mainid from devlist")).toInt());
    QCOMPARE(scalar(QStringLiteral("select codename from devlist")).toString(), QStringLiteral("泵控"));
    QCOMPARE(scalar(QStringLiteral("select codeid from devlist")).toInt(), 12);
}

void TestRsDb::configGroupSavedTwice()
{
    NameValueList list(QStringList{QStringLiteral("Server_ListPort=35333"), QStringLiteral("project=默认项目")});
    rs_savecfggroup(db(), QStringLiteral("NET"), list, 3);
    list.setValue(QStringLiteral("Server_ListPort"), QStringLiteral("4000"));
    // Saving a group again replaces its values: two names saved twice for module 3 must leave 2
    // rows, not 4. The save for module 4 uses the same group name and must not touch them.
    rs_savecfggroup(db(), QStringLiteral("NET"), list, 3);
    rs_savecfggroup(db(), QStringLiteral("NET"), list, 4);
    QCOMPARE(count(QStringLiteral("select count(*) from RSERVICECFG where parent = 3")), 2);
    NameValueList back;
    // Returns how many entries were read, so a group that was never saved gives 0 and no error.
    QCOMPARE(rs_readcfggroup(db(), QStringLiteral("NET"), back, 3), 2);
    QCOMPARE(back.value(QStringLiteral("Server_ListPort")), QStringLiteral("4000"));
    QCOMPARE(back.value(QStringLiteral("project")), QStringLiteral("默认项目"));
    NameValueList other;
    QCOMPARE(rs_readcfggroup(db(), QStringLiteral("OTHER"), other, 3), 0);
}

void TestRsDb::loginRowsAndHashStore()
{
    QSqlQuery q(db());
    // The three accounts share a user name and differ in service or module, so a lookup that
    // ignored either one would return more than one password.
    q.prepare(QStringLiteral("insert into usertab (username, userpwd, SERVICENAME, parent) values (?, ?, ?, ?)"));
    for (const QVariantList &row : {QVariantList{"dev", "secret", "svc", 1}, QVariantList{"dev", "other", "svc2", 1},
                                    QVariantList{"dev", "third", "svc", 2}}) {
        for (const QVariant &v : row)
            q.addBindValue(v);
        QVERIFY(q.exec());
    }
    QCOMPARE(rsdbLoginPasswords(db(), QStringLiteral("dev"), QStringLiteral("svc"), 1), QStringList{"secret"});
    QCOMPARE(rsdbLoginPasswords(db(), QStringLiteral("dev"), QStringLiteral("none"), 1), QStringList());
    // The hash replaces only the value it was made from.
    rsdbStorePasswordHash(db(), QStringLiteral("dev"), QStringLiteral("svc"), 1, QStringLiteral("changed"), QStringLiteral("h1"));
    // The stored value is still "secret", not "changed", so nothing is written. A password altered
    // between its check and the storing of its hash is therefore not overwritten.
    QCOMPARE(rsdbLoginPasswords(db(), QStringLiteral("dev"), QStringLiteral("svc"), 1), QStringList{"secret"});
    rsdbStorePasswordHash(db(), QStringLiteral("dev"), QStringLiteral("svc"), 1, QStringLiteral("secret"), QStringLiteral("h2"));
    QCOMPARE(rsdbLoginPasswords(db(), QStringLiteral("dev"), QStringLiteral("svc"), 1), QStringList{"h2"});
    QCOMPARE(rsdbLoginPasswords(db(), QStringLiteral("dev"), QStringLiteral("svc"), 2), QStringList{"third"});
}

void TestRsDb::macTakenOnceEach()
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("insert into maclist (mac) values (?)"));
    for (const char *mac : {"0A0000000001", "0A0000000002"}) {
        q.addBindValue(QString::fromLatin1(mac));
        QVERIFY(q.exec());
    }
    QCOMPARE(rs_takemaclist(db()), QStringLiteral("0A0000000001"));
    QCOMPARE(rs_takemaclist(db()), QStringLiteral("0A0000000002"));
    // An empty string means the list is used up. The loops in the next case end on it.
    QCOMPARE(rs_takemaclist(db()), QString());
}

void TestRsDb::concurrentMacTakesNeverShare()
{
    // Fetched on the test thread and captured by the threads, which therefore ask m_defs directly
    // instead of going through db() and its QFETCH.
    QFETCH(QString, engine);
    constexpr int kMacs = 60;
    constexpr int kThreads = 6;
    {
        // The rows must be committed before the threads start, because their own connections would
        // not see uncommitted ones.
        Transaction tr(db());
        QSqlQuery q(db());
        q.prepare(QStringLiteral("insert into maclist (mac) values (?)"));
        for (int i = 0; i < kMacs; ++i) {
            // Pads to ten digits, so 7 becomes 0B0000000007: twelve characters, and a different
            // value for each i.
            q.addBindValue(QStringLiteral("0B%1").arg(i, 10, 10, QLatin1Char('0')));
            QVERIFY(q.exec());
        }
        tr.commit();
    }
    // Each thread writes only to its own element, and the vectors are sized beforehand and never
    // grow, so no lock is needed.
    std::vector<QStringList> got(kThreads);
    std::vector<QString> errors(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // An exception leaving a std::thread ends the whole process, so the text is kept and
            // checked after the join.
            try {
                for (;;) {
                    // A Qt database connection may only be used on the thread that opened it, so
                    // each thread asks for its own and releases it before it ends.
                    const QString mac = rs_takemaclist(m_defs.database(engine));
                    if (mac.isEmpty())
                        break;
                    got[t] << mac;
                }
            } catch (const DbError &e) {
                errors[t] = e.text();
            }
            m_defs.releaseThread();
        });
    // All threads are joined before the first check, since a failing check returns at once and
    // destroying a thread that is still joinable terminates the program.
    for (std::thread &t : threads)
        t.join();
    QSet<QString> all;
    int total = 0;
    for (int t = 0; t < kThreads; ++t) {
        QVERIFY2(errors[t].isEmpty(), qPrintable(errors[t]));
        total += int(got[t].size());
        for (const QString &m : got[t])
            all.insert(m);
    }
    // Both numbers are needed. If one MAC were handed out twice and another lost, the total would
    // still be 60, but the set would hold 59.
    QCOMPARE(total, kMacs);
    QCOMPARE(int(all.size()), kMacs);
}

void TestRsDb::devInfoNeedsDecimals()
{
    RsDeviceLogin login{QStringLiteral("DEV0000000000001"), {}, 0, 0, {}, {}, QStringLiteral("svc")};
    rs_registerdev(db(), login, 1);
    rsdbUpdateDevInfo(db(), login.devuid, 1, QStringLiteral("116.5"), QStringLiteral("39.75"), QStringLiteral("泵"),
                      QStringLiteral("{\"k\":1}"));
    QCOMPARE(scalar(QStringLiteral("select devwd from devlist")).toDouble(), 39.75);
    QCOMPARE(scalar(QStringLiteral("select devparam from devlist")).toString(), QStringLiteral("{\"k\":1}"));
    QVERIFY_THROWS_EXCEPTION(DbError, rsdbUpdateDevInfo(db(), login.devuid, 1, QStringLiteral("east"),
                                                        QStringLiteral("1"), QString(), QString()));
    // The refused update left the earlier longitude in place.
    QCOMPARE(scalar(QStringLiteral("select devjd from devlist")).toDouble(), 116.5);
}

void TestRsDb::workersKeepKeyOrderAndReportFailures()
{
    QFETCH(QString, engine);
    const ConnectionDef def = engine == m_fb.name ? m_fb : m_my;
    // The pool gets the definition, not an open connection, because its three threads cannot share
    // one.
    RsDbWorkers workers(def, 3);
    workers.start();
    // One key's jobs run in order: online then offline leaves the row offline.
    RsDeviceLogin login{QStringLiteral("DEV0000000000009"), {}, 0, 0, {}, {}, QStringLiteral("svc")};
    for (int i = 0; i < 20; ++i) {
        workers.post(login.devuid, [login](QSqlDatabase d) { rs_registerdev(d, login, 5); });
        workers.post(login.devuid, [login](QSqlDatabase d) { rs_setoffline(d, login.devuid, 5); });
    }
    // Queued under the same key, this read runs after the forty jobs posted above, so it sees the
    // last offline mark. The 10000 is the longest wait in milliseconds.
    const QString state = workers.call<QString>(login.devuid, [](QSqlDatabase d) {
        QSqlQuery q(d);
        q.exec(QStringLiteral("select ONLINE from devlist where PARENT = 5"));
        return q.next() ? q.value(0).toString() : QString();
    }, 10000);
    QCOMPARE(state, QString::fromUtf8(kRsOffline));
    // A failing statement reaches the caller; the worker still serves the next job.
    QVERIFY_THROWS_EXCEPTION(DbError, workers.callVoid(QString(), [](QSqlDatabase d) {
        QSqlQuery q(d);
        // exec only returns false on an error. The job has to throw for the failure to travel back
        // to the waiting caller.
        if (!q.exec(QStringLiteral("select nothing from nowhere")))
            throw DbError(QStringLiteral("bad"), q.lastError());
    }, 10000));
    QCOMPARE(workers.call<int>(QString(), [](QSqlDatabase d) { return int(rsdbDeviceList(d, 5).size()); }, 10000), 1);
    workers.stop();
    QVERIFY_THROWS_EXCEPTION(DbError, workers.callVoid(QString(), [](QSqlDatabase) {}, 1000));
}

void TestRsDb::fullQueueFailsTheJob()
{
    // One thread, two places in its queue: with one job running and two waiting, the next job
    // fails at once, logged, and reaches its caller; nothing is lost once the queue drains.
    RsDbWorkers workers(m_fb, 1, 2);
    workers.start();
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic_bool entered{false};
    std::atomic_int ran{0};
    // Opened on every way out, so the worker never stays blocked.
    auto gate = qScopeGuard([&] {
        {
            // The lock ends before the notify and the stop, because the blocked job must take the
            // mutex again to leave its wait.
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
        workers.stop();
    });
    workers.post(QString(), [&](QSqlDatabase) {
        entered = true;
        std::unique_lock lock(mutex);
        // The predicate covers a wake-up without cause and a gate opened before the wait began.
        cv.wait(lock, [&] { return open; });
    });
    // Waits until the first job has left the queue and is running. Otherwise it could still fill
    // one of the two places, and one of the next two jobs would be refused.
    QVERIFY(QTest::qWaitFor([&] { return entered.load(); }, 10000));
    for (int i = 0; i < 2; ++i)
        workers.post(QString(), [&](QSqlDatabase) { ++ran; });

    // The expected warning must be announced before it is logged, and each announcement covers one
    // message, hence the second one below. An announced message that never comes fails the test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("database queue full")));
    QVERIFY_THROWS_EXCEPTION(DbError, workers.callVoid(QString(), [&](QSqlDatabase) { ++ran; }, 10000));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("database queue full")));
    QString failure;
    workers.post(QString(), [&](QSqlDatabase) { ++ran; }, [&](const QString &error) { failure = error; });
    // Checked without waiting: the failure callback has to have run by the time post returns.
    QVERIFY(failure.contains(QStringLiteral("queue is full")));

    {
        std::lock_guard lock(mutex);
        open = true;
    }
    cv.notify_all();
    // Exactly the two queued jobs ran; the refused ones would have raised the count. The call
    // after it brings it to 3 and shows the queue takes work again.
    QVERIFY(QTest::qWaitFor([&] { return ran.load() == 2; }, 10000));
    workers.callVoid(QString(), [&](QSqlDatabase) { ++ran; }, 10000);
    QCOMPARE(ran.load(), 3);
}

void TestRsDb::serverListsArrive()
{
    QFETCH(QString, engine);
    RsDeviceLogin login{QStringLiteral("DEV0000000000001"), {}, 0, 0, {}, {}, QStringLiteral("svc")};
    rs_registerdev(db(), login, 6);
    RsReport r;
    r.devuid = login.devuid;
    r.fwver = QStringLiteral("V3");
    rs_insertdevlog(db(), r, 6, QStringLiteral("默认项目"));

    // What the window's two grids are filled from, read by the server's database workers.
    std::mutex mutex;
    std::optional<TRserviceserver::Lists> got;
    TRserviceserver server;
    // The same module number the two rows above were written under.
    NameValueList params(QStringList{QStringLiteral("mainid=6")});
    server.用配置参数更新服务器运行参数(params);
    server.setDatabase(engine == m_fb.name ? m_fb : m_my, 1);
    // True only says the read was accepted. The lists, or an error text, come later through the
    // callback.
    QVERIFY(server.readLists([&](TRserviceserver::Lists l) {
        std::lock_guard lock(mutex);
        got = std::move(l);
    }));
    const auto arrived = [&] {
        std::lock_guard lock(mutex);
        return got.has_value();
    };
    QTRY_VERIFY_WITH_TIMEOUT(arrived(), 15000);
    std::lock_guard lock(mutex);
    QVERIFY2(got->error.isEmpty(), qPrintable(got->error));
    QCOMPARE(got->devices.size(), 1);
    QCOMPARE(got->devices.first().value(QStringLiteral("DEVUID")).toString(), login.devuid);
    QCOMPARE(got->devlog.size(), 1);
    QCOMPARE(got->devlog.first().value(QStringLiteral("FWVER")).toString(), QStringLiteral("V3"));
}

void TestRsDb::otherSpellingOfATableIsTakenOver()
{
    // A MySQL database whose report log an older console made as DEVLOG, with a row in it.
    QSqlDatabase my = m_defs.database(m_my.name);
    QSqlQuery q(my);
    QVERIFY(q.exec(QStringLiteral("select @@lower_case_table_names")) && q.next());
    // With 0 the server treats DEVLOG and devlog as two tables. With other values they are one,
    // and the drop below would remove the only copy.
    if (q.value(0).toInt() != 0)
        QSKIP("this server folds table names: every spelling is the same table");
    q.finish();
    // Set up before any table is touched, so that devlog exists again for later cases even if a
    // check fails halfway. The error is caught because an exception leaving the guard's destructor
    // would end the process.
    const auto restore = qScopeGuard([&] {
        try {
            rsdbEnsureSchema(my);
        } catch (const DbError &e) {
            qWarning() << e.text();
        }
        QSqlQuery(my).exec(QStringLiteral("drop table if exists DEVLOG"));
    });
    // The order matters: the copy takes its columns from devlog, so it has to be made before
    // devlog is dropped.
    QVERIFY(q.exec(QStringLiteral("create table DEVLOG like devlog")));
    QVERIFY(q.exec(QStringLiteral("drop table devlog")));
    QVERIFY(q.exec(QStringLiteral("insert into DEVLOG (DEVUID, PARENT, FWVER) values ('DEV0000000000002', 1, 'old')")));

    rsdbEnsureSchema(my);
    const QList<QSqlRecord> log = rsdbDeviceLog(my);
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.first().value(QStringLiteral("FWVER")).toString(), QStringLiteral("old"));
    // lower() finds the table under any spelling, so a single name "devlog" shows both that the
    // right one exists and that DEVLOG is gone.
    QVERIFY(q.exec(QStringLiteral("select table_name from information_schema.tables where table_schema = database() "
                                  "and lower(table_name) = 'devlog'")));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    QCOMPARE(names, QStringList{QStringLiteral("devlog")});
}

// Runs with a QCoreApplication, enough for the event handling in the waits. The .moc include is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestRsDb)
#include "tst_rsdb.moc"
