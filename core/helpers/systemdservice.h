#pragma once

#include <QString>
#include <QStringList>

// The two ways the console starts with the system: the guard as a systemd user service (it runs
// as the logged-in user and restarts the console), or an XDG autostart entry that starts the
// console itself. Main thread; systemctl is waited for, a few seconds at most. Failures come
// back as a result with the reason.

inline constexpr char kGuardServiceName[] = "BRMGUARD";
inline constexpr char kGuardDisplayName[] = "BRMGUARD1";

class SystemdService final
{
public:
    struct Paths {
        QString unitFolder;        // user unit folder
        QString autostartFolder;   // XDG autostart folder
        QString systemctl;         // program run with "--user"
    };
    // $XDG_CONFIG_HOME (or ~/.config)/systemd/user and .../autostart, "systemctl" from PATH.
    static Paths userPaths();

    struct Result {
        bool ok = true;
        QString error;
    };

    explicit SystemdService(Paths paths = userPaths());

    QString unitFilePath() const;
    // The unit that runs guardProgram (absolute) with the console's file name as argument.
    // Empty when a name holds a control character or guardProgram a quote or backslash, which
    // systemd does not accept in an executable's path.
    static QString unitText(const QString &guardProgram, const QString &consoleFileName);

    // Writes the unit and enables it.
    Result install(const QString &guardProgram, const QString &consoleFileName);
    // Stops the guard; a console it started keeps running.
    Result stop();
    // Disables the unit and deletes its file.
    Result remove();
    bool isInstalled() const;

    QString autostartFilePath(const QString &consoleProgram) const;
    static QString autostartText(const QString &consoleProgram);
    Result installAutostart(const QString &consoleProgram);
    Result removeAutostart(const QString &consoleProgram);
    bool hasAutostart(const QString &consoleProgram) const;

private:
    Result systemctl(const QStringList &arguments) const;

    Paths m_paths;
};
