/*
 * Plays the device's part against a running gateway over real sockets and then checks the reply,
 * the rows in MariaDB and the bookkeeping in the console database. Most cases talk to one shared
 * gateway under module 7, started once for the whole run; cases that need the cipher, another
 * database kind or a stop of their own build a second gateway under another module number. A
 * request goes from a device to a session of the gateway, which replies first and passes states,
 * counts and logs on afterwards, so replies are compared directly while console rows are mostly
 * polled. The MariaDB tables are reset before each data row, but the console's device rows stay
 * for the whole run.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "gwdevice.h"
#include "gwtestenv.h"
#include "core/helpers/langtext.h"
#include "sqlgw/gwframe.h"
#include "sqlgw/gwstatewriter.h"

using namespace gwtest;

// Qt Test runs the slots in the order they are declared here, and a slot whose name ends in _data
// supplies the rows for the slot it is named after. Since the shared gateway lives through all of
// them, sessions of one case may still be ending when the next begins.
class TestSqlGWServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void textCommands_data();
    void textCommands();
    void jsonCommands_data();
    void jsonCommands();
    void storedValues();
    void noRowsSelectSendsNothing();
    void injectionRefused_data();
    void injectionRefused();
    void updateConditions_data();
    void updateConditions();
    void cipherAndHandshake_data();
    void cipherAndHandshake();
    void handshakeTimesOut();
    void unregisteredRecordedNotAnswered();
    void badFramesEndOnlyTheirSession_data();
    void badFramesEndOnlyTheirSession();
    void zeroLengthKeepsConnection();
    void framesInOneWriteAllHandled();
    void databaseErrorRepliesE0AndServerGoesOn();
    void sessionsShareOneLockAndCountConnections();
    void stateWriterKeepsEachDevicesOrder_data();
    void stateWriterKeepsEachDevicesOrder();
    void stopWritesEveryQueuedState();
    void textCopies_data();
    void textCopies();
    void severalDevicesOnOneConnection();
    void jsonBodyUidAnswered();
    void unknownDatabaseKindAnswersErrors();
    void startOnUsedPortFails();

private:
    void registerDevice(quint16 port, int mainid, const QString &uid, const QString &table = QStringLiteral("gw_data"),
                        int wrtxt = 0, const QString &txtdir = {});
    QString reply(GwDevice &dev, bool json, const QString &body, const QString &uid = kUid);
    int tableRows();

    testdb::MariaDbInfo m_maria;
    std::unique_ptr<testdb::ConsoleDb> m_console;
    // Shared by the gateways and by the state writer, which get it by reference or pointer. It is
    // declared before m_gw, so it is destroyed after it.
    ConnectionDefs m_defs;
    std::unique_ptr<Gateway> m_gw;
    // The test's own connection to MariaDB, apart from the gateway's, so that what the gateway
    // wrote is seen from outside. It has to be let go before its named connection can be removed.
    QSqlDatabase m_db;
};

void TestSqlGWServer::initTestCase()
{
    // Texts looked up later with getmsgstr, such as the waiting state and the failed text copy,
    // need the language file loaded first.
    loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources"));
    m_maria = testdb::readMariaDbInfo();
    QVERIFY2(m_maria.error.isEmpty(), qPrintable(m_maria.error));
    m_console = std::make_unique<testdb::ConsoleDb>(QStringLiteral("sqlgw"));
    m_db = mariadb(m_maria);
    // An earlier run against the same server may have left these objects behind, and creating one
    // that exists would fail the set-up.
    QVERIFY(run(m_db, "drop table if exists gw_data"));
    QVERIFY(run(m_db, "drop table if exists gw_other"));
    // Each column serves a kind of value: cnt for refused numbers and NULL, temp for rounding in
    // replies, big for integers beyond a double's precision, pic for a column type that is not
    // filled from text, and amount and ts for exact decimals and times. The key counts up by
    // itself, so inserts can leave it out, and the duplicate key case sends it.
    QVERIFY(run(m_db, "create table gw_data (id int auto_increment primary key, devid varchar(32), temp double, "
                      "cnt int, big bigint, note varchar(255), pic blob, ts datetime, amount decimal(10,2))"));
    // This key does not count up by itself, so a device that writes here has to send an id, and a
    // repeated id is a database error.
    QVERIFY(run(m_db, "create table gw_other (id int primary key, note varchar(40))"));
    QVERIFY(run(m_db, "drop procedure if exists gw_add"));
    // Gives one row computed from its parameters: a=4 and b=x come back as r=5 and name=x.
    QVERIFY(run(m_db, "create procedure gw_add(in a int, in b varchar(32)) select a + 1 as r, b as name"));
    QVERIFY(run(m_db, "drop procedure if exists gw_many"));
    // seq_1_to_3000 is a virtual table of MariaDB's sequence engine. 3000 rows of 400 characters
    // make 1200000 characters, more than a six-digit reply length can express.
    QVERIFY(run(m_db, "create procedure gw_many() select repeat('x', 400) as r from seq_1_to_3000"));
    QVERIFY(run(m_db, "drop procedure if exists gw_touch"));
    // Writes a row and returns no result set. The fixed id 99 works for one call per data row,
    // because init empties the table before the next. The parameter takes 32 characters, which the
    // 46-character text in jsonCommands exceeds.
    QVERIFY(run(m_db, "create procedure gw_touch(in n varchar(32)) insert into gw_other (id, note) values (99, n)"));
    m_gw = std::make_unique<Gateway>(m_defs, m_console->def(QStringLiteral("fb1")), record(m_maria, 7, false));
    QVERIFY(m_gw->port != 0);
    // The device row holds the port the gateway listens on, so it can only be written once the
    // gateway has started and its port is known.
    registerDevice(m_gw->port, 7, kUid);
}

// The gateway goes first, while the console database it writes states and counts to is still
// there. Qt wants no QSqlDatabase copy left when a connection is removed by name, which is why
// m_db is overwritten with an empty one before that.
void TestSqlGWServer::cleanupTestCase()
{
    m_gw.reset();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("gwtest-direct"));
    m_console.reset();
}

// Qt calls this before each data row, not just once per slot. Cases count on gw_data being empty
// and on gw_other holding just row 1 with 'keep', which injectionRefused reads back to show that
// nothing changed.
void TestSqlGWServer::init()
{
    QVERIFY(run(m_db, "delete from gw_data"));
    QVERIFY(run(m_db, "delete from gw_other"));
    QVERIFY(run(m_db, "insert into gw_other (id, note) values (1, 'keep')"));
}

// Adds the console row that makes a device known to a module on a port. The same UID is registered
// under several module numbers, so later queries always filter on PARENTID as well. CONNCNT starts
// at 0, and wrtxt 1 with a folder turns on the text copies. A failed QVERIFY in here leaves only
// this helper; the calling test runs on, though it is marked as failed.
void TestSqlGWServer::registerDevice(quint16 port, int mainid, const QString &uid, const QString &table, int wrtxt,
                                     const QString &txtdir)
{
    QSqlQuery q(m_console->db());
    q.prepare("insert into TDTDB_UID (PARENTID, UID, DBTABLE, ATSRVPORT, WRTXT, TXTDIR, CONNCNT) values (?, ?, ?, ?, ?, ?, 0)");
    q.addBindValue(mainid);
    q.addBindValue(uid);
    q.addBindValue(table);
    q.addBindValue(int(port));
    q.addBindValue(wrtxt);
    q.addBindValue(txtdir);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
}

// Sends one request and waits for one reply. The two failures become texts in angle brackets,
// which no reply looks like, so a failed comparison shows whether sending or answering went wrong.
QString TestSqlGWServer::reply(GwDevice &dev, bool json, const QString &body, const QString &uid)
{
    if (!dev.send(json, uid, body))
        return QStringLiteral("<send failed>");
    return dev.reply().value_or(QStringLiteral("<no reply>"));
}

int TestSqlGWServer::tableRows()
{
    return scalar(m_db, "select count(*) from gw_data").toInt();
}

// Every text command with its reply; "U" stands for the device's UID, "#" for the length.
void TestSqlGWServer::textCommands_data()
{
    QTest::addColumn<QStringList>("setup"); // bodies sent first, each answered
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("logged"); // the state text of the device afterwards
    const QStringList none;
    // As a set-up body this leaves big as NULL and stores temp with three decimals; the rows below
    // use both to pin down how NULL and doubles are written into replies.
    const QStringList one{"&&sqlcmd=insert;devid=d1;temp=21.456;cnt=3;note=hello"};
    QTest::addRow("insert") << none << "&&sqlcmd=insert;devid=d1;temp=21.5;cnt=3;note=hello" << "sqlgw;U;ok;" << "写入成功";
    QTest::addRow("insert unknown column") << none << "&&sqlcmd=insert;foo=1" << "sqlgw;U;e1;" << "传入的列与数据表列名称[foo]不匹配";
    QTest::addRow("insert bad number") << none << "&&sqlcmd=insert;cnt=abc" << "sqlgw;U;e2;" << "传入的数据与列类型[cnt]不兼容";
    QTest::addRow("update") << one << "&&sqlcmd=update;updatetable=gw_data;updatewhere=where note = 'hello';cnt=9" << "sqlgw;U;ok;" << "更新成功";
    // The text select names a NULL column with nothing after the equals sign, hence "big=;", and
    // writes the double 21.456 with two decimals as 21.46.
    QTest::addRow("select") << one << "&&sqlcmd=select;command=select note, temp, cnt, big from gw_data"
                            << "sqlgw;U;so;len=#;note=hello;temp=21.46;cnt=3;big=;" << "select命令成功";
    QTest::addRow("select without command") << none << "&&sqlcmd=select" << "sqlgw;U;e1;" << "传入的列与数据表列名称[command]不匹配";
    QTest::addRow("execsql") << one << "&&sqlcmd=execsql;command=update gw_data set cnt = 1" << "sqlgw;U;qo;len=#;execres=0;" << "sql命令成功";
    // Unlike select, this command leaves a NULL column out: big is asked for but missing from the
    // reply.
    QTest::addRow("execsql_res") << one << "&&sqlcmd=execsql_res;command=select note, big, cnt from gw_data"
                                 << "sqlgw;U;qo;len=#;note=hello;cnt=3;execres=0;" << "sql命令成功";
    QTest::addRow("execsql_res no rows") << none << "&&sqlcmd=execsql_res;command=select note from gw_data" << "sqlgw;U;qn" << "sql命令成功";
    // Stars around the text mean that the logged state only has to contain it, because the rest of
    // the message is the database server's own wording.
    QTest::addRow("execsql error") << none << "&&sqlcmd=execsql;command=update nosuchtable set a = 1" << "sqlgw;U;qo;len=#;execres=1;" << "*nosuchtable*";
    // gw_touch returns no result set, so the result field is present but empty.
    QTest::addRow("execproc") << none << "&&sqlcmd=execproc;procname=gw_touch;n=x" << "sqlgw;U;po;len=#;result=;execres=0;" << "存储过程命令成功";
    QTest::addRow("execproc_res") << none << "&&sqlcmd=execproc_res;procname=gw_add;a=4;b=x" << "sqlgw;U;po;len=#;r=5;name=x;execres=0;" << "存储过程命令成功";
    // In the text dialect a wrong parameter name is execres 10 and a value that does not fit the
    // parameter is 11; the JSON dialect reports the same two as e1 and e3.
    QTest::addRow("execproc unknown parameter") << none << "&&sqlcmd=execproc;procname=gw_add;zz=4" << "sqlgw;U;po;len=#;execres=10;" << "传入的参数\"zz\"与存储过程不匹配";
    QTest::addRow("execproc bad value") << none << "&&sqlcmd=execproc;procname=gw_add;a=four" << "sqlgw;U;po;len=#;execres=11;" << "传入的参数\"a\"与存储过程参数不兼容";
    QTest::addRow("unknown command") << none << "&&sqlcmd=drop;x=1" << "sqlgw;U;e3;" << "传入的数据没有可识别命令";
}

// Fills in the UID and the length. The length counts what follows it, including the semicolon
// right after the digits: "len=#;execres=0;" has the 11 characters ";execres=0;" after the mark
// and becomes "len=00011;execres=0;". Expected texts without a mark, such as "sqlgw;U;ok;", just
// get the UID.
static QString expectedReply(QString expected)
{
    expected.replace(QLatin1String("sqlgw;U;"), QStringLiteral("sqlgw;") + kUid + u';');
    const qsizetype at = expected.indexOf(u'#');
    if (at >= 0) {
        const qsizetype n = expected.size() - at - 1;
        expected.replace(at, 1, QString::asprintf("%.5d", int(n)));
    }
    return expected;
}

void TestSqlGWServer::textCommands()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, body);
    QFETCH(QString, expected);
    QFETCH(QString, logged);
    // The state is logged after the reply went out.
    const auto state = [&] {
        // A fresh query on every call, so that repeated looks see new values. A failed query and a
        // missing row both give a null string, which matches none of the expected states and lets
        // the polling go on.
        QSqlQuery q(m_console->db());
        q.prepare("select WRDBSTATE from TDTDB_UID where UID = ? and PARENTID = 7");
        q.addBindValue(kUid);
        const QString got = q.exec() && q.next() ? q.value(0).toString() : QString();
        q.finish();
        return got;
    };
    GwDevice dev;
    QVERIFY(dev.connect(m_gw->port));
    for (const QString &s : setup)
        QCOMPARE(reply(dev, false, s), expectedReply("sqlgw;U;ok;"));
    // The set-up's state is in before the command: a later look must not find it still coming.
    if (!setup.isEmpty())
        QTRY_COMPARE(state(), gwtext::kInsertOk);
    QCOMPARE(reply(dev, false, body), expectedReply(expected));
    // Cuts off both stars: "*nosuchtable*" has 13 characters, and the 11 from position 1 are what
    // the state must contain.
    if (logged.startsWith(u'*'))
        QTRY_VERIFY2(state().contains(logged.mid(1, logged.size() - 2)), qPrintable(state()));
    else
        QTRY_COMPARE(state(), logged);
}

// A quoted "U" stands for the device's UID, in the bodies and in the expected texts alike.
void TestSqlGWServer::jsonCommands_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected"); // the JSON text; empty: no reply at all
    const QStringList none;
    const QStringList one{R"({"uid":"U","sqlcmd":"insert","sqldata":{"devid":"d1","temp":21.456,"cnt":3,"note":"hello"}})"};
    QTest::addRow("insert") << none << R"({"uid":"U","sqlcmd":"insert","sqldata":{"note":"a","cnt":null,"temp":1.50}})"
                            << R"({"uid":"U","exeres":"ok"})";
    // The body has the UID in upper case and the reply is expected in lower case. The placeholder
    // is not used in the request, so its spelling reaches the gateway as it is.
    QTest::addRow("insert upper-case uid") << none << R"({"uid":"00112233AABBCCDD","sqlcmd":"insert","sqldata":{"note":"a"}})"
                                           << R"({"uid":"U","exeres":"ok"})";
    QTest::addRow("inserttotable") << none << R"({"uid":"U","sqlcmd":"inserttotable","tablename":"gw_other","sqldata":{"id":5,"note":"t"}})"
                                   << R"({"uid":"U","exeres":"ok"})";
    // A missing table name is met with silence, whereas a table command that is complete but fails
    // gets an error code. The update rows without data or without a table behave the same way.
    QTest::addRow("inserttotable without table") << none << R"({"uid":"U","sqlcmd":"inserttotable","sqldata":{"id":5}})" << "";
    QTest::addRow("insert without sqldata object") << none << R"({"uid":"U","sqlcmd":"insert","sqldata":"x"})" << R"({"uid":"U","exeres":"e1"})";
    QTest::addRow("insert unknown column") << none << R"({"uid":"U","sqlcmd":"insert","sqldata":{"nope":1}})" << R"({"uid":"U","exeres":"e1"})";
    QTest::addRow("insert bad number") << none << R"({"uid":"U","sqlcmd":"insert","sqldata":{"cnt":"many"}})" << R"({"uid":"U","exeres":"e2"})";
    QTest::addRow("update") << one << R"({"uid":"U","sqlcmd":"update","updatetable":"gw_data","wherecond":"where note='hello'","sqldata":{"cnt":4}})"
                            << R"({"uid":"U","exeres":"ok"})";
    QTest::addRow("update without data") << none << R"({"uid":"U","sqlcmd":"update","updatetable":"gw_data"})" << "";
    QTest::addRow("update without table") << none << R"({"uid":"U","sqlcmd":"update","sqldata":{"cnt":4}})" << "";
    QTest::addRow("execsql") << one << R"({"uid":"U","sqlcmd":"execsql","sqldata":"update gw_data set cnt = 2"})" << R"({"uid":"U","exeres":"ok"})";
    QTest::addRow("execsql error") << none << R"({"uid":"U","sqlcmd":"execsql","sqldata":"update nosuch set a = 1"})" << R"({"uid":"U","exeres":"2"})";
    // The server refuses a second statement in one text, so the reply is the same as for any SQL
    // that fails.
    QTest::addRow("execsql one statement only") << none << R"({"uid":"U","sqlcmd":"execsql","sqldata":"update gw_data set cnt = 1; drop table gw_other"})" << R"({"uid":"U","exeres":"2"})";
    // Values come back as JSON strings, numbers included, and the NULL column big is left out of
    // the row.
    QTest::addRow("execsql_res") << one << R"({"uid":"U","sqlcmd":"execsql_res","sqldata":"select note, temp, big from gw_data"})"
                                 << R"({"uid":"U","exeres":"ok","dataset":[{"note":"hello","temp":"21.46"}]})";
    // With incnulldata set to 1 the NULL column stays in the row as an empty string.
    QTest::addRow("execsql_res with empty") << one << R"({"uid":"U","sqlcmd":"execsql_res","incnulldata":1,"sqldata":"select note, big from gw_data"})"
                                            << R"({"uid":"U","exeres":"ok","dataset":[{"note":"hello","big":""}]})";
    // The set-up stores two rows and the limit is 0, yet one row comes back: 0 means neither "no
    // rows" nor "no limit".
    QTest::addRow("execsql_res limit 0") << QStringList{one[0], one[0]} << R"({"uid":"U","sqlcmd":"execsql_res","recordlimt":0,"sqldata":"select note from gw_data"})"
                                         << R"({"uid":"U","exeres":"ok","dataset":[{"note":"hello"}]})";
    QTest::addRow("execsql_res no rows") << none << R"({"uid":"U","sqlcmd":"execsql_res","sqldata":"select note from gw_data"})"
                                         << R"({"uid":"U","exeres":"nr","dataset":[]})";
    QTest::addRow("execsql_res without sql") << none << R"({"uid":"U","sqlcmd":"execsql_res"})" << R"({"uid":"U","exeres":"e2"})";
    // The length in a JSON reply has six digits, so 999999 bytes is the most it can express; this
    // single value of 1000000 characters is already past that.
    QTest::addRow("execsql_res too long") << none
        << R"({"uid":"U","sqlcmd":"execsql_res","sqldata":"select repeat('x', 1000000) as big"})" << R"({"uid":"U","exeres":"3"})";
    // A device's row limit does not make the gateway collect more than one reply can carry.
    QTest::addRow("execsql_res rows beyond the size") << none
        << R"({"uid":"U","sqlcmd":"execsql_res","recordlimt":2147483647,"sqldata":"select repeat('x', 400) as r from seq_1_to_3000"})"
        << R"({"uid":"U","exeres":"3"})";
    // The same size limit for rows that come from a procedure: gw_many yields 1200000 characters
    // before any JSON is put around them.
    QTest::addRow("execproc_res rows beyond the size") << none
        << R"({"uid":"U","sqlcmd":"execproc_res","recordlimt":2147483647,"procname":"gw_many","sqldata":{}})" << R"({"uid":"U","exeres":"3"})";
    QTest::addRow("execproc_res") << none << R"({"uid":"U","sqlcmd":"execproc_res","procname":"gw_add","sqldata":{"a":1,"b":"q"}})"
                                  << R"({"uid":"U","exeres":"ok","dataset":[{"r":"2","name":"q"}]})";
    // A JSON null for a number parameter reaches the procedure as 0 and not as NULL: gw_add
    // returns a + 1, and the expected r is 1, where NULL + 1 would have been NULL.
    QTest::addRow("queryst null number") << none << R"({"uid":"U","sqlcmd":"queryst","procname":"gw_add","sqldata":{"a":null,"b":"q"}})"
                                         << R"({"uid":"U","exeres":"ok","dataset":[{"r":"1","name":"q"}]})";
    QTest::addRow("execproc") << none << R"({"uid":"U","sqlcmd":"execproc","procname":"gw_touch","sqldata":{"n":"p"}})" << R"({"uid":"U","exeres":"ok"})";
    QTest::addRow("execproc unknown parameter") << none << R"({"uid":"U","sqlcmd":"execproc_rei","procname":"gw_touch","sqldata":{"zz":"p"}})"
                                                << R"({"uid":"U","exeres":"e1"})";
    QTest::addRow("execproc bad value") << none << R"({"uid":"U","sqlcmd":"execproc","procname":"gw_add","sqldata":{"a":"x"}})" << R"({"uid":"U","exeres":"e3"})";
    // The text is too long for the procedure's parameter, so the call fails in the database. The
    // extra request at the end of jsonCommands would uncover a second reply to it.
    QTest::addRow("execproc database error, one reply") << none << R"({"uid":"U","sqlcmd":"execproc","procname":"gw_touch","sqldata":{"n":"this text is much longer than forty characters"}})"
                                                        << R"({"uid":"U","exeres":"2"})";
    // The select command belongs to the text dialect; sent as JSON it is dropped without an
    // answer, like a body that is no object or has no sqlcmd.
    QTest::addRow("select is no JSON command") << none << R"({"uid":"U","sqlcmd":"select","sqldata":"select 1"})" << "";
    QTest::addRow("not an object") << none << R"([1,2])" << "";
    QTest::addRow("missing sqlcmd") << none << R"({"uid":"U"})" << "";
}

// Replies carry nothing that says which request they belong to, so this test relies on their
// order. A harmless "select 1" is sent as a marker: if the reply to it is the next to arrive, the
// request before it was answered exactly as often as expected.
void TestSqlGWServer::jsonCommands()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, body);
    QFETCH(QString, expected);
    // The quotes are part of what is replaced, so a letter U elsewhere in the body is left alone.
    const auto fill = [](QString s) { return s.replace(QLatin1String("\"U\""), u'"' + kUid + u'"'); };
    GwDevice dev;
    QVERIFY(dev.connect(m_gw->port));
    for (const QString &s : setup)
        QCOMPARE(reply(dev, true, fill(s)), gwJsonReply(nlohmann::ordered_json{{"uid", kUid.toStdString()}, {"exeres", "ok"}}));
    QVERIFY(dev.sendJson(kUid, fill(body)));
    // A request that gets no reply is followed by one that does: the next reply is that one's.
    const QString probe = fill(R"({"uid":"U","sqlcmd":"execsql","sqldata":"select 1"})");
    if (expected.isEmpty())
        QVERIFY(dev.sendJson(kUid, probe));
    const QString json = fill(expected.isEmpty() ? QStringLiteral(R"({"uid":"U","exeres":"ok"})") : expected);
    // The length counts UTF-8 bytes of the JSON alone, which starts right after the digits with no
    // semicolon between. A plain ok reply with a 16-character UID is 40 bytes long and begins with
    // "dbgw;len=000040".
    const QString want = QStringLiteral("dbgw;len=%1").arg(json.toUtf8().size(), 6, 10, QLatin1Char('0')) + json;
    QCOMPARE(dev.reply().value_or("<no reply>"), want);
    // Exactly one reply per request.
    QVERIFY(dev.sendJson(kUid, probe));
    QCOMPARE(dev.reply().value_or("<no reply>"), gwJsonReply(nlohmann::ordered_json{{"uid", kUid.toStdString()}, {"exeres", "ok"}}));
}

void TestSqlGWServer::storedValues()
{
    GwDevice dev;
    QVERIFY(dev.connect(m_gw->port));
    // The word null stores NULL in a number column. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold; had the value passed through one, it would read back as 9007199254740992. The
    // text for the blob column is accepted, but the column stays NULL.
    QCOMPARE(reply(dev, false, "&&sqlcmd=insert;note=n1;cnt=null;big=9007199254740993;pic=ignored;amount=12.34;ts=2026-01-02 03:04:05"),
             expectedReply("sqlgw;U;ok;"));
    QCOMPARE(reply(dev, false, "&&sqlcmd=insert;note=n2;cnt=5"), expectedReply("sqlgw;U;ok;"));
    QVERIFY(scalar(m_db, "select cnt from gw_data where note = 'n1'").isNull());
    QCOMPARE(scalar(m_db, "select big from gw_data where note = 'n1'").toLongLong(), 9007199254740993LL);
    QVERIFY(scalar(m_db, "select pic from gw_data where note = 'n1'").isNull());
    QCOMPARE(scalar(m_db, "select amount from gw_data where note = 'n1'").toString(), QStringLiteral("12.34"));
    QCOMPARE(scalar(m_db, "select ts from gw_data where note = 'n1'").toDateTime(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    // An empty condition updates every row.
    QCOMPARE(reply(dev, false, "&&sqlcmd=update;updatetable=GW_DATA;updatewhere=;cnt=8"), expectedReply("sqlgw;U;ok;"));
    // Both rows count, so the update ran without a condition, and the table name sent in upper
    // case was matched to gw_data.
    QCOMPARE(scalar(m_db, "select count(*) from gw_data where cnt = 8").toInt(), 2);
    // Both rows have cnt 8 and a note starting with n, so the bracket is true for n1 and n2, and
    // the part after it takes n2 out again. Just n1 becomes m, which the two counts below confirm.
    QCOMPARE(reply(dev, true, QStringLiteral(R"({"uid":"%1","sqlcmd":"update","updatetable":"gw_data","wherecond":"WHERE (cnt >= 8 and note like 'n%%') and not note = 'n2'","sqldata":{"note":"m"}})").arg(kUid)),
             gwJsonReply(nlohmann::ordered_json{{"uid", kUid.toStdString()}, {"exeres", "ok"}}));
    QCOMPARE(scalar(m_db, "select count(*) from gw_data where note = 'm'").toInt(), 1);
    QCOMPARE(scalar(m_db, "select count(*) from gw_data where note = 'n2'").toInt(), 1);
}

void TestSqlGWServer::noRowsSelectSendsNothing()
{
    GwDevice dev;
    QVERIFY(dev.connect(m_gw->port));
    // A text select that finds nothing is not answered at all, so the next reply to arrive must be
    // the insert's. The execsql_res command differs: it answers qn when there are no rows.
    QVERIFY(dev.sendText(kUid, "&&sqlcmd=select;command=select note from gw_data"));
    QCOMPARE(reply(dev, false, "&&sqlcmd=insert;note=after"), expectedReply("sqlgw;U;ok;"));
}

// Names from a device never become SQL of their own: each is refused (or stored as plain data)
// and the database stays as it was.
void TestSqlGWServer::injectionRefused_data()
{
    QTest::addColumn<bool>("json");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("code");   // the error code replied
    QTest::addColumn<QString>("stored"); // a note value that must be stored as data, or empty
    // Names that carry SQL of their own match no table, column or procedure, and the reply is e1,
    // the same as for a plain misspelling.
    QTest::addRow("table name") << true << R"j({"uid":"U","sqlcmd":"inserttotable","tablename":"gw_other (id) values (2); drop table gw_other; --","sqldata":{"id":3}})j" << "e1" << "";
    QTest::addRow("table name quoted") << true << R"j({"uid":"U","sqlcmd":"inserttotable","tablename":"gw_other`(id) values(7)#","sqldata":{"id":3}})j" << "e1" << "";
    QTest::addRow("column key") << true << R"j({"uid":"U","sqlcmd":"insert","sqldata":{"note) values ('x'); delete from gw_other; --":"1"}})j" << "e1" << "";
    QTest::addRow("column key text") << false << "&&sqlcmd=insert;note`) select 1 from gw_other #=1" << "e1" << "";
    // Quotes inside a value are ordinary characters; the note must read back exactly as it was
    // sent.
    QTest::addRow("value is data") << false << "&&sqlcmd=insert;note=x' or '1'='1" << "ok" << "x' or '1'='1";
    QTest::addRow("json value is data") << true << R"j({"uid":"U","sqlcmd":"insert","sqldata":{"note":"x'); delete from gw_other; --"}})j" << "ok" << "x'); delete from gw_other; --";
    QTest::addRow("update table") << false << "&&sqlcmd=update;updatetable=gw_other set note='p' where 1=1 or id;note=z" << "e1" << "";
    QTest::addRow("procedure name") << true << R"j({"uid":"U","sqlcmd":"execproc","procname":"gw_touch`('a'); delete from gw_other; call gw_touch(","sqldata":{"n":"p"}})j" << "e1" << "";
    QTest::addRow("procedure name text") << false << "&&sqlcmd=execproc;procname=gw_add(1,'x') union select 1;a=1" << "e1" << "";
}

void TestSqlGWServer::injectionRefused()
{
    QFETCH(bool, json);
    QFETCH(QString, body);
    QFETCH(QString, code);
    QFETCH(QString, stored);
    body.replace(QLatin1String("\"U\""), u'"' + kUid + u'"');
    GwDevice dev;
    QVERIFY(dev.connect(m_gw->port));
    const QString got = reply(dev, json, body);
    if (json)
        QCOMPARE(got, gwJsonReply(nlohmann::ordered_json{{"uid", kUid.toStdString()}, {"exeres", code.toStdString()}}));
    else
        QCOMPARE(got, expectedReply("sqlgw;U;" + code + u';'));
    // Compares with the state that init set up: one row in gw_other, still 'keep', and in gw_data
    // no row for a refused request or one for an accepted value.
    QCOMPARE(scalar(m_db, "select count(*) from gw_other").toInt(), 1);
    QCOMPARE(scalar(m_db, "select note from gw_other where id = 1").toString(), QStringLiteral("keep"));
    QCOMPARE(tableRows(), stored.isEmpty() ? 0 : 1);
    if (!stored.isEmpty())
        QCOMPARE(scalar(m_db, "select note from gw_data").toString(), stored);
    QVERIFY(scalar(m_db, "select count(*) from information_schema.tables where table_schema = database() and table_name = 'gw_other'").toInt() == 1);
}

// An update's condition is the device's own SQL, run as it wrote it with the account's rights;
// the values it sets stay bound. "ids" are the rows of gw_other whose note it set to 'z'.
void TestSqlGWServer::updateConditions_data()
{
    QTest::addColumn<bool>("json");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QList<int>>("ids");
    // Each case is added twice below, once per dialect, because a condition must select the same
    // rows whichever way it arrives.
    struct Case
    {
        const char *tag;
        const char *where;
        QList<int> ids;
    };
    // The ids refer to the notes that updateConditions stores, numbered from 1. The backslash case
    // reaches the server as 'a\\b', which MariaDB reads as a\b, row 4. In the escaped quote case
    // the colon of '10:30' has to remain text, so that rows 5 and 6 are both found. The sub-query
    // finds the value 7 in gw_data, and no row has that id.
    const Case cases[] = {
        {"in list", "where id in (2,3)", {2, 3}},
        {"between", "WHERE id between 2 and 4", {2, 3, 4}},
        {"always true and", "where 1=1 and id = 2", {2}},
        {"national string", "where note = N'三'", {3}},
        {"double-quoted string", "where note = \"two\"", {2}},
        {"table-qualified column", "where gw_other.id = 4", {4}},
        {"function", "where now() > '2000-01-01 00:00:00' and id = 2", {2}},
        {"column arithmetic", "where id * 2 = 6", {3}},
        {"backslash", "where note = 'a\\\\b'", {4}},
        {"escaped quote before a colon", "where note = 'it\\'s' or note = '10:30'", {5, 6}},
        {"sub-query", "where id in (select cnt from gw_data)", {}},
        {"comment", "where id = 2 -- and nothing else", {2}},
    };
    for (const Case &c : cases) {
        QTest::addRow("%s, text", c.tag) << false << QString::fromUtf8(c.where) << "ok" << c.ids;
        QTest::addRow("%s, json", c.tag) << true << QString::fromUtf8(c.where) << "ok" << c.ids;
    }
    // The server takes one statement only, and the condition must be SQL that fits the update.
    QTest::addRow("second statement") << true << "where id = 2; delete from gw_other" << "e0" << QList<int>{};
    // The condition has to bring its own WHERE keyword. Without it the finished statement is not
    // valid SQL, and the database error comes back as e0.
    QTest::addRow("without WHERE") << false << "id = 2" << "e0" << QList<int>{};
}

void TestSqlGWServer::updateConditions()
{
    QFETCH(bool, json);
    QFETCH(QString, where);
    QFETCH(QString, code);
    QFETCH(QList<int>, ids);
    const QStringList notes{"keep", "two", "三", "a\\b", "it's", "10:30"};
    // The row from init goes too, so that the notes can be stored afresh with ids 1 to 6 in the
    // order of the list.
    QVERIFY(run(m_db, "delete from gw_other"));
    for (int i = 0; i < notes.size(); ++i)
        QVERIFY(run(m_db, "insert into gw_other (id, note) values (?, ?)", {i + 1, notes[i]}));
    QVERIFY(run(m_db, "insert into gw_data (cnt, note) values (7, 'x')"));
    GwDevice dev;
    QVERIFY(dev.connect(m_gw->port));
    if (json) {
        // Building the body with the JSON library escapes the quotes and backslashes in the
        // condition; pasted into a string by hand, several of the cases would be broken JSON.
        const nlohmann::ordered_json body{{"uid", kUid.toStdString()}, {"sqlcmd", "update"}, {"updatetable", "gw_other"},
                       {"wherecond", where.toStdString()}, {"sqldata", {{"note", "z"}}}};
        QCOMPARE(reply(dev, true, QString::fromStdString(body.dump())),
                 gwJsonReply(nlohmann::ordered_json{{"uid", kUid.toStdString()}, {"exeres", code.toStdString()}}));
    } else {
        // In the text dialect a semicolon separates the fields, so a condition ends at the first
        // one. That is why the row with a second statement exists for JSON alone.
        QCOMPARE(reply(dev, false, "&&sqlcmd=update;updatetable=gw_other;updatewhere=" + where + ";note=z"),
                 expectedReply("sqlgw;U;" + code + u';'));
    }
    QList<int> got;
    QSqlQuery q(m_db);
    QVERIFY(q.exec(QStringLiteral("select id from gw_other where note = 'z' order by id")));
    while (q.next())
        got << q.value(0).toInt();
    q.finish();
    QCOMPARE(got, ids);
    // All six rows must still be there, whatever the condition was; for the second statement row
    // this shows that its delete did not run.
    QCOMPARE(scalar(m_db, "select count(*) from gw_other").toInt(), int(notes.size()));
}

void TestSqlGWServer::cipherAndHandshake_data()
{
    QTest::addColumn<bool>("answerRight");
    QTest::addRow("right answer") << true;
    QTest::addRow("wrong answer") << false;
}

void TestSqlGWServer::cipherAndHandshake()
{
    QFETCH(bool, answerRight);
    // A gateway of its own under module 8 with the cipher turned on; the shared one runs without
    // it, so its sessions have no handshake.
    Gateway gw(m_defs, m_console->def(QStringLiteral("fb1")), record(m_maria, 8, true));
    registerDevice(gw.port, 8, kUid);
    GwDevice dev(true);
    if (!answerRight) {
        // The device answers the challenge wrongly on purpose, so connecting counts as failed. The
        // session is over after that, and the rest of the test, which needs a working one, is
        // skipped.
        QVERIFY(!dev.connect(gw.port, true, false));
        QVERIFY(dev.echo().isEmpty()); // nothing is sent back
        QVERIFY(dev.closedByGateway());
        return;
    }
    QVERIFY(dev.connect(gw.port));
    QCOMPARE(dev.challenge().size(), 8);
    // Each byte of the challenge lies between 1 and 254; 0 and 255 do not occur.
    for (char b : dev.challenge())
        QVERIFY(quint8(b) >= 1 && quint8(b) <= 254);
    QCOMPARE(dev.echo(), GwDevice::xorCipher(dev.challenge(), {0xA7, 0xE2, 0x09, 0x3C, 0xF5, 0xD8, 0x1B, 0x6E}, 0));
    // One request in each dialect over the same session: the JSON query reads back what the text
    // insert wrote, so both directions are deciphered properly beyond the first frame.
    QCOMPARE(reply(dev, false, "&&sqlcmd=insert;note=secret"), expectedReply("sqlgw;U;ok;"));
    QCOMPARE(reply(dev, true, QStringLiteral(R"({"uid":"%1","sqlcmd":"execsql_res","sqldata":"select note from gw_data"})").arg(kUid)),
             gwJsonReply(nlohmann::ordered_json{{"uid", kUid.toStdString()}, {"exeres", "ok"}, {"dataset", {{{"note", "secret"}}}}}));
    // A device without the cipher is not understood: its header is garbage to the gateway.
    GwDevice plain;
    QVERIFY(plain.connect(gw.port));
    QVERIFY(plain.client().readExactly(8, 5000).ok()); // the challenge, unanswered by a plain device
    QVERIFY(plain.sendText(kUid, "&&sqlcmd=insert;note=x"));
    QVERIFY(plain.closedByGateway());
}

void TestSqlGWServer::handshakeTimesOut()
{
    Gateway gw(m_defs, m_console->def(QStringLiteral("fb1")), record(m_maria, 9, true));
    // Shortened so that the test does not have to sit through the normal waiting time. It has to
    // be set before the device connects.
    gw.server.setHandshake(300);
    GwDevice dev(true);
    // The second argument makes the device connect without answering the challenge, which leaves
    // the gateway waiting until its time runs out.
    QVERIFY(dev.connect(gw.port, false));
    QVERIFY(dev.closedByGateway());
    QTRY_COMPARE(gw.server.SlaveCliCnt(), 0);
}

void TestSqlGWServer::unregisteredRecordedNotAnswered()
{
    const QString stranger = QStringLiteral("ffeeddccbbaa9988");
    GwDevice dev;
    QVERIFY(dev.connect(m_gw->port));
    // The UID is sent in upper case and looked up in lower case, and the devid field of the body
    // turns up as the recorded device name.
    QVERIFY(dev.sendText(stranger.toUpper(), "&&sqlcmd=insert;devid=pump7;note=x"));
    QSqlQuery q(m_console->db());
    // When this returns true the query still stands on the row found, and the comparisons below
    // read their values from it. It is therefore finished only after them.
    const auto rows = [&] {
        q.prepare("select UPDEVNAME, ATSRVPORT, LASTIP from TDTDB_UNREGUID where UID = ? and PARENTID = 7");
        q.addBindValue(stranger);
        return q.exec() && q.next();
    };
    QTRY_VERIFY(rows());
    QCOMPARE(q.value(0).toString(), QStringLiteral("pump7"));
    QCOMPARE(q.value(1).toInt(), int(m_gw->port));
    QVERIFY(q.value(2).toString().startsWith(QStringLiteral("127.0.0.1:")));
    q.finish();
    // Waits a short while for an answer that must not come. Since the record is already in the
    // console by now, the frame has been handled.
    QVERIFY(!dev.reply(300));
    QCOMPARE(tableRows(), 0);
}

void TestSqlGWServer::badFramesEndOnlyTheirSession_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("body");
    // Each head is 32 bytes long, the size of a correct one in both dialects: 6 + 16 + 5 + 5 for
    // "sqlgw;", UID, ";len=" and digits, or 5 + 16 + 5 + 6 for "dbgw;". A UID of the wrong length
    // is made up for elsewhere, here by a semicolon at the end, so the contents are wrong but
    // never the size.
    QTest::addRow("uid of 15") << QByteArray("sqlgw;00112233aabbccd;len=00001;") << QByteArray("x");
    QTest::addRow("uid of 17") << QByteArray("sqlgw;00112233aabbccdde;len=0001") << QByteArray("x");
    QTest::addRow("wrong kind") << QByteArray("sqlgx;00112233aabbccdd;len=00001") << QByteArray("x");
    QTest::addRow("negative length") << QByteArray("dbgw;00112233aabbccdd;len=-00001") << QByteArray();
    QTest::addRow("length not a number") << QByteArray("dbgw;00112233aabbccdd;len=00x001") << QByteArray();
    // The head is in order and the length of 5 is right; it is the body that stops in the middle
    // of a key.
    QTest::addRow("bad json") << QByteArray("dbgw;00112233aabbccdd;len=000005") << QByteArray("{\"uid");
}

void TestSqlGWServer::badFramesEndOnlyTheirSession()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, body);
    QCOMPARE(head.size(), 32);
    GwDevice good, bad;
    QVERIFY(good.connect(m_gw->port));
    QVERIFY(bad.connect(m_gw->port));
    // The session works before the bad frame is sent, so if it closes afterwards, the frame is the
    // cause.
    QCOMPARE(reply(bad, false, "&&sqlcmd=insert;note=first"), expectedReply("sqlgw;U;ok;"));
    QVERIFY(bad.sendRaw(head, body));
    if (QTest::currentDataTag() == QLatin1String("bad json")) {
        // Bad JSON is dropped without an answer; the session goes on.
        QCOMPARE(reply(bad, false, "&&sqlcmd=insert;note=later"), expectedReply("sqlgw;U;ok;"));
    } else {
        QVERIFY(bad.closedByGateway());
    }
    QCOMPARE(reply(good, false, "&&sqlcmd=insert;note=good"), expectedReply("sqlgw;U;ok;"));
}

void TestSqlGWServer::zeroLengthKeepsConnection()
{
    GwDevice dev;
    QVERIFY(dev.connect(m_gw->port));
    // A length of 0 means that no body follows. The frame gets no answer, and the insert after it
    // is read from the right place in the stream.
    QVERIFY(dev.sendRaw("sqlgw;00112233aabbccdd;len=00000", {}));
    QCOMPARE(reply(dev, false, "&&sqlcmd=insert;note=z"), expectedReply("sqlgw;U;ok;"));
    QCOMPARE(tableRows(), 1);
}

// A device that writes two frames at once, and one that closes right after its frame: every frame
// that arrived is handled.
void TestSqlGWServer::framesInOneWriteAllHandled()
{
    // Builds a complete text frame. The body "&&sqlcmd=insert;note=one" has 24 bytes, so its head
    // ends in len=00024.
    const auto frame = [](const QByteArray &body) {
        return "sqlgw;" + kUid.toLatin1() + ";len=" + QByteArray::number(body.size()).rightJustified(5, '0') + body;
    };
    GwDevice dev;
    QVERIFY(dev.connect(m_gw->port));
    // The two arguments are normally head and body of one frame; here each is a whole frame, so
    // both leave in one go.
    QVERIFY(dev.sendRaw(frame("&&sqlcmd=insert;note=one"), frame("&&sqlcmd=insert;note=two")));
    QCOMPARE(dev.reply().value_or("<no reply>"), expectedReply("sqlgw;U;ok;"));
    QCOMPARE(dev.reply().value_or("<no reply>"), expectedReply("sqlgw;U;ok;"));
    QCOMPARE(tableRows(), 2);
    {
        // The inner scope destroys this device, and with it the connection, straight after
        // sending. No reply is read, so the row has to be polled for.
        GwDevice closing;
        QVERIFY(closing.connect(m_gw->port));
        QVERIFY(closing.sendRaw(frame("&&sqlcmd=insert;note=three"), {}));
    }
    QTRY_COMPARE(tableRows(), 3);
}

void TestSqlGWServer::databaseErrorRepliesE0AndServerGoesOn()
{
    GwDevice dev;
    QVERIFY(dev.connect(m_gw->port));
    // A second row with the same key: the database refuses it.
    QCOMPARE(reply(dev, false, "&&sqlcmd=insert;id=5;note=one"), expectedReply("sqlgw;U;ok;"));
    QCOMPARE(reply(dev, false, "&&sqlcmd=insert;id=5;note=two"), expectedReply("sqlgw;U;e0;"));
    QVERIFY(dev.closedByGateway());
    GwDevice next;
    QVERIFY(next.connect(m_gw->port));
    QCOMPARE(reply(next, false, "&&sqlcmd=insert;note=fine"), expectedReply("sqlgw;U;ok;"));
    // Counts "one" and "fine": the refused insert left no row behind, and the error did not keep a
    // new session from working.
    QCOMPARE(tableRows(), 2);
    // The JSON dialect answers e0 once and ends the session too.
    QCOMPARE(reply(next, true, QStringLiteral(R"({"uid":"%1","sqlcmd":"inserttotable","tablename":"gw_other","sqldata":{"id":1}})").arg(kUid)),
             gwJsonReply(nlohmann::ordered_json{{"uid", kUid.toStdString()}, {"exeres", "e0"}}));
    QVERIFY(next.closedByGateway());
}

void TestSqlGWServer::sessionsShareOneLockAndCountConnections()
{
    const auto conncnt = [&] {
        QSqlQuery q(m_console->db());
        q.prepare("select CONNCNT from TDTDB_UID where UID = ? and PARENTID = 7");
        q.addBindValue(kUid);
        // A failed query or a missing row gives -1, so neither can pass for a count of 0.
        const int n = q.exec() && q.next() ? q.value(0).toInt() : -1;
        q.finish();
        return n;
    };
    // The sessions of the cases before end on their own threads and their counts go down through
    // the writer's thread: the count starts at 0 only once both have happened, which a loaded
    // machine can take well beyond the usual few seconds for.
    QTRY_COMPARE_WITH_TIMEOUT(m_gw->server.SlaveCliCnt(), 0, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(conncnt(), 0, 30000);
    auto a = std::make_unique<GwDevice>();
    auto b = std::make_unique<GwDevice>();
    QVERIFY(a->connect(m_gw->port));
    QVERIFY(b->connect(m_gw->port));
    QCOMPARE(reply(*a, false, "&&sqlcmd=insert;note=a"), expectedReply("sqlgw;U;ok;"));
    QCOMPARE(reply(*b, false, "&&sqlcmd=insert;note=b"), expectedReply("sqlgw;U;ok;"));
    // Two sessions of one device share one entry in the pool, which counts its users. Further
    // requests must not raise that count, as is checked again after b2 and b3.
    QCOMPARE(m_gw->pool.useCount(kUid, m_gw->port), 2);
    QTRY_COMPARE(conncnt(), 2);
    a.reset();
    QTRY_COMPARE(m_gw->pool.useCount(kUid, m_gw->port), 1);
    QTRY_COMPARE(conncnt(), 1);
    QCOMPARE(reply(*b, false, "&&sqlcmd=insert;note=b2"), expectedReply("sqlgw;U;ok;"));
    QCOMPARE(m_gw->pool.useCount(kUid, m_gw->port), 1);
    // Removing another device, or this one of another module or port, leaves the session alone.
    m_gw->server.delclient(7, QStringLiteral("0a0b0c0d0e0f0a0b"), m_gw->port);
    m_gw->server.delclient(8, kUid, m_gw->port);
    // Each of the three calls differs from the live session in one of module, UID and port; this
    // one shows that the port matters even if the UID is the same apart from upper case.
    m_gw->server.delclient(7, kUid.toUpper(), m_gw->port + 1);
    QCOMPARE(reply(*b, false, "&&sqlcmd=insert;note=b3"), expectedReply("sqlgw;U;ok;"));
    QCOMPARE(m_gw->pool.useCount(kUid, m_gw->port), 1);
    QTRY_COMPARE(conncnt(), 1);
    b.reset();
    QTRY_COMPARE(m_gw->pool.count(), 0);
    QTRY_COMPARE(conncnt(), 0);
    QTRY_COMPARE(m_gw->server.SlaveCliCnt(), 0);
}

// Writes queued before the writer runs, then written by its thread and its stop: per device the
// counts in their order (a step down at 0 stays at 0), the last state, one log row per text.
void TestSqlGWServer::stateWriterKeepsEachDevicesOrder_data()
{
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<int>("conncnt");
    QTest::addColumn<int>("logRows");
    // From 0 the step down changes nothing and the step up gives 1. Adding the steps together
    // first would give 0, so the order decides the result.
    QTest::addRow("down at 0, then up") << "a000000000000001" << QList<int>{-1, 1} << QStringList{"s1", "s2"}
                                        << QStringList{} << 1 << 0;
    QTest::addRow("up, then down") << "a000000000000002" << QList<int>{1, -1} << QStringList{"only"} << QStringList{}
                                   << 0 << 0;
    // The count runs 1, 2, 3, then 2, 1, 0, 0, then 1, 2, and ends at 1. The fourth step down
    // falls at 0 and is lost, so the plain sum of 0 would be wrong.
    QTest::addRow("runs down and up") << "a000000000000004" << QList<int>{1, 1, 1, -1, -1, -1, -1, 1, 1, -1}
                                      << QStringList{"s"} << QStringList{} << 1 << 0;
    // Three errors are queued but the first and the last have the same text, which leaves two log
    // rows.
    QTest::addRow("repeated error texts") << "a000000000000003" << QList<int>{1, 1, -1}
                                          << QStringList{"e1", "ok", "e2", "last"} << QStringList{"e1", "e2", "e1"} << 1
                                          << 2;
}

void TestSqlGWServer::stateWriterKeepsEachDevicesOrder()
{
    QFETCH(QString, uid);
    QFETCH(QList<int>, counts);
    QFETCH(QStringList, states);
    QFETCH(QStringList, errors);
    QFETCH(int, conncnt);
    QFETCH(int, logRows);
    // No gateway takes part here: the port is just a value for the column, and the writer finds
    // the row by UID and module 9.
    registerDevice(1, 9, uid);
    GwStateWriter writer;
    writer.setConsole(&m_defs, QStringLiteral("fb1"));
    const QDateTime at = QDateTime::currentDateTime();
    // Interleaved as sessions would queue them.
    for (qsizetype i = 0; i < std::max({counts.size(), states.size(), errors.size()}); ++i) {
        if (i < counts.size())
            writer.addConnCount(9, uid, counts[i]);
        // Times rise by one second per step, so each error and state carries a time that fits its
        // place in the queue.
        if (i < errors.size())
            writer.addErrorLog(9, uid, errors[i], at.addSecs(i));
        if (i < states.size())
            writer.setState(9, uid, states[i], at.addSecs(i));
    }
    QVERIFY(writer.queued() > 0);
    // Until this point nothing is written; the lines above only fill the queue. Stopping right
    // after starting means that stop itself has to wait for all of it, and the console is then
    // read once, without polling.
    writer.start();
    writer.stop();
    QCOMPARE(writer.queued(), 0);
    QSqlDatabase db = m_console->db();
    QCOMPARE(scalar(db, "select CONNCNT from TDTDB_UID where UID = ? and PARENTID = 9", {uid}).toInt(), conncnt);
    QCOMPARE(scalar(db, "select WRDBSTATE from TDTDB_UID where UID = ? and PARENTID = 9", {uid}).toString(), states.last());
    QCOMPARE(scalar(db, "select count(*) from TDTDB_LOG where UID = ? and PARENTID = 9", {uid}).toInt(), logRows);
}

// Devices change their state with every frame and are still connected when the gateway stops:
// once the stop returns, every device's last state and its count back at 0 are in the console.
void TestSqlGWServer::stopWritesEveryQueuedState()
{
    auto gw = std::make_unique<Gateway>(m_defs, m_console->def(QStringLiteral("fb1")), record(m_maria, 8, false));
    QVERIFY(gw->port != 0);
    const QStringList uids = {"b000000000000001", "b000000000000002", "b000000000000003", "b000000000000004"};
    std::vector<std::unique_ptr<GwDevice>> devs;
    for (int d = 0; d < uids.size(); ++d) {
        registerDevice(gw->port, 8, uids[d]);
        devs.push_back(std::make_unique<GwDevice>());
        QVERIFY(devs.back()->connect(gw->port));
    }
    for (int k = 0; k < 6; ++k)
        for (int d = 0; d < uids.size(); ++d) {
            // A device sends its insert in the rounds where its index plus the round is odd, and
            // an unknown command in the others, so its state changes with every frame.
            // Neighbouring devices are always in opposite phases.
            const bool insert = (k + d) % 2;
            const QString got = reply(*devs[size_t(d)], false, insert ? "&&sqlcmd=insert;note=s" : "&&sqlcmd=drop", uids[d]);
            QCOMPARE(got, QStringLiteral("sqlgw;%1;%2;").arg(uids[d], insert ? "ok" : "e3"));
        }
    // The gateway goes while the devices are still connected. The reads below are not polled on
    // purpose, because everything has to be in the console by the time this returns.
    gw.reset();
    QSqlDatabase db = m_console->db();
    for (int d = 0; d < uids.size(); ++d) {
        // The last round is number 5, so devices 0 and 2 end with an insert and devices 1 and 3
        // with the unknown command.
        const QString last = (5 + d) % 2 ? gwtext::kInsertOk : gwtext::kNoCommand;
        QCOMPARE(scalar(db, "select WRDBSTATE from TDTDB_UID where UID = ? and PARENTID = 8", {uids[d]}).toString(), last);
        QCOMPARE(scalar(db, "select CONNCNT from TDTDB_UID where UID = ? and PARENTID = 8", {uids[d]}).toInt(), 0);
        // Each device sent the unknown command three times, but the same text is logged once.
        QCOMPARE(scalar(db, "select count(*) from TDTDB_LOG where UID = ? and PARENTID = 8", {uids[d]}).toInt(), 1);
    }
}

// A text copy goes where the operator's folder says; one that cannot be written is logged and
// the command is still answered.
void TestSqlGWServer::textCopies_data()
{
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("folder"); // "@" is the test's folder
    QTest::addColumn<QString>("file");   // the copy, or empty when there is none
    // A relative folder lies below the program folder, and its backslashes count as separators on
    // this platform too.
    QTest::addRow("relative, backslashes") << "0a0b0c0d0e0f0102" << "plant\\line1" << "@/plant/line1/0a0b0c0d0e0f0102.txt";
    QTest::addRow("absolute, made") << "0a0b0c0d0e0f0103" << "@/abs/new" << "@/abs/new/0a0b0c0d0e0f0103.txt";
    // The parent is an ordinary file, created in textCopies, so no folder can be made below it.
    QTest::addRow("cannot be written") << "0a0b0c0d0e0f0104" << "@/plain-file/sub" << "";
    // The UID has the required 16 characters but would act as a path: from @/x it climbs three
    // levels, and with ".txt" added it would end as escape..txt two levels above the test's
    // folder.
    QTest::addRow("uid that is no name") << "../../../escape." << "@/x" << "";
}

void TestSqlGWServer::textCopies()
{
    QFETCH(QString, uid);
    QFETCH(QString, folder);
    QFETCH(QString, file);
    const QString dir = testdb::tempDir(QStringLiteral("gwtxt"));
    // Copies are appended to an existing file, so one left from an earlier run would spoil the
    // comparison.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    {
        QFile plain(dir + QStringLiteral("/plain-file"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    m_gw->server.setProgramDir(dir);
    folder.replace(u'@', dir);
    file.replace(u'@', dir);
    registerDevice(m_gw->port, 7, uid, QStringLiteral("gw_data"), 1, folder);
    GwDevice dev;
    QVERIFY(dev.connect(m_gw->port));
    for (const char *note : {"copy", "again"})
        QCOMPARE(reply(dev, false, QStringLiteral("&&sqlcmd=insert;note=") + QLatin1String(note), uid),
                 QStringLiteral("sqlgw;%1;ok;").arg(uid));
    // The gateway is shared with the cases that follow, so the folder is taken back before the
    // checks, any of which could end this function early.
    m_gw->server.setProgramDir(QString());
    const QString head = QStringLiteral("sqlgw;%1;len=").arg(uid);
    if (!file.isEmpty()) {
        // The copy is written after the reply went out.
        const auto copy = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
        };
        // Each frame is copied as head and body with a line end after it, in the order of arrival:
        // the bodies with "copy" and "again" are 25 and 26 bytes long.
        QTRY_COMPARE(copy(), (head + QStringLiteral("00025&&sqlcmd=insert;note=copy\r\n") + head
                              + QStringLiteral("00026&&sqlcmd=insert;note=again\r\n")).toUtf8());
        return;
    }
    // Nothing outside the folders, and one word in the device's log.
    QVERIFY(!QFile::exists(QDir::cleanPath(dir + QStringLiteral("/../../escape..txt"))));
    // Keeps the message up to its first percent sign, the part before any value is filled in.
    const QString text = getmsgstr(QStringLiteral("msg_gwtxtwritefail")).section(u'%', 0, 0);
    // Both inserts failed to write their copy, yet one log row is expected.
    QTRY_COMPARE(scalar(m_console->db(), "select count(*) from TDTDB_LOG where UID = ? and PARENTID = 7 and MSGDATA starting with ?",
                        {uid, text}).toInt(), 1);
}

// Every frame names its device: a second registered device on the same connection is answered
// and writes into its own table; an unregistered one is recorded and gets no answer.
void TestSqlGWServer::severalDevicesOnOneConnection()
{
    const QString second = QStringLiteral("0a0b0c0d0e0f0199");
    registerDevice(m_gw->port, 7, second, QStringLiteral("gw_other"));
    GwDevice dev;
    QVERIFY(dev.connect(m_gw->port));
    QCOMPARE(reply(dev, false, "&&sqlcmd=insert;note=a1"), expectedReply("sqlgw;U;ok;"));
    // The reply carries this frame's UID and not that of the frame before it on the connection.
    QCOMPARE(reply(dev, false, "&&sqlcmd=insert;id=8;note=b", second), QStringLiteral("sqlgw;%1;ok;").arg(second));
    QVERIFY(dev.sendText(QStringLiteral("ffeeddccbbaa0001"), "&&sqlcmd=insert;note=stranger"));
    // The stranger's frame got no answer, so the next reply belongs to this insert.
    QCOMPARE(reply(dev, false, "&&sqlcmd=insert;note=a2"), expectedReply("sqlgw;U;ok;"));
    QCOMPARE(scalar(m_db, "select count(*) from gw_data where note in ('a1', 'a2')").toInt(), 2);
    QCOMPARE(tableRows(), 2);
    QCOMPARE(scalar(m_db, "select note from gw_other where id = 8").toString(), QStringLiteral("b"));
}

// A JSON body that names another device than its header is that device's request: answered
// with its UID.
void TestSqlGWServer::jsonBodyUidAnswered()
{
    GwDevice dev;
    QVERIFY(dev.connect(m_gw->port));
    const QString other = QStringLiteral("0a0b0c0d0e0f01aa");
    // The body has its UID in upper case and the reply gives it in lower case. This case does not
    // register that device; the row is looked for in gw_data, the table of the device named in the
    // header.
    QVERIFY(dev.sendJson(kUid, QStringLiteral(R"({"uid":"0A0B0C0D0E0F01AA","sqlcmd":"insert","sqldata":{"note":"body"}})")));
    QCOMPARE(dev.reply().value_or("<no reply>"),
             gwJsonReply(nlohmann::ordered_json{{"uid", other.toStdString()}, {"exeres", "ok"}}));
    QCOMPARE(scalar(m_db, "select count(*) from gw_data where note = 'body'").toInt(), 1);
}

void TestSqlGWServer::unknownDatabaseKindAnswersErrors()
{
    TTrtdb_Info info = record(m_maria, 10, false);
    info.数据库类型 = QStringLiteral("ORACLE");
    Gateway gw(m_defs, m_console->def(QStringLiteral("fb1")), info);
    // With a database kind it does not know, the gateway adds no connection under the name made
    // from its module number, but it still listens. Requests are then answered with the codes for
    // a database error, e0 in text and 2 for a JSON execsql.
    QVERIFY(!m_defs.contains(QStringLiteral("sqlgw10")));
    registerDevice(gw.port, 10, kUid);
    GwDevice dev;
    QVERIFY(dev.connect(gw.port));
    QCOMPARE(reply(dev, false, "&&sqlcmd=insert;note=x"), expectedReply("sqlgw;U;e0;"));
    // A second device, because an e0 reply ends the session it was sent on.
    GwDevice j;
    QVERIFY(j.connect(gw.port));
    QCOMPARE(reply(j, true, QStringLiteral(R"({"uid":"%1","sqlcmd":"execsql","sqldata":"select 1"})").arg(kUid)),
             gwJsonReply(nlohmann::ordered_json{{"uid", kUid.toStdString()}, {"exeres", "2"}}));
}

void TestSqlGWServer::startOnUsedPortFails()
{
    TTrtdb_Info info = record(m_maria, 11, false);
    // The shared gateway already listens on this port, so it is certain to be taken.
    info.ServerListPort = m_gw->port;
    TSqlGWServer srv;
    TDevUIDLockpoll pool;
    srv.setConnectionDefs(&m_defs);
    srv.SelfDevUIDLockpoll = &pool;
    srv.initself();
    srv.GMirrow_Info = info;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, srv.StartSlaveServer(info));
    QString ip = QStringLiteral("127.0.0.1");
    qint32 port = m_gw->port;
    QCOMPARE(srv.ConfigDevParams(nullptr, ACT_SQLGW_LISTENIP, &ip, SIZE_SQLGW_TEXT), 0);
    QCOMPARE(srv.ConfigDevParams(nullptr, ACT_SQLGW_LISTENPORT, &port, SIZE_SQLGW_INT), 0);
    // The same failure by two ways: StartSlaveServer throws, while StartService returns false and
    // leaves the reason in the state text.
    QVERIFY(!srv.StartService());
    QVERIFY(!srv.stateText().isEmpty());
    qint32 n = 5;
    // The size given does not fit the value asked for, so the call returns -1 and leaves the
    // variable at 5. An action number that is not known, as in the call after it, is no error and
    // returns 0.
    QCOMPARE(srv.ConfigDevParams(nullptr, ACT_SQLGW_NTOCOUNT, &n, 8), -1);
    QCOMPARE(n, 5);
    QCOMPARE(srv.ConfigDevParams(nullptr, 999, nullptr, 0), 0);
    // A free port starts, and the state text says it waits for clients.
    port = 0;
    // Port 0 lets the system choose a free port, so listenPort gives the real one afterwards. The
    // start also shows that the failed attempts did not leave the server unusable.
    srv.ConfigDevParams(nullptr, ACT_SQLGW_LISTENPORT, &port, SIZE_SQLGW_INT);
    QVERIFY(srv.StartService());
    QVERIFY(srv.listenPort() != 0);
    QString state;
    QCOMPARE(srv.ConfigDevParams(nullptr, ACT_SQLGW_STATETEXT, &state, SIZE_SQLGW_TEXT), 0);
    QCOMPARE(state, getmsgstr(QStringLiteral("msg_srv_waitforclient")));
    QVERIFY(srv.StopService());
    QCOMPARE(srv.listenPort(), quint16(0));
}

// Runs the slots under a plain core application, so no display is needed. The class is declared in
// this source file, which is why the generated moc code is included after it.
QTEST_GUILESS_MAIN(TestSqlGWServer)
#include "tst_sqlgwserver.moc"
