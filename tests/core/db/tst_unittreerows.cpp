/*
 * Tests the key rule and the read queries of the unit tree. A key lists the node names from the
 * category down, joined by "|", and renaming a node means replacing the leading part of the keys
 * at and below it. The prefix cases are pure string work. childrenAndSearch seeds two root nodes
 * in a fresh database and reads them back by parent and category and by search text, including
 * text with quotes.
 */
#include <QSqlQuery>
#include <QTest>

#include "core/db/dberror.h"
#include "core/db/unittreerows.h"
#include "tests/fixtures/testdb.h"

// The tree's own reads and its key rule.
class TestUnitTreeRows : public QObject
{
    Q_OBJECT

private slots:
    void renameKeyPrefix_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("oldPrefix");
        QTest::addColumn<QString>("newPrefix");
        QTest::addColumn<QString>("expected");
        QTest::addRow("the node itself") << "R|A" << "R|A" << "R|B" << "R|B";
        QTest::addRow("a child") << "R|A|C" << "R|A" << "R|B" << "R|B|C";
        // Only the leading part changes: R|A|X|R|A becomes R|B|X|R|A, so a deeper node with the
        // same names keeps its own.
        QTest::addRow("old name again further down") << "R|A|X|R|A" << "R|A" << "R|B" << "R|B|X|R|A";
        // The prefix must end at a "|" or at the end of the key. A bare startsWith would turn R|AB
        // into R|BB.
        QTest::addRow("name only begins with it") << "R|AB" << "R|A" << "R|B" << "R|AB";
        QTest::addRow("elsewhere in the key") << "S|R|A" << "R|A" << "R|B" << "S|R|A";
        // An empty string is the start of every string, so without a case of its own it would put
        // the new prefix before unrelated keys.
        QTest::addRow("no old key") << "R|A" << "" << "R|B" << "R|A";
    }
    void renameKeyPrefix()
    {
        QFETCH(QString, key);
        QFETCH(QString, oldPrefix);
        QFETCH(QString, newPrefix);
        QFETCH(QString, expected);
        // The leading :: is needed because this slot has the same name and hides the free
        // function.
        QCOMPARE(::renameKeyPrefix(key, oldPrefix, newPrefix), expected);
    }

    void childrenAndSearch()
    {
        testdb::ConsoleDb db(QStringLiteral("tst_unittreerows"));
        QSqlQuery q(db.db());
        QVERIFY(q.exec(QStringLiteral("insert into UNITTREE (MAINID, NODENAME, NODEBIGCAT, PARENTID, FULLTEXTSEARCH, NODEUSER) "
                                      "values (1001, 'A', 'R', 0, 'R|A', 'u')")));
        // The doubled quote is SQL notation; the stored category is R'x and the key R'x|B. It
        // tests that a quote in a value neither breaks nor widens a query.
        QVERIFY(q.exec(QStringLiteral("insert into UNITTREE (MAINID, NODENAME, NODEBIGCAT, PARENTID, FULLTEXTSEARCH) "
                                      "values (1002, 'B', 'R''x', 0, 'R''x|B')")));
        q.finish();
        const TNodeRecTableInfo info = unitTreeTableInfo();
        auto rows = readUnitTreeChildren(db.db(), info, 0, QStringLiteral("R"));
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].NodeName, QStringLiteral("A"));
        // NodeAuth is read from the NODEUSER column, which was set to 'u' above.
        QCOMPARE(rows[0].NodeAuth, QStringLiteral("u"));
        rows = readUnitTreeChildren(db.db(), info, 0, QStringLiteral("R'x"));
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].MainID, 1002);
        // Node 1001 exists but has no children, which gives an empty list and no error.
        QVERIFY(readUnitTreeChildren(db.db(), info, 1001, QStringLiteral("R")).empty());

        // The search matches inside the key as well: "|B" occurs only in R'x|B, whereas "R" occurs
        // in both keys.
        QCOMPARE(searchUnitTree(db.db(), QStringLiteral("|B")).size(), size_t(1));
        QCOMPARE(searchUnitTree(db.db(), QStringLiteral("R")).size(), size_t(2));
        // Pasted into the SQL text, this would turn the condition into one that is true for every
        // row; taken as a value, it matches no key.
        QCOMPARE(searchUnitTree(db.db(), QStringLiteral("' or ''='")).size(), size_t(0));

        // Only plain names go into the statement.
        TNodeRecTableInfo bad = info;
        // A column name cannot be bound as a parameter, so it ends up in the statement text. This
        // one would change the condition, and the read has to throw before using it.
        bad.ParentID_FE = QStringLiteral("PARENTID=0 or 1");
        QVERIFY_THROWS_EXCEPTION(DbError, readUnitTreeChildren(db.db(), bad, 0, QStringLiteral("R")));
    }
};

QTEST_GUILESS_MAIN(TestUnitTreeRows)
#include "tst_unittreerows.moc"
