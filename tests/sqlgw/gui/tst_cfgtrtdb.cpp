/*
 * Drives the gateway's settings dialog from both sides: stored name=value lines go in through
 * SetGUICfg, widgets are filled or clicked, and GetGUICfg writes lines back or refuses. What the
 * dialog tells the operator lands in one shared scripted prompter, emptied before each test, so a
 * test can compare exactly the texts it caused. Each test builds its own dialogs; where input is
 * refused, the caller's lines must come back unchanged. The connection test needs the MariaDB
 * account from the fixture, and the master list works on a console database opened within its
 * test.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include "core/helpers/langtext.h"
#include "core/helpers/namevaluelist.h"
#include "core/helpers/prompter.h"
#include "fixtures/testdb.h"
#include "sqlgw/gui/cfgtrtdb.h"

// The gateway's settings dialog: every field through the settings lines, the key check, the
// SQL type defaults, the connection test against MariaDB and the module's master list.
class TestCfgTrtdb : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase once before the tests and init before each test and data row; a
    // slot ending in _data fills the rows for the test of the same name.
    void initTestCase();
    void init();
    void roundTripsEveryField();
    void designValuesAndAddresses();
    void portFieldsRefuseWhatIsNoPort_data();
    void portFieldsRefuseWhatIsNoPort();
    void keyRefused_data();
    void keyRefused();
    void sqlTypeSetsDefaults_data();
    void sqlTypeSetsDefaults();
    void connectionTest_data();
    void connectionTest();
    void mastersOfTheModule();

private:
    ScriptedPrompter m_prompter;
    testdb::MariaDbInfo m_maria;
};

void TestCfgTrtdb::initTestCase()
{
    // The language texts have to be loaded first, since keyRefused compares the dialog's message
    // with getmsgstr.
    QVERIFY(loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources")));
    setPrompter(&m_prompter);
    m_maria = testdb::readMariaDbInfo();
    // A failure here ends the whole run, because Qt Test runs no test after a failed initTestCase.
    QVERIFY2(m_maria.error.isEmpty(), qPrintable(m_maria.error));
}

// Without this a text from one data row would be counted in the next, and the checks for one text
// or none would fail.
void TestCfgTrtdb::init() { m_prompter.clear(); }

void TestCfgTrtdb::roundTripsEveryField()
{
    // The ports, timeouts and reconnect threshold differ from the dialog's design values, so a
    // control that was not filled cannot pass by chance.
    TTrtdb_Info want;
    want.Mainid = 41;
    want.Parentid = 9;
    want.ServerListIP = QStringLiteral("127.0.0.1");
    want.ServerListPort = 40123;
    want.TCPIP通讯超时 = 77;
    want.CommProt = 0;
    want.加密方式 = 1;
    want.MasterRTUPort = 9700;
    want.MirrowMemo = QStringLiteral("一号网关");
    want.WorkState = -1;
    want.Imgindex = 1;
    want.TransMode = 2;
    // Eight bytes show as 16 hex digits, the high half of each byte first: 0x01 gives "01" and
    // 0xAB gives "AB".
    want.SlaveSerSHkey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    want.SlaveSershtmo = 2500;
    want.数据库类型 = QStringLiteral("MySQL");
    want.数据库IP = QStringLiteral("10.1.2.3");
    want.数据库端口 = 3307;
    want.数据库用户名 = QStringLiteral("gwuser");
    // The value holds an equals sign of its own, so its line has to be split at the first one; the
    // semicolon must come through as well.
    want.数据库口令 = QStringLiteral("p;w=1");
    want.数据库名称 = QStringLiteral("plant");
    want.数据库隔离级别 = 3;
    want.重置数据库连接阀值 = 555;
    // Fields without a control go back as 0.
    want.Mastertmo = 0;
    want.MastertmoCntDisc = 0;
    want.SlaveSersh = 0;
    NameValueList in;
    trtdbinfotots(want, in);

    Tcfgtrtdbw w;
    w.SetGUICfg(in.lines());
    QCOMPARE(w.数据库口令->echoMode(), QLineEdit::Password);
    QCOMPARE(w.ed_sershark->text(), QStringLiteral("0123456789ABCDEF"));
    QCOMPARE(w.SQL数据库类型->currentText(), QStringLiteral("MySQL"));
    // The blank at the end belongs to the item's text, and the comparison is exact.
    QCOMPARE(w.co数据隔离级别->currentText(), QStringLiteral("RepeatableRead "));
    // A line the dialog has no field for: GetGUICfg must merge into the caller's list, not replace
    // it.
    QStringList out{QStringLiteral("Other=kept")};
    QVERIFY(w.GetGUICfg(out));
    QVERIFY(m_prompter.texts().isEmpty());
    const NameValueList lines(out);
    QCOMPARE(lines.value(QStringLiteral("Other")), QStringLiteral("kept"));
    QCOMPARE(lines.value(QStringLiteral("SlaveSershKey")), QStringLiteral("0123456789ABCDEF"));
    TTrtdb_Info got;
    // Reading the written lines back into a record tests the dialog together with both
    // conversions, to lines and from lines.
    QCOMPARE(tstotrtdbinfo(lines, got), 1);
    QCOMPARE(got, want);
}

void TestCfgTrtdb::designValuesAndAddresses()
{
    Tcfgtrtdbw w;
    QCOMPARE(w.windowTitle(), QStringLiteral("配置数据转发模块基本参数"));
    QCOMPARE(w.ServerListPort->value(), 55533);
    QCOMPARE(w.sqlserverport->value(), 1433);
    QCOMPARE(w.TCPIP通讯超时->value(), 1800);
    QCOMPARE(w.se_sesharktmo->value(), 1000);
    QCOMPARE(w.重置数据库连接阀值->value(), 1000);
    // These lines name neither an address nor a key, so the checks below see what the dialog fills
    // in by itself.
    w.SetGUICfg({QStringLiteral("MAINID=1"), QStringLiteral("PARENTID=2"), QStringLiteral("ServerListPort=1"),
                 QStringLiteral("Mastertmo=0"), QStringLiteral("Slavetmo=1"), QStringLiteral("SqlServerPort=1")});
    // "0.0.0.0" first and chosen, then the local addresses (loopback among them).
    QCOMPARE(w.ServerListIP->itemText(0), QStringLiteral("0.0.0.0"));
    QCOMPARE(w.ServerListIP->currentText(), QStringLiteral("0.0.0.0"));
    // findText gives -1 for a missing text, so a result above 0 means found, and behind the first
    // entry.
    QVERIFY(w.ServerListIP->findText(QStringLiteral("127.0.0.1")) > 0);
    // An empty key takes the default key.
    QCOMPARE(w.ed_sershark->text(), QString::fromLatin1(kDefaultLinkKey));
}

void TestCfgTrtdb::portFieldsRefuseWhatIsNoPort_data()
{
    // The stored name and the widget's object name can differ: the MasterRTUPort line is shown by
    // semasterrtuport.
    QTest::addColumn<QString>("key");    // the stored line the field shows
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("value");
    const struct
    {
        const char *key, *field, *caption;
    } fields[] = {{"ServerListPort", "ServerListPort", "监听端口："},
                  {"MasterRTUPort", "semasterrtuport", "端口："},
                  {"SqlServerPort", "sqlserverport", "数据库端口："}};
    // 0 and 65536 lie just outside the range. 70000 would turn into the valid port 4464 if it were
    // cut to 16 bits before the check.
    for (const auto &f : fields)
        for (int v : {0, 65536, 70000})
            QTest::addRow("%s %d", f.field, v) << f.key << f.field << QString::fromUtf8(f.caption) << v;
}

void TestCfgTrtdb::portFieldsRefuseWhatIsNoPort()
{
    QFETCH(QString, key);
    QFETCH(QString, field);
    QFETCH(QString, caption);
    QFETCH(int, value);
    Tcfgtrtdbw w;
    NameValueList stored(QStringList{QStringLiteral("MAINID=1"), QStringLiteral("PARENTID=2"),
                                     QStringLiteral("ServerListPort=1"), QStringLiteral("Mastertmo=0"),
                                     QStringLiteral("Slavetmo=1"), QStringLiteral("SqlServerPort=1")});
    // Puts the bad value over the good one; MasterRTUPort is not among the base lines and is
    // added.
    stored.setValue(key, QString::number(value));
    w.SetGUICfg(stored.lines());
    // A stored value is shown as it is, not clamped into a range.
    auto *spin = w.findChild<QSpinBox *>(field);
    // findChild searches by object name and gives null when nothing matches, so this has to pass
    // before spin is used.
    QVERIFY(spin);
    QCOMPARE(spin->value(), value);
    const QStringList before{QStringLiteral("x=1")};
    QStringList lines = before;
    QVERIFY(!w.GetGUICfg(lines));
    QCOMPARE(lines, before);
    // QCOMPARE leaves the function when it fails, so front() below is not reached with an empty
    // list.
    QCOMPARE(m_prompter.texts().size(), 1);
    const QString text = m_prompter.texts().front();
    QVERIFY2(text.startsWith(caption) && text.contains(u"1 到 65535") && text.contains(QString::number(value)),
             qPrintable(text));
    // OK keeps the dialog open; a port in range is taken.
    w.show();
    w.okButton->click();
    // The show() above matters: a dialog that was not shown would be invisible whatever OK did.
    QVERIFY(w.isVisible());
    // The highest port allowed, set in the same dialog, shows that an earlier refusal does not
    // block a later success.
    spin->setValue(65535);
    QVERIFY(w.GetGUICfg(lines));
    QCOMPARE(NameValueList(lines).value(key), QStringLiteral("65535"));
}

void TestCfgTrtdb::keyRefused_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("accepted");
    // Lower case is accepted, and keyRefused expects it written in upper case.
    QTest::addRow("16 hex") << "a7e2093cf5d81b6e" << true;
    QTest::addRow("15 digits") << "A7E2093CF5D81B6" << false;
    QTest::addRow("empty") << "" << false;
    // This key and the next are 16 characters long, so a check of the length alone would let them
    // through.
    QTest::addRow("not hex") << "A7E2093CF5D81B6G" << false;
    QTest::addRow("blank inside") << "A7E2 93CF5D81B6E" << false;
}

void TestCfgTrtdb::keyRefused()
{
    QFETCH(QString, key);
    QFETCH(bool, accepted);
    Tcfgtrtdbw w;
    w.SetGUICfg({QStringLiteral("MAINID=1"), QStringLiteral("PARENTID=2"), QStringLiteral("ServerListPort=1"),
                 QStringLiteral("Mastertmo=0"), QStringLiteral("Slavetmo=1"), QStringLiteral("SqlServerPort=1")});
    // Has to follow SetGUICfg, which puts the default key into an empty field; the "empty" row
    // would otherwise test that key.
    w.ed_sershark->setText(key);
    const QStringList before{QStringLiteral("x=1")};
    QStringList lines = before;
    QCOMPARE(w.GetGUICfg(lines), accepted);
    if (accepted) {
        QCOMPARE(NameValueList(lines).value(QStringLiteral("SlaveSershKey")), key.toUpper());
        QVERIFY(m_prompter.texts().isEmpty());
    } else {
        QCOMPARE(lines, before);
        QCOMPARE(m_prompter.texts(), QStringList{getmsgstr(QStringLiteral("msg_serkeymust8byte"))});
    }
    // OK closes the dialog only with a key that is written.
    w.show();
    w.okButton->click();
    QCOMPARE(w.isVisible(), !accepted);
    // A new QDialog starts with the result Rejected, so a refused OK must leave it there.
    QCOMPARE(w.result() == QDialog::Accepted, accepted);
}

void TestCfgTrtdb::sqlTypeSetsDefaults_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addRow("MSSQL") << "MSSQL" << 1433 << "mssqldb";
    QTest::addRow("MySQL") << "MySQL" << 3306 << "mysqldb";
}

void TestCfgTrtdb::sqlTypeSetsDefaults()
{
    QFETCH(QString, type);
    QFETCH(int, port);
    QFETCH(QString, database);
    Tcfgtrtdbw w;
    // Neither 1 nor "x" is a default of any type in the table, so a change shows at once.
    w.sqlserverport->setValue(1);
    w.数据库名称->setText(QStringLiteral("x"));
    const int index = w.SQL数据库类型->findText(type);
    w.SQL数据库类型->setCurrentIndex(index);
    // Only the operator's choice sets them, not showing a record.
    QCOMPARE(w.sqlserverport->value(), 1);
    // Qt emits activated when a user picks an item, not on setCurrentIndex, so the test sends the
    // signal itself.
    emit w.SQL数据库类型->activated(index);
    QCOMPARE(w.sqlserverport->value(), port);
    QCOMPARE(w.数据库名称->text(), database);
}

void TestCfgTrtdb::connectionTest_data()
{
    QTest::addColumn<QString>("password"); // "*" stands for the fixture's
    QTest::addColumn<bool>("ok");
    QTest::addRow("right account") << "*" << true;
    QTest::addRow("wrong password") << "wrong-Pa55word" << false;
}

void TestCfgTrtdb::connectionTest()
{
    QFETCH(QString, password);
    QFETCH(bool, ok);
    Tcfgtrtdbw w;
    w.SQL数据库类型->setCurrentText(QStringLiteral("MySQL"));
    w.数据库服务器IP->setText(m_maria.host);
    w.sqlserverport->setValue(m_maria.port);
    w.数据库用户名->setText(m_maria.user);
    w.数据库口令->setText(password == u"*" ? m_maria.password : password);
    w.数据库名称->setText(m_maria.database);
    QSignalSpy done(&w, &Tcfgtrtdbw::connectionTested);
    w.testButton->click();
    // The window's thread goes on; the answer comes through its event loop.
    QVERIFY(!w.testButton->isEnabled());
    // wait() notices a signal that arrives while it runs. No event loop has turned since the
    // click, so the answer cannot have come earlier.
    QVERIFY(done.wait(15000));
    QVERIFY(w.testButton->isEnabled());
    QCOMPARE(done.first().at(0).toBool(), ok);
    const QString text = done.first().at(1).toString();
    // The operator sees one message, with the same text the signal carries.
    QCOMPARE(m_prompter.texts(), QStringList{text});
    if (ok) {
        QCOMPARE(text, QStringLiteral("数据库连接测试成功"));
    } else {
        QVERIFY(!text.isEmpty());
        // In the failing row this is the password as typed; the error shown must not repeat it.
        QVERIFY2(!text.contains(password), qPrintable(text));
    }
}

void TestCfgTrtdb::mastersOfTheModule()
{
    testdb::ConsoleDb console(QStringLiteral("cfgtrtdb"));
    const QStringList lines{QStringLiteral("MAINID=5"), QStringLiteral("PARENTID=2"), QStringLiteral("ServerListPort=1"),
                            QStringLiteral("Mastertmo=0"), QStringLiteral("Slavetmo=1"), QStringLiteral("SqlServerPort=1")};
    {
        Tcfgtrtdbw w;
        // The connection is set before SetGUICfg, which loads the masters stored for the MAINID in
        // the lines.
        w.SetCfgmirroweDBConnect(console.db());
        w.SetGUICfg(lines);
        QCOMPARE(w.masters->rowCount(), 0);
        w.masterUid->setText(QStringLiteral("aabbccddeeff0011"));
        // The first master goes in through the field and button, the second through addMaster, so
        // both ways are covered.
        w.addMasterButton->click();
        QVERIFY(w.addMaster(QStringLiteral("1122334455667788"), QStringLiteral("second")));
        QCOMPARE(w.masters->rowCount(), 2);
        QCOMPARE(w.masters->item(0, 0)->text(), QStringLiteral("aabbccddeeff0011"));
    }
    QSqlQuery q(console.db());
    QVERIFY(q.exec(QStringLiteral("select count(*) from WNQ_AUTHLST where PARENT = 5")) && q.next());
    QCOMPARE(q.value(0).toInt(), 2);
    q.finish();
    // Another module sees none of them.
    Tcfgtrtdbw other;
    other.SetCfgmirroweDBConnect(console.db());
    QStringList otherLines = lines;
    otherLines[0] = QStringLiteral("MAINID=6");
    other.SetGUICfg(otherLines);
    QCOMPARE(other.masters->rowCount(), 0);
    Tcfgtrtdbw again;
    again.SetCfgmirroweDBConnect(console.db());
    again.SetGUICfg(lines);
    QCOMPARE(again.masters->rowCount(), 2);
    // Takes a row number; after row 0 is gone the second master moves up into its place.
    QVERIFY(again.deleteMaster(0));
    QCOMPARE(again.masters->rowCount(), 1);
    QCOMPARE(again.masters->item(0, 0)->text(), QStringLiteral("1122334455667788"));
}

// Supplies main() with the application object that widgets need. The Q_OBJECT class stands in a
// .cpp file, so its moc output is included below.
QTEST_MAIN(TestCfgTrtdb)
#include "tst_cfgtrtdb.moc"
