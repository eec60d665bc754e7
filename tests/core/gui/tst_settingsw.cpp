#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include "core/app/mainguicfg.h"
#include "core/gui/settingsw.h"
#include "core/helpers/inifile.h"
#include "core/helpers/prompter.h"
#include "core/helpers/strhelpers.h"

// The settings window: brimlo.ini and the start-with-the-system entry, in a test folder with a
// systemctl that only logs what it was asked.
class TestSettingsw : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void writesTheSettings();
    void refusesBadInput_data();
    void refusesBadInput();
    void startWithSystem_data();
    void startWithSystem();
    void failedSystemctlKeepsTheChoice();

private:
    TsettingswServices services();
    QString systemctlLog() const;
    void writeSystemctl(int exitCode);
    void choose(Tsettingsw &w, TStartWithSys choice);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<IniFile> m_ini;
    ScriptedPrompter m_prompter;
    QStringList m_picks;
};

void TestSettingsw::init()
{
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral(BRIMLO_TEST_TMP "/settingsw-XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_ini = std::make_unique<IniFile>(m_dir->filePath(QStringLiteral("brimlo.ini")));
    m_prompter.clear();
    setPrompter(&m_prompter);
    m_picks.clear();
    writeSystemctl(0);
}

void TestSettingsw::cleanup()
{
    setPrompter(nullptr);
}

void TestSettingsw::writeSystemctl(int exitCode)
{
    QFile f(m_dir->filePath(QStringLiteral("systemctl")));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\nexit %2\n")
                .arg(m_dir->filePath(QStringLiteral("systemctl.log")))
                .arg(exitCode)
                .toUtf8());
    f.close();
    QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

QString TestSettingsw::systemctlLog() const
{
    QFile f(m_dir->filePath(QStringLiteral("systemctl.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TsettingswServices TestSettingsw::services()
{
    TsettingswServices s;
    s.ini = m_ini.get();
    s.servicePaths = {m_dir->filePath(QStringLiteral("units")), m_dir->filePath(QStringLiteral("autostart")),
                      m_dir->filePath(QStringLiteral("systemctl"))};
    s.guardProgram = m_dir->filePath(QStringLiteral("bin/ombrith"));
    s.consoleProgram = m_dir->filePath(QStringLiteral("bin/tarnex"));
    s.selectExe = [this](QWidget *, QString &file) {
        if (m_picks.isEmpty())
            return false;
        file = m_picks.takeFirst();
        return true;
    };
    return s;
}

void TestSettingsw::choose(Tsettingsw &w, TStartWithSys choice)
{
    w.cbb_startwithsys->setCurrentIndex(w.cbb_startwithsys->findData(int(choice)));
}

void TestSettingsw::writesTheSettings()
{
    m_ini->writeString(QStringLiteral("BindApp"), QStringLiteral("app7"), QStringLiteral("/opt/old"));
    {
        Tsettingsw w(services());
        QCOMPARE(w.bindApps(), QStringList{QStringLiteral("/opt/old")});
        w.edt_resttimes->setText(QStringLiteral("8:30; 17:05"));
        w.cb_startmin->setChecked(true);
        w.cb_enpwd->setChecked(true);
        w.cbb_pwdmode->setCurrentIndex(1);
        w.edt_newpwd->setText(QStringLiteral("s3cret"));
        w.edt_newpwd2->setText(QStringLiteral("s3cret"));
        m_picks = {QStringLiteral("/opt/a"), QStringLiteral("/opt/b"), QStringLiteral("/opt/a")};
        QVERIFY(w.addBindApp());
        QVERIFY(w.addBindApp());
        QVERIFY(!w.addBindApp()); // already bound
        QVERIFY(!w.addBindApp()); // dialog cancelled
        w.lst_bindapp->setCurrentRow(0);
        w.removeBindApp();
        QVERIFY(w.applySettings());
    }
    QVERIFY(m_prompter.texts().isEmpty());
    IniFile disk(m_ini->fileName());
    QCOMPARE(disk.readString(QStringLiteral("GUICfg"), QStringLiteral("resttimes")), QStringLiteral("08:30;17:05"));
    const TMainGuiCfg cfg = readMainGuiCfg(disk);
    QVERIFY(cfg.startMinimized);
    QCOMPARE(cfg.restartTimes, (QList<QTime>{QTime(8, 30), QTime(17, 5)}));
    QCOMPARE(cfg.bindApps, (QStringList{QStringLiteral("/opt/a"), QStringLiteral("/opt/b")}));
    QCOMPARE(disk.sectionKeys(QStringLiteral("BindApp")), (QStringList{QStringLiteral("app0"), QStringLiteral("app1")}));
    QVERIFY(disk.readBool(QStringLiteral("SerCfg"), QStringLiteral("enpwd"), false));
    QCOMPARE(disk.readInteger(QStringLiteral("SerCfg"), QStringLiteral("pwdmode"), 0), 1);
    const QString pwd = disk.readString(QStringLiteral("SerCfg"), QStringLiteral("pwd"));
    QVERIFY(isHashedPassword(pwd));
    bool rehash = false;
    QVERIFY(checkPassword(pwd, QStringLiteral("s3cret"), &rehash));
    QCOMPARE(disk.readInteger(QStringLiteral("GUICfg"), QStringLiteral("startwithsys"), -1), int(sws_none));

    // Opened again, the window shows what was stored; leaving the password empty keeps it.
    Tsettingsw again(services());
    QCOMPARE(again.edt_resttimes->text(), QStringLiteral("08:30;17:05"));
    QVERIFY(again.cb_startmin->isChecked());
    QVERIFY(again.cb_enpwd->isChecked());
    QCOMPARE(again.cbb_pwdmode->currentData().toInt(), 1);
    QCOMPARE(again.bindApps(), cfg.bindApps);
    QVERIFY(again.applySettings());
    QCOMPARE(IniFile(m_ini->fileName()).readString(QStringLiteral("SerCfg"), QStringLiteral("pwd")), pwd);
}

void TestSettingsw::refusesBadInput_data()
{
    QTest::addColumn<QString>("times");
    QTest::addColumn<QString>("pwd1");
    QTest::addColumn<QString>("pwd2");
    QTest::addColumn<QString>("app"); // a program bound to the console
    QTest::addRow("time not HH:mm") << QStringLiteral("08:30;soon") << QString() << QString() << QString();
    QTest::addRow("hour out of range") << QStringLiteral("25:00") << QString() << QString() << QString();
    QTest::addRow("passwords differ") << QString() << QStringLiteral("one") << QStringLiteral("two") << QString();
    QTest::addRow("program name with a control character")
        << QString() << QString() << QString() << QStringLiteral("/opt/a\x01b");
}

void TestSettingsw::refusesBadInput()
{
    QFETCH(QString, times);
    QFETCH(QString, pwd1);
    QFETCH(QString, pwd2);
    QFETCH(QString, app);
    Tsettingsw w(services());
    if (!app.isEmpty()) {
        m_picks = {app};
        QVERIFY(w.addBindApp());
    }
    w.edt_resttimes->setText(times);
    w.edt_newpwd->setText(pwd1);
    w.edt_newpwd2->setText(pwd2);
    w.cb_startmin->setChecked(true);
    choose(w, sws_autostart);
    w.show();
    w.accept();
    QVERIFY(w.isVisible()); // stays open
    QCOMPARE(m_prompter.texts().size(), 1);
    QVERIFY(!QFile::exists(m_ini->fileName()));
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("autostart/tarnex.desktop"))));
}

void TestSettingsw::startWithSystem_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addRow("guard, then none") << int(sws_guard) << int(sws_none);
    QTest::addRow("autostart, then none") << int(sws_autostart) << int(sws_none);
    QTest::addRow("guard, then autostart") << int(sws_guard) << int(sws_autostart);
    QTest::addRow("autostart, then guard") << int(sws_autostart) << int(sws_guard);
}

void TestSettingsw::startWithSystem()
{
    QFETCH(int, first);
    QFETCH(int, second);
    const QString unit = m_dir->filePath(QStringLiteral("units/BRMGUARD.service"));
    const QString desktop = m_dir->filePath(QStringLiteral("autostart/tarnex.desktop"));
    auto check = [&](int choice) {
        QCOMPARE(QFile::exists(unit), choice == sws_guard);
        QCOMPARE(QFile::exists(desktop), choice == sws_autostart);
        QCOMPARE(IniFile(m_ini->fileName()).readInteger(QStringLiteral("GUICfg"), QStringLiteral("startwithsys"), -1),
                 choice);
    };
    {
        Tsettingsw w(services());
        choose(w, TStartWithSys(first));
        QVERIFY(w.applySettings());
    }
    check(first);
    if (first == sws_guard) {
        QFile f(unit);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // The guard with the console's file name as its argument.
        QVERIFY2(text.contains(QStringLiteral("ExecStart=\"%1\" \"%2\"")
                                   .arg(m_dir->filePath(QStringLiteral("bin/ombrith")),
                                        m_dir->filePath(QStringLiteral("bin/tarnex")))),
                 qPrintable(text));
        QCOMPARE(systemctlLog(), QStringLiteral("--user enable BRMGUARD.service\n"));
    }
    {
        Tsettingsw w(services());
        QCOMPARE(w.cbb_startwithsys->currentData().toInt(), first);
        choose(w, TStartWithSys(second));
        QVERIFY(w.applySettings());
    }
    check(second);
    QVERIFY(m_prompter.texts().isEmpty());
    // The console installs and removes the guard; it never starts it.
    QVERIFY2(!systemctlLog().contains(QStringLiteral(" start ")), qPrintable(systemctlLog()));
    if (first == sws_guard)
        QVERIFY(systemctlLog().contains(QStringLiteral("--user disable BRMGUARD.service")));
}

void TestSettingsw::failedSystemctlKeepsTheChoice()
{
    writeSystemctl(1);
    Tsettingsw w(services());
    choose(w, sws_guard);
    w.show();
    w.accept();
    QVERIFY(w.isVisible());
    QCOMPARE(m_prompter.texts().size(), 1);
    QVERIFY(m_prompter.texts().constFirst().contains(QStringLiteral("enable")));
    QCOMPARE(IniFile(m_ini->fileName()).readInteger(QStringLiteral("GUICfg"), QStringLiteral("startwithsys"), -1), -1);
}

QTEST_MAIN(TestSettingsw)
#include "tst_settingsw.moc"
