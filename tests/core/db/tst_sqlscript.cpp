/*
 * Pins down how splitSqlScript cuts a script into single statements, using text alone and no
 * database. The split table holds well-formed scripts with the exact statements expected, blanks
 * included. The malformed table holds scripts that end inside a string, quoted name or comment;
 * there the result must report an error and still return the statements completed before it.
 */
#include <QTest>

#include "core/db/sqlscript.h"

class TestSqlScript final : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void malformed_data();
    void malformed();
};

void TestSqlScript::split_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("statements");

    QTest::addRow("two statements") << "create table a (x int);\ninsert into a values (1);"
                                    << QStringList{"create table a (x int)", "insert into a values (1)"};
    QTest::addRow("last without terminator") << "select 1 from rdb$database; select 2 from rdb$database"
                                             << QStringList{"select 1 from rdb$database", "select 2 from rdb$database"};
    // Pieces holding nothing but white space are dropped, and the line break and blank before
    // "select" are trimmed off.
    QTest::addRow("empty statements dropped") << ";;  ;\n select 1;;" << QStringList{"select 1"};
    // The one semicolon here is inside a comment, so it separates nothing, and no empty statement
    // is left over.
    QTest::addRow("only comments") << "-- nothing here\n/* nor; here */" << QStringList{};
    QTest::addRow("semicolon in string") << "insert into t values ('a;b');" << QStringList{"insert into t values ('a;b')"};
    // The doubled quote does not end the string, so the semicolon after it is still text. Both
    // quotes stay in the result, since the server has to read them again.
    QTest::addRow("doubled quote in string") << "insert into t values ('it''s; fine'); select 1;"
                                             << QStringList{"insert into t values ('it''s; fine')", "select 1"};
    QTest::addRow("semicolon in quoted name") << "select \"a;b\" from t;" << QStringList{"select \"a;b\" from t"};
    // The comment goes but its line break stays, as does the blank in front of it. Without the
    // line break, "1" and "from" could run together.
    QTest::addRow("line comment with semicolon") << "select 1 -- a; b\nfrom t;" << QStringList{"select 1 \nfrom t"};
    // A block comment is replaced by one blank. With the blanks on either side this makes three
    // between "select" and "1", and it keeps two words apart when only a comment separates them.
    QTest::addRow("block comment with semicolon") << "select /* a; b */ 1 from t;" << QStringList{"select   1 from t"};
    // Comment marks inside a string are plain text; were they not, the rest of the line would
    // vanish and the string would stay open.
    QTest::addRow("comment marks in string") << "insert into t values ('-- not /* a comment');"
                                             << QStringList{"insert into t values ('-- not /* a comment')"};
    // After the first SET TERM the statement ends at ^, so the semicolons in the trigger body are
    // kept. The second one, itself ended by ^, brings the semicolon back. The SET TERM lines steer
    // the splitter and are not returned as statements.
    QTest::addRow("set term") << "create table t (x int);\n"
                                 "SET TERM ^ ;\n"
                                 "create trigger bi for t before insert as begin new.x = 1; end^\n"
                                 "SET TERM ; ^\n"
                                 "insert into t values (2);"
                              << QStringList{"create table t (x int)",
                                             "create trigger bi for t before insert as begin new.x = 1; end",
                                             "insert into t values (2)"};
    // The keyword is matched without regard to case, and the terminator may be longer than one
    // character.
    QTest::addRow("set term lower case, two characters") << "set term !! ;\nexecute block as begin x = 1; end!!\nset term ; !!\nselect 1;"
                                                         << QStringList{"execute block as begin x = 1; end", "select 1"};
    QTest::addRow("set term inside string is text") << "insert into t values ('SET TERM ^ ;'); select 1;"
                                                    << QStringList{"insert into t values ('SET TERM ^ ;')", "select 1"};
    QTest::addRow("UTF-8 text") << "insert into t values ('设备;管理');" << QStringList{"insert into t values ('设备;管理')"};
}

void TestSqlScript::split()
{
    QFETCH(QString, script);
    QFETCH(QStringList, statements);
    const SqlScriptSplit result = splitSqlScript(script);
    // Checked before the list, so that a failure prints the splitter's own message and not just
    // two differing lists.
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.statements, statements);
}

void TestSqlScript::malformed_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("complete");

    // "select 1" was already complete when the string was left open, so it is returned; the
    // unfinished insert is not.
    QTest::addRow("open string") << "select 1; insert into t values ('abc);" << QStringList{"select 1"};
    QTest::addRow("open quoted name") << "select \"abc from t;" << QStringList{};
    // The open comment swallows "select 2;", which therefore must not appear as a statement.
    QTest::addRow("open block comment") << "select 1; /* no end; select 2;" << QStringList{"select 1"};
}

void TestSqlScript::malformed()
{
    QFETCH(QString, script);
    QFETCH(QStringList, complete);
    const SqlScriptSplit result = splitSqlScript(script);
    QVERIFY(!result.ok());
    QCOMPARE(result.statements, complete);
}

QTEST_APPLESS_MAIN(TestSqlScript)
#include "tst_sqlscript.moc"
