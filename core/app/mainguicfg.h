#pragma once

#include <functional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

class IniFile;

// Settings of the main window in brimlo.ini, shared with the settings window.
namespace MainGuiCfg {
inline constexpr char kSection[] = "GUICfg";
inline constexpr char kStartMin[] = "startmin";         // boolean: start minimised to the tray
inline constexpr char kRestartTimes[] = "resttimes";    // "HH:mm" times of day, ';'-separated
inline constexpr char kGeometry[] = "mainwndgeometry";  // saved window layout (base64)
inline constexpr char kState[] = "mainwndstate";        // tool bars and docks (base64)
inline constexpr char kSplitter[] = "mainwndsplitter";  // splitter positions (base64)
// Section whose values are the bound applications, one program per key ("app1=/path/prog").
inline constexpr char kBindAppSection[] = "BindApp";
} // namespace MainGuiCfg

struct TMainGuiCfg {
    bool startMinimized = false;
    QList<QTime> restartTimes;
    QStringList bindApps;
};

// Reads the settings; unreadable restart times are skipped. Nothing is written back.
TMainGuiCfg readMainGuiCfg(const IniFile &ini);
// "08:30;17:00" → the two times; entries that are not HH:mm (or H:mm) are left out.
QList<QTime> parseRestartTimes(const QString &text);

// Decides when the configured restart is due: once for each configured time on each day, in
// the minute that time names. Checked by the main window's 500 ms timer.
class TRestartSchedule
{
public:
    void setTimes(const QList<QTime> &times) { m_times = times; }
    const QList<QTime> &times() const { return m_times; }
    // True at most once per configured minute of a day.
    bool due(const QDateTime &now);

private:
    QList<QTime> m_times;
    QDateTime m_lastFired; // the configured minute that fired last
};

// Starts a program without a shell and without waiting; true when it started.
using ProcessStarter =
    std::function<bool(const QString &program, const QStringList &args, const QString &workDir)>;
ProcessStarter defaultProcessStarter();

// Runs file detached with its folder as working directory. False for an empty name or when
// the program could not be started.
bool ShellExecFile(const QString &file, const ProcessStarter &starter = defaultProcessStarter());

// Whether this process may change the neighbour table (root or CAP_NET_ADMIN).
bool mayFlushNeighbourTable();
// Flushes the neighbour (ARP) table with "ip neigh flush all" where permitted; otherwise logs
// and does nothing. True when the command was started.
bool flushNeighbourTable(const ProcessStarter &starter = defaultProcessStarter(),
                         const std::function<bool()> &permitted = mayFlushNeighbourTable);
