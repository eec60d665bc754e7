#include "core/helpers/systemdservice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

namespace {

constexpr int kSystemctlTimeoutMs = 15000;

bool hasControlCharacter(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// systemd refuses these in the executable's path, however they are quoted.
bool unsafeForExecutable(const QString &path)
{
    return path.contains(u'\\') || path.contains(u'"') || path.contains(u'\'');
}

// One word of an ExecStart line: quoted, with specifiers kept literal; variables are expanded
// in the arguments only, so only there is "$" doubled.
QString execStartWord(const QString &word, bool argument)
{
    QString out = QStringLiteral("\"");
    for (QChar c : word) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        else if (c == u'%')
            out += u'%';
        else if (c == u'$' && argument)
            out += u'$';
        out += c;
    }
    return out + u'"';
}

// One argument of a desktop entry's Exec key: quoted as the Exec rules ask, then escaped as a
// string value (which doubles every backslash again).
QString desktopExecWord(const QString &word)
{
    QString quoted = QStringLiteral("\"");
    for (QChar c : word) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    QString out;
    for (QChar c : quoted) {
        if (c == u'\\')
            out += u'\\';
        else if (c == u'%')
            out += u'%';
        out += c;
    }
    return out;
}

SystemdService::Result failure(const QString &text)
{
    return {false, text};
}

SystemdService::Result writeTextFile(const QString &path, const QString &text)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return failure(QStringLiteral("Cannot create the folder of %1.").arg(path));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    file.write(text.toUtf8());
    if (!file.commit())
        return failure(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    return {};
}

SystemdService::Result removeFile(const QString &path)
{
    if (QFile::exists(path) && !QFile::remove(path))
        return failure(QStringLiteral("Cannot delete %1.").arg(path));
    return {};
}

QString unitFile()
{
    return QString::fromLatin1(kGuardServiceName) + QStringLiteral(".service");
}

} // namespace

SystemdService::Paths SystemdService::userPaths()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return {config + QStringLiteral("/systemd/user"), config + QStringLiteral("/autostart"),
            QStringLiteral("systemctl")};
}

SystemdService::SystemdService(Paths paths)
    : m_paths(std::move(paths))
{
}

QString SystemdService::unitFilePath() const
{
    return m_paths.unitFolder + u'/' + unitFile();
}

QString SystemdService::unitText(const QString &guardProgram, const QString &consoleFileName)
{
    if (hasControlCharacter(guardProgram) || hasControlCharacter(consoleFileName) || unsafeForExecutable(guardProgram))
        return {};
    return QStringLiteral(
               "[Unit]\n"
               "Description=%1\n"
               "After=graphical-session.target\n"
               "PartOf=graphical-session.target\n"
               "\n"
               "[Service]\n"
               "Type=simple\n"
               "ExecStart=%2 %3\n"
               "# Stopping the guard must leave the console it started running.\n"
               "KillMode=process\n"
               "\n"
               "[Install]\n"
               "WantedBy=graphical-session.target\n")
        .arg(QString::fromLatin1(kGuardDisplayName), execStartWord(guardProgram, false), execStartWord(consoleFileName, true));
}

SystemdService::Result SystemdService::install(const QString &guardProgram, const QString &consoleFileName)
{
    if (!QDir::isAbsolutePath(guardProgram))
        return failure(QStringLiteral("The guard program %1 is not an absolute path.").arg(guardProgram));
    const QString text = unitText(guardProgram, consoleFileName);
    if (text.isEmpty())
        return failure(QStringLiteral("The guard program's path or the console's name holds a control character, "
                                      "or the path a quote or backslash."));
    if (Result r = writeTextFile(unitFilePath(), text); !r.ok)
        return r;
    return systemctl({QStringLiteral("enable"), unitFile()});
}

SystemdService::Result SystemdService::stop()
{
    return systemctl({QStringLiteral("stop"), unitFile()});
}

SystemdService::Result SystemdService::remove()
{
    if (!isInstalled())
        return {};
    if (Result r = systemctl({QStringLiteral("disable"), unitFile()}); !r.ok)
        return r;
    if (Result r = removeFile(unitFilePath()); !r.ok)
        return r;
    return systemctl({QStringLiteral("daemon-reload")});
}

bool SystemdService::isInstalled() const
{
    return QFileInfo::exists(unitFilePath());
}

QString SystemdService::autostartFilePath(const QString &consoleProgram) const
{
    return m_paths.autostartFolder + u'/' + QFileInfo(consoleProgram).completeBaseName() + QStringLiteral(".desktop");
}

QString SystemdService::autostartText(const QString &consoleProgram)
{
    if (hasControlCharacter(consoleProgram))
        return {};
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=%1\n"
               "Exec=%2\n"
               "Terminal=false\n")
        .arg(QFileInfo(consoleProgram).completeBaseName(), desktopExecWord(consoleProgram));
}

SystemdService::Result SystemdService::installAutostart(const QString &consoleProgram)
{
    if (!QDir::isAbsolutePath(consoleProgram))
        return failure(QStringLiteral("The console program %1 is not an absolute path.").arg(consoleProgram));
    const QString text = autostartText(consoleProgram);
    if (text.isEmpty())
        return failure(QStringLiteral("The console program name holds a control character."));
    return writeTextFile(autostartFilePath(consoleProgram), text);
}

SystemdService::Result SystemdService::removeAutostart(const QString &consoleProgram)
{
    return removeFile(autostartFilePath(consoleProgram));
}

bool SystemdService::hasAutostart(const QString &consoleProgram) const
{
    return QFileInfo::exists(autostartFilePath(consoleProgram));
}

SystemdService::Result SystemdService::systemctl(const QStringList &arguments) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(m_paths.systemctl, QStringList{QStringLiteral("--user")} + arguments);
    const QString command = m_paths.systemctl + u' ' + QStringLiteral("--user ") + arguments.join(u' ');
    if (!p.waitForStarted(kSystemctlTimeoutMs))
        return failure(QStringLiteral("Cannot run %1: %2").arg(command, p.errorString()));
    if (!p.waitForFinished(kSystemctlTimeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return failure(QStringLiteral("%1 did not finish.").arg(command));
    }
    const QString output = QString::fromLocal8Bit(p.readAll()).trimmed();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return failure(QStringLiteral("%1 failed (exit code %2): %3").arg(command, QString::number(p.exitCode()), output));
    return {};
}
