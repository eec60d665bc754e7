/*
 * Checks the unit and autostart files that SystemdService writes and the systemctl calls it makes.
 * Each test gets a new temporary folder with a shell script in place of systemctl; the script logs
 * its arguments and fails on demand through an environment variable. Quoting is tested twice: as
 * expected text, and by handing an installed unit to the real systemd-analyze where that can run.
 * The install and remove tests look at result, file and call log together, and delete the log
 * between steps so that it shows just the calls of the next one.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "core/helpers/systemdservice.h"

// Installing the guard never touches the real user manager: the unit and autostart folders
// are temporary and systemctl is a script that records its arguments.
class TestSystemdService final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void unitVerifies_data();
    void unitVerifies();
    void unitText();
    void execStartQuoting_data();
    void execStartQuoting();
    void installWritesAndEnables();
    void installReportsSystemctlFailure();
    void missingSystemctl();
    void stopCallsSystemctl();
    void removeDisablesAndDeletes();
    void controlCharactersRefused();
    void autostartEntry_data();
    void autostartEntry();
    void userPathsFollowXdg();

private:
    QStringList systemctlCalls() const;
    // An empty systemctl selects the recording script; another path is used as given.
    SystemdService service(const QString &systemctl = {}) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_fake;
    // The file appears with the first call, so a missing log means that systemctl was not run.
    QString m_calls;
};

static const QString kBin = QStringLiteral(BRIMLO_BIN_DIR);

void TestSystemdService::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_calls = m_dir->filePath(QStringLiteral("systemctl.log"));
    m_fake = m_dir->filePath(QStringLiteral("fake-systemctl"));
    QFile f(m_fake);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // One line per call, each argument in brackets, so that argument splitting shows.
    f.write("#!/bin/sh\n"
            "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> \"$FAKE_SYSTEMCTL_LOG\"\n"
            "echo >> \"$FAKE_SYSTEMCTL_LOG\"\n"
            "[ -n \"$FAKE_SYSTEMCTL_FAIL\" ] && { echo 'Failed to connect to bus' >&2; exit 1; }\n"
            "exit 0\n");
    // Closing writes out the buffered text and is needed before the script can run: Linux refuses
    // to execute a file that is open for writing.
    f.close();
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("FAKE_SYSTEMCTL_LOG", QFile::encodeName(m_calls));
    // The environment outlasts a test, and some tests leave this variable set, so it is cleared
    // before each one.
    qunsetenv("FAKE_SYSTEMCTL_FAIL");
}

SystemdService TestSystemdService::service(const QString &systemctl) const
{
    // Neither folder exists yet in the new temporary directory, so installing has to create them.
    return SystemdService({m_dir->filePath(QStringLiteral("config/systemd/user")),
                           m_dir->filePath(QStringLiteral("config/autostart")),
                           systemctl.isEmpty() ? m_fake : systemctl});
}

QStringList TestSystemdService::systemctlCalls() const
{
    QFile f(m_calls);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Each call ends in a line feed, so the split leaves an empty last piece, which is dropped.
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void TestSystemdService::unitVerifies_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("console");
    QTest::addRow("plain") << "bin" << "tarnex";
    // Unescaped, systemd would expand %h and $HOME, and the unit would name another program or
    // console.
    QTest::addRow("space percent dollar") << "my bin %h $HOME" << "tar nex %h $HOME";
    // Quote and backslash appear only in the argument, because install refuses them in the
    // program's path.
    QTest::addRow("quote and backslash in argument") << "bin" << "a\"b\\c'd";
}

void TestSystemdService::unitVerifies()
{
    QFETCH(QString, folder);
    QFETCH(QString, console);
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed, so the unit file cannot be verified here");
    // The unit's program must exist for verify; copy the guard where the quoting is put to work.
    const QString binFolder = m_dir->filePath(folder);
    QVERIFY(QDir().mkpath(binFolder));
    const QString guard = binFolder + QStringLiteral("/ombrith");
    QVERIFY(QFile::copy(kBin + QStringLiteral("/ombrith"), guard));
    SystemdService s = service();
    // systemctl is the script here, so this writes the unit without enabling anything for the real
    // user.
    QVERIFY(s.install(guard, console).ok);

    // --user needs a runtime folder of its own; a temporary one keeps the real manager out.
    const QString runtime = m_dir->filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    // The XDG rules want the runtime folder to be accessible to its owner alone.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // The service's unit folder is config/systemd/user, so this makes it the user unit folder for
    // systemd-analyze too.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    p.setProcessEnvironment(env);
    // Complaints go to standard error; merging the channels lets one check cover both.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(analyze, {QStringLiteral("--user"), QStringLiteral("verify"), s.unitFilePath()});
    QVERIFY(p.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(p.readAll());
    // Tested before the exit code, since this failure comes from the surroundings and says nothing
    // about the unit.
    if (out.contains(QStringLiteral("Failed to initialize manager")))
        QSKIP(qPrintable(QStringLiteral("systemd-analyze cannot start a user manager in this container: ") + out.trimmed()));
    // verify answers 0 even for a line it ignores, so its output must be empty too.
    QVERIFY2(p.exitCode() == 0 && out.trimmed().isEmpty(), qPrintable(out));
}

void TestSystemdService::unitText()
{
    const QString text = SystemdService::unitText(QStringLiteral("/opt/brimlo/ombrith"), QStringLiteral("tarnex"));
    // Comparing whole lines means that a directive with extra text before or after it does not
    // pass.
    const QStringList lines = text.split(u'\n');
    QVERIFY(lines.contains(QStringLiteral("Description=BRMGUARD1")));
    QVERIFY(lines.contains(QStringLiteral("ExecStart=\"/opt/brimlo/ombrith\" \"tarnex\"")));
    // With this mode systemd stops just the guard itself, and the program it started lives on.
    QVERIFY(lines.contains(QStringLiteral("KillMode=process")));
    QVERIFY(lines.contains(QStringLiteral("[Install]")));
    QVERIFY(!text.contains(QStringLiteral("User=")));   // a user unit runs as its user already
}

void TestSystemdService::execStartQuoting_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("console");
    QTest::addColumn<QString>("execStart");
    QTest::addRow("space") << "/opt/my bin/ombrith" << "tar nex" << "ExecStart=\"/opt/my bin/ombrith\" \"tar nex\"";
    // A percent sign is doubled in path and argument alike, so %h becomes %%h and %n becomes %%n.
    QTest::addRow("specifier") << "/opt/%h/ombrith" << "%n" << "ExecStart=\"/opt/%%h/ombrith\" \"%%n\"";
    // The dollar sign differs: it stays single in the program's path but is doubled in the
    // argument, where systemd replaces variables.
    QTest::addRow("variable") << "/opt/$HOME/ombrith" << "$HOME" << "ExecStart=\"/opt/$HOME/ombrith\" \"$$HOME\"";
    // With the C++ escapes taken away, the argument a"b is written as "a\"b", and in the next row
    // a\b as "a\\b".
    QTest::addRow("quote in argument") << "/opt/ombrith" << "a\"b" << "ExecStart=\"/opt/ombrith\" \"a\\\"b\"";
    QTest::addRow("backslash in argument") << "/opt/ombrith" << "a\\b" << "ExecStart=\"/opt/ombrith\" \"a\\\\b\"";
}

void TestSystemdService::execStartQuoting()
{
    QFETCH(QString, program);
    QFETCH(QString, console);
    QFETCH(QString, execStart);
    const QStringList lines = SystemdService::unitText(program, console).split(u'\n');
    QVERIFY2(lines.contains(execStart), qPrintable(lines.join(u'\n')));
}

void TestSystemdService::installWritesAndEnables()
{
    SystemdService s = service();
    QVERIFY(!s.isInstalled());
    const SystemdService::Result r = s.install(QStringLiteral("/opt/brimlo/ombrith"), QStringLiteral("tarnex"));
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(s.isInstalled());
    QCOMPARE(s.unitFilePath(), m_dir->filePath(QStringLiteral("config/systemd/user/BRMGUARD.service")));
    QFile f(s.unitFilePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file must hold exactly what unitText gives, so the tests on that text also cover
    // installed units.
    QCOMPARE(QString::fromUtf8(f.readAll()),
             SystemdService::unitText(QStringLiteral("/opt/brimlo/ombrith"), QStringLiteral("tarnex")));
    // One call and no more: installing enables the unit for later logins but does not start it
    // now.
    QCOMPARE(systemctlCalls(), QStringList{QStringLiteral("[--user][enable][BRMGUARD.service]")});
}

void TestSystemdService::installReportsSystemctlFailure()
{
    qputenv("FAKE_SYSTEMCTL_FAIL", "1");
    const SystemdService::Result r = service().install(QStringLiteral("/opt/ombrith"), QStringLiteral("tarnex"));
    QVERIFY(!r.ok);
    // The error has to carry both the exit code and what systemctl wrote to standard error, so
    // that a user can see the cause.
    QVERIFY2(r.error.contains(QStringLiteral("exit code 1")), qPrintable(r.error));
    QVERIFY2(r.error.contains(QStringLiteral("Failed to connect to bus")), qPrintable(r.error));
}

void TestSystemdService::missingSystemctl()
{
    const SystemdService::Result r = service(m_dir->filePath(QStringLiteral("no-systemctl"))).stop();
    QVERIFY(!r.ok);
    // A program that cannot be started has no exit code, so this failure has a message of its own.
    QVERIFY2(r.error.startsWith(QStringLiteral("Cannot run ")), qPrintable(r.error));
}

void TestSystemdService::stopCallsSystemctl()
{
    QVERIFY(service().stop().ok);
    QCOMPARE(systemctlCalls(), QStringList{QStringLiteral("[--user][stop][BRMGUARD.service]")});
}

void TestSystemdService::removeDisablesAndDeletes()
{
    SystemdService s = service();
    QVERIFY(s.install(QStringLiteral("/opt/ombrith"), QStringLiteral("tarnex")).ok);
    // Drops the enable call just logged, so that later checks see the calls made by remove alone.
    QFile::remove(m_calls);

    // A failed disable keeps the file, so that removing can be tried again.
    qputenv("FAKE_SYSTEMCTL_FAIL", "1");
    QVERIFY(!s.remove().ok);
    QVERIFY(s.isInstalled());
    qunsetenv("FAKE_SYSTEMCTL_FAIL");
    // The script logs its arguments before it fails, so the refused disable is in the log and must
    // be cleared too.
    QFile::remove(m_calls);

    const SystemdService::Result r = s.remove();
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(!s.isInstalled());
    // The order counts: disable comes first, and the reload last, so that systemd forgets the
    // deleted unit. The extra parentheses keep the comma inside the braces from splitting the
    // macro's arguments.
    QCOMPARE(systemctlCalls(), (QStringList{QStringLiteral("[--user][disable][BRMGUARD.service]"),
                                            QStringLiteral("[--user][daemon-reload]")}));
    QVERIFY(QDir(m_dir->filePath(QStringLiteral("config/systemd/user"))).isEmpty());

    // Nothing installed: nothing to do.
    QFile::remove(m_calls);
    // Removing twice is allowed: without a unit file the answer is ok, and systemctl is not
    // called.
    QVERIFY(s.remove().ok);
    QVERIFY(systemctlCalls().isEmpty());
}

void TestSystemdService::controlCharactersRefused()
{
    SystemdService s = service();
    // A line break would end the ExecStart line and turn the rest of the path into a directive of
    // its own.
    QVERIFY(!s.install(QStringLiteral("/opt/a\nExecStartPre=/bin/evil"), QStringLiteral("tarnex")).ok);
    // The console argument is held to the same rule; here the text after the break would open a
    // new section.
    QVERIFY(!s.install(QStringLiteral("/opt/ombrith"), QStringLiteral("tarnex\n[Service]")).ok);
    // A program given without an absolute path is refused as well.
    QVERIFY(!s.install(QStringLiteral("ombrith"), QStringLiteral("tarnex")).ok);
    // systemd would refuse the unit: an executable's path may hold no quote or backslash.
    QVERIFY(!s.install(QStringLiteral("/opt/a\"b/ombrith"), QStringLiteral("tarnex")).ok);
    QVERIFY(!s.install(QStringLiteral("/opt/a\\b/ombrith"), QStringLiteral("tarnex")).ok);
    // Each refusal comes before any effect: no unit file has been written and systemctl has not
    // been called.
    QVERIFY(!s.isInstalled());
    QVERIFY(systemctlCalls().isEmpty());
    // The autostart entry is also read line by line, so its path must not contain a line break
    // either.
    QVERIFY(!s.installAutostart(QStringLiteral("/opt/tarnex\nExec=/bin/evil")).ok);
}

void TestSystemdService::autostartEntry_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::addRow("plain") << "/opt/brimlo/tarnex" << "Exec=\"/opt/brimlo/tarnex\"";
    // In a desktop entry a percent sign begins a field code, so 100% is written as 100%%.
    QTest::addRow("space and percent") << "/opt/my bin/100%/tarnex" << "Exec=\"/opt/my bin/100%%/tarnex\"";
    // Two layers of escaping apply: quoting turns $ into \$, then the string rules of desktop
    // files double that backslash, so the file holds \\$x.
    QTest::addRow("dollar") << "/opt/$x/tarnex" << "Exec=\"/opt/\\\\$x/tarnex\"";
    // The same two layers turn one backslash into two and then four, which takes eight in the C++
    // literal.
    QTest::addRow("backslash") << "/opt/a\\b/tarnex" << "Exec=\"/opt/a\\\\\\\\b/tarnex\"";
}

void TestSystemdService::autostartEntry()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    SystemdService s = service();
    QVERIFY(!s.hasAutostart(program));
    QVERIFY(s.installAutostart(program).ok);
    // The entry is named after the program's file name alone; its folder plays no part, so the
    // rows with different folders all give tarnex.desktop.
    QCOMPARE(s.autostartFilePath(program), m_dir->filePath(QStringLiteral("config/autostart/tarnex.desktop")));
    QFile f(s.autostartFilePath(program));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    // The group header has to come before the keys that belong to it.
    QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
    QVERIFY(lines.contains(QStringLiteral("Type=Application")));
    QVERIFY2(lines.contains(exec), qPrintable(lines.join(u'\n')));
    f.close();
    QVERIFY(s.removeAutostart(program).ok);
    QVERIFY(!s.hasAutostart(program));
    // Autostart is handled by the desktop session through the file alone, so neither adding nor
    // removing it may call systemctl.
    QVERIFY(systemctlCalls().isEmpty());
}

void TestSystemdService::userPathsFollowXdg()
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/xdg-config");
    const SystemdService::Paths p = SystemdService::userPaths();
    // The variable is restored before the comparisons, because a failing one leaves the function
    // at once. XDG treats an empty value like an unset one, so the two need not be told apart.
    if (saved.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
    QCOMPARE(p.unitFolder, QStringLiteral("/tmp/xdg-config/systemd/user"));
    QCOMPARE(p.autostartFolder, QStringLiteral("/tmp/xdg-config/autostart"));
    // A bare name without a folder, so the real systemctl is looked up through PATH.
    QCOMPARE(p.systemctl, QStringLiteral("systemctl"));
}

QTEST_GUILESS_MAIN(TestSystemdService)
#include "tst_systemdservice.moc"
