#include <optional>

#include <QTemporaryDir>
#include <QTest>

#include "core/app/operatorlock.h"
#include "core/helpers/inifile.h"
#include "core/helpers/prompter.h"
#include "core/helpers/strhelpers.h"

// The operator lock: which of start, exit and the menu groups ask, and what they accept.
class TestOperatorLock : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstCheckStoresDefaults();
    void matrix_data();
    void matrix();
    void oldScrambledPasswordIsRestoredHashed();
    void emptyStoredPasswordMatchesOnlyEmpty();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<IniFile> m_ini;
};

void TestOperatorLock::init()
{
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral(BRIMLO_TEST_TMP "/oplock-XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_ini = std::make_unique<IniFile>(m_dir->filePath(QStringLiteral("brimlo.ini")));
}

void TestOperatorLock::firstCheckStoresDefaults()
{
    ScriptedPrompter p;
    QVERIFY(CheckOperatorPwdByMode(*m_ini, p, opm_startup));
    QVERIFY(p.shown().empty());
    IniFile onDisk(m_ini->fileName());
    QCOMPARE(onDisk.readString(QStringLiteral("SerCfg"), QStringLiteral("enpwd")), QStringLiteral("0"));
    QCOMPARE(onDisk.readInteger(QStringLiteral("SerCfg"), QStringLiteral("pwdmode"), -1), 0);
    const QString pwd = onDisk.readString(QStringLiteral("SerCfg"), QStringLiteral("pwd"));
    QVERIFY(isHashedPassword(pwd));
    QVERIFY(!pwd.contains(QStringLiteral("123")));
    QVERIFY(checkPassword(pwd, QStringLiteral("123"), QString::fromLatin1(kDefaultScramblerKey)).matched);
}

void TestOperatorLock::matrix_data()
{
    QTest::addColumn<bool>("enpwd");
    QTest::addColumn<int>("pwdmode");
    QTest::addColumn<QString>("check"); // "start", "exit" or "menu"
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("result");

    const std::optional<QString> cancel;
    const std::optional<QString> right = QStringLiteral("secret");
    const std::optional<QString> wrong = QStringLiteral("Secret");
    const std::optional<QString> longer = QStringLiteral("secret ");

    QTest::addRow("off, start") << false << 0 << "start" << right << false << true;
    QTest::addRow("off, exit") << false << 0 << "exit" << right << false << true;
    QTest::addRow("off, menu") << false << 0 << "menu" << right << false << true;
    QTest::addRow("mode 0, start never asks") << true << 0 << "start" << cancel << false << true;
    QTest::addRow("mode 0, exit right") << true << 0 << "exit" << right << true << true;
    QTest::addRow("mode 0, exit wrong case") << true << 0 << "exit" << wrong << true << false;
    QTest::addRow("mode 0, exit trailing blank") << true << 0 << "exit" << longer << true << false;
    QTest::addRow("mode 0, exit cancelled") << true << 0 << "exit" << cancel << true << false;
    QTest::addRow("mode 1, start") << true << 1 << "start" << cancel << false << true;
    QTest::addRow("mode 1, exit") << true << 1 << "exit" << cancel << false << true;
    QTest::addRow("mode 1, menu right") << true << 1 << "menu" << right << true << true;
    QTest::addRow("mode 1, menu cancelled") << true << 1 << "menu" << cancel << true << false;
    QTest::addRow("mode 0, menu wrong") << true << 0 << "menu" << wrong << true << false;
    QTest::addRow("mode 2, exit") << true << 2 << "exit" << cancel << false << true;
}

void TestOperatorLock::matrix()
{
    QFETCH(bool, enpwd);
    QFETCH(int, pwdmode);
    QFETCH(QString, check);
    QFETCH(std::optional<QString>, answer);
    QFETCH(bool, asked);
    QFETCH(bool, result);

    m_ini->writeBool(QStringLiteral("SerCfg"), QStringLiteral("enpwd"), enpwd);
    m_ini->writeInteger(QStringLiteral("SerCfg"), QStringLiteral("pwdmode"), pwdmode);
    m_ini->writeString(QStringLiteral("SerCfg"), QStringLiteral("pwd"), hashPassword(QStringLiteral("secret"), 1000));
    ScriptedPrompter p;
    p.queuePassword(answer);

    bool got = false;
    if (check == QLatin1String("start"))
        got = CheckOperatorPwdByMode(*m_ini, p, opm_startup);
    else if (check == QLatin1String("exit"))
        got = CheckOperatorPwdByMode(*m_ini, p, opm_exit);
    else
        got = CheckOperatorPwd(*m_ini, p);

    QCOMPARE(got, result);
    const auto shown = p.shown();
    QCOMPARE(!shown.empty(), asked);
    if (asked) {
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].kind, ScriptedPrompter::Kind::Password);
        QCOMPARE(shown[0].caption, QStringLiteral("输入口令"));
        QCOMPARE(shown[0].text, QStringLiteral("输入口令："));
    }
}

void TestOperatorLock::oldScrambledPasswordIsRestoredHashed()
{
    const QString key = QString::fromLatin1(kDefaultScramblerKey);
    m_ini->writeBool(QStringLiteral("SerCfg"), QStringLiteral("enpwd"), true);
    m_ini->writeInteger(QStringLiteral("SerCfg"), QStringLiteral("pwdmode"), 0);
    m_ini->writeString(QStringLiteral("SerCfg"), QStringLiteral("pwd"), xorhexstr(QStringLiteral("456"), key));

    ScriptedPrompter p;
    p.queuePassword(QStringLiteral("457"));
    QVERIFY(!CheckOperatorPwdByMode(*m_ini, p, opm_exit));
    QCOMPARE(m_ini->readString(QStringLiteral("SerCfg"), QStringLiteral("pwd")), xorhexstr(QStringLiteral("456"), key));

    p.queuePassword(QStringLiteral("456"));
    QVERIFY(CheckOperatorPwdByMode(*m_ini, p, opm_exit));
    IniFile onDisk(m_ini->fileName());
    const QString stored = onDisk.readString(QStringLiteral("SerCfg"), QStringLiteral("pwd"));
    QVERIFY(isHashedPassword(stored));

    p.queuePassword(QStringLiteral("456"));
    QVERIFY(CheckOperatorPwd(*m_ini, p));
    p.queuePassword(QStringLiteral("123"));
    QVERIFY(!CheckOperatorPwd(*m_ini, p));
}

void TestOperatorLock::emptyStoredPasswordMatchesOnlyEmpty()
{
    m_ini->writeBool(QStringLiteral("SerCfg"), QStringLiteral("enpwd"), true);
    m_ini->writeString(QStringLiteral("SerCfg"), QStringLiteral("pwd"), QString());
    ScriptedPrompter p;
    p.queuePassword(QStringLiteral("123"));
    QVERIFY(!CheckOperatorPwd(*m_ini, p));
    p.queuePassword(QString());
    QVERIFY(CheckOperatorPwd(*m_ini, p));
}

QTEST_APPLESS_MAIN(TestOperatorLock)
#include "tst_operatorlock.moc"
