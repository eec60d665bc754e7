#include <QTest>

#include <nlohmann/json.hpp>

#include "core/helpers/ansicodec.h"
#include "sqlgw/ency_xor.h"
#include "sqlgw/gwframe.h"
#include "sqlgw/gwsql.h"

class TestGwFrame : public QObject
{
    Q_OBJECT

private slots:
    void head_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("json");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<int>("length");
        QTest::addRow("text") << QByteArray("sqlgw;00112233aabbccdd;len=00123") << true << false << "00112233aabbccdd" << 123;
        QTest::addRow("json") << QByteArray("dbgw;00112233aabbccdd;len=999999") << true << true << "00112233aabbccdd" << 999999;
        QTest::addRow("upper-case uid") << QByteArray("sqlgw;00112233AABBCCDD;len=00001") << true << false << "00112233aabbccdd" << 1;
        QTest::addRow("zero") << QByteArray("sqlgw;00112233aabbccdd;len=00000") << true << false << "00112233aabbccdd" << 0;
        QTest::addRow("line breaks and blanks") << QByteArray("sqlgw\n 00112233aabbccdd\nlen=0009") << true << false << "00112233aabbccdd" << 9;
        QTest::addRow("uid of 15") << QByteArray("sqlgw;00112233aabbccd;len=000001") << false << false << "" << 0;
        QTest::addRow("uid of 17") << QByteArray("sqlgw;00112233aabbccdde;len=0001") << false << false << "" << 0;
        QTest::addRow("kind case") << QByteArray("SQLGW;00112233aabbccdd;len=00001") << false << false << "" << 0;
        QTest::addRow("not len") << QByteArray("sqlgw;00112233aabbccdd;lem=00001") << false << false << "" << 0;
        QTest::addRow("negative") << QByteArray("sqlgw;00112233aabbccdd;len=-0001") << false << false << "" << 0;
        QTest::addRow("hex length") << QByteArray("sqlgw;00112233aabbccdd;len=$0001") << false << false << "" << 0;
        QTest::addRow("trailing text") << QByteArray("sqlgw;00112233aabbccdd;len=001x ") << false << false << "" << 0;
        QTest::addRow("two pieces") << QByteArray("sqlgw;00112233aabbccddlen=000001") << false << false << "" << 0;
        QTest::addRow("short") << QByteArray("sqlgw;00112233aabbccdd;len=0001") << false << false << "" << 0;
    }
    void head()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, ok);
        QFETCH(bool, json);
        QFETCH(QString, uid);
        QFETCH(int, length);
        const auto h = parseGwHead(head);
        QCOMPARE(bool(h), ok);
        if (!h)
            return;
        QCOMPARE(h->kind == GwKind::Json, json);
        QCOMPARE(h->uid, uid);
        QCOMPARE(h->length, length);
        QCOMPARE(parseGwHead(makeGwHead(h->kind, h->uid, h->length))->length, length);
    }

    void cipher()
    {
        const TLinkKey key{0xA7, 0xE2, 0x09, 0x3C, 0xF5, 0xD8, 0x1B, 0x6E};
        std::uint8_t k = 0;
        for (auto b : key)
            k ^= b;
        // The body's first byte is ciphered with counter 32, a reply's with 0; positions wrap.
        QByteArray one("A");
        QCOMPARE(quint8(ency_xor(one, key, 32)[0]), quint8('A' ^ k ^ 32));
        QCOMPARE(quint8(ency_xor(one, key, 0)[0]), quint8('A' ^ k));
        QCOMPARE(quint8(ency_xor(one, key, 257)[0]), quint8('A' ^ k ^ 1));
        const QByteArray text("sqlgw;00112233aabbccdd;len=00005hello");
        QCOMPARE(ency_xor(ency_xor(text, key, 7), key, 7), text);
        // Deciphering in pieces from their positions is the same as in one go.
        const QByteArray whole = ency_xor(text, key, 0);
        QCOMPARE(ency_xor(whole.left(32), key, 0) + ency_xor(whole.mid(32), key, 32), text);
    }

    void replies()
    {
        const QString uid = QStringLiteral("00112233aabbccdd");
        QCOMPARE(gwTextReply(uid, "ok"), QStringLiteral("sqlgw;00112233aabbccdd;ok;"));
        QCOMPARE(gwTextLenReply(uid, "so", "a=1;"), QStringLiteral("sqlgw;00112233aabbccdd;so;len=00005;a=1;"));
        // N counts ANSI bytes: two per Chinese character in GBK.
        QCOMPARE(gwTextLenReply(uid, "so", "名=1;"), QStringLiteral("sqlgw;00112233aabbccdd;so;len=00006;名=1;"));
        // A UID is text from the device: a '%' in it stays as it is.
        QCOMPARE(gwTextLenReply(QStringLiteral("%1%2abcdefghijkl"), "so", "a=1;"), QStringLiteral("sqlgw;%1%2abcdefghijkl;so;len=00005;a=1;"));
        QCOMPARE(makeGwHead(GwKind::Text, QStringLiteral("%1%2abcdefghijkl"), 7), QByteArray("sqlgw;%1%2abcdefghijkl;len=00007"));
        const QString big(100000, u'x');
        QVERIFY(gwTextLenReply(uid, "qo", big).startsWith(QStringLiteral("sqlgw;00112233aabbccdd;qo;len=100001;x")));
        QCOMPARE(gwJsonReply(nlohmann::ordered_json{{"uid", "u"}, {"exeres", "名"}}),
                 QStringLiteral("dbgw;len=000025{\"uid\":\"u\",\"exeres\":\"名\"}"));
    }

    void textBody()
    {
        const GwTextCommand c = parseGwText(QStringLiteral("&&sqlcmd=insert; note=a=b;;flag;\r\nCNT=3"));
        QCOMPARE(int(c.pairs.size()), 4);
        QCOMPARE(c.value("&&SQLCMD"), QStringLiteral("insert"));
        QCOMPARE(c.value("note"), QStringLiteral("a=b"));
        QCOMPARE(c.pairs[2].first, QString());
        QCOMPARE(c.pairs[2].second, QStringLiteral("flag"));
        QCOMPARE(c.value("cnt"), QStringLiteral("3"));
    }

    void jsonText_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::addRow("float as written") << R"({"v":1.50})" << "1.50";
        QTest::addRow("exponent") << R"({"v":1e3})" << "1e3";
        QTest::addRow("integer") << R"({"v":-42})" << "-42";
        QTest::addRow("null") << R"({"v":null})" << "null";
        QTest::addRow("bool") << R"({"v":true})" << "true";
        QTest::addRow("string") << R"({"v":"名"})" << "名";
        QTest::addRow("first of a repeated key") << R"({"v":"a","v":"b"})" << "a";
        QTest::addRow("object") << R"({"v":{"a":2.0}})" << R"({"a":"2.0"})";
    }
    void jsonText()
    {
        QFETCH(QString, json);
        QFETCH(QString, text);
        const auto doc = parseGwJson(json);
        QVERIFY(doc && doc->is_object());
        QCOMPARE(gwJsonText((*doc)["v"]), text);
    }

    void jsonRefused_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addRow("truncated") << "{\"uid\":\"a";
        QTest::addRow("trailing") << "{} x";
        QTest::addRow("too deep") << QString(200, QLatin1Char('[')) + QString(200, QLatin1Char(']'));
    }
    void jsonRefused()
    {
        QFETCH(QString, json);
        QVERIFY(!parseGwJson(json));
    }

    void statements()
    {
        GwTable t{QStringLiteral("da]ta"), {{QStringLiteral("a"), GwValueKind::Number}, {QStringLiteral("b`c"), GwValueKind::Text}}};
        const std::vector<GwAssignment> set{{&t.columns[0], QVariant("1")}, {&t.columns[1], QVariant("x")}};
        QCOMPARE(gwInsertStatement(GwDialect::MySql, t, set).sql, QStringLiteral("INSERT INTO `da]ta` (`a`,`b``c`) VALUES (?,?)"));
        QCOMPARE(gwInsertStatement(GwDialect::MsSql, t, set).sql, QStringLiteral("INSERT INTO [da]]ta] ([a],[b`c]) VALUES (?,?)"));
        // The device's condition follows as it wrote it; an empty one updates every row.
        const GwStatement up = gwUpdateStatement(GwDialect::MsSql, t, set, QStringLiteral("where a in (2,3)"));
        QCOMPARE(up.sql, QStringLiteral("UPDATE [da]]ta] SET [a] = ?, [b`c] = ? where a in (2,3)"));
        QCOMPARE(up.values, (QVariantList{"1", "x"}));
        QVERIFY(up.bindSql.isEmpty());
        // MySQL takes the values in session variables, set by a bound statement first.
        const GwStatement myUp = gwUpdateStatement(GwDialect::MySql, t, set, QStringLiteral("  "));
        QCOMPARE(myUp.bindSql, QStringLiteral("SET @gw_s1 = ?, @gw_s2 = ?"));
        QCOMPARE(myUp.sql, QStringLiteral("UPDATE `da]ta` SET `a` = @gw_s1, `b``c` = @gw_s2"));
        QCOMPARE(myUp.values, (QVariantList{"1", "x"}));
        GwProc p{QStringLiteral("p"), {{QStringLiteral("x"), "int", GwValueKind::Number, GwParam::In},
                                       {QStringLiteral("y"), "int", GwValueKind::Number, GwParam::InOut},
                                       {QStringLiteral("z"), "int", GwValueKind::Number, GwParam::Out}}};
        const GwCall my = gwCallStatement(GwDialect::MySql, p, {QVariant(1), QVariant(2)});
        QCOMPARE(my.sql, QStringLiteral("CALL `p`(@gw_p1,@gw_p2,@gw_p3)"));
        QCOMPARE(my.prepare, (QStringList{QStringLiteral("SET @gw_p1 = ?"), QStringLiteral("SET @gw_p2 = ?")}));
        QCOMPARE(my.prepareValues, (QVariantList{1, 2}));
        QCOMPARE(gwCallStatement(GwDialect::MsSql, p, {}).sql, QStringLiteral("{? = call [p](?,?,?)}"));
    }

    void values_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("null");
        QTest::addRow("number") << int(GwValueKind::Number) << "12" << true << false;
        QTest::addRow("float") << int(GwValueKind::Number) << "-1.5e3" << true << false;
        QTest::addRow("null") << int(GwValueKind::Number) << "null" << true << true;
        QTest::addRow("NULL is text") << int(GwValueKind::Number) << "NULL" << false << false;
        QTest::addRow("words") << int(GwValueKind::Number) << "12 apples" << false << false;
        QTest::addRow("blank") << int(GwValueKind::Number) << "" << false << false;
        QTest::addRow("inf") << int(GwValueKind::Number) << "inf" << false << false;
        QTest::addRow("text null") << int(GwValueKind::Text) << "null" << true << false;
        QTest::addRow("unsupported") << int(GwValueKind::Other) << "x" << false << false;
    }
    void values()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(bool, null);
        const auto v = gwBindValue(GwValueKind(kind), text);
        QCOMPARE(bool(v), ok);
        if (v)
            QCOMPARE(v->isNull(), null);
    }

    void kinds()
    {
        QCOMPARE(gwValueKind("VARCHAR"), GwValueKind::Text);
        QCOMPARE(gwValueKind("bigint"), GwValueKind::Number);
        QCOMPARE(gwValueKind("decimal"), GwValueKind::Number);
        QCOMPARE(gwValueKind("datetime"), GwValueKind::DateTime);
        QCOMPARE(gwValueKind("blob"), GwValueKind::Other);
    }
};

QTEST_APPLESS_MAIN(TestGwFrame)
#include "tst_gwframe.moc"
