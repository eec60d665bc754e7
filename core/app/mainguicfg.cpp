#include "mainguicfg.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>

#include "core/helpers/inifile.h"

Q_LOGGING_CATEGORY(lcMainGuiCfg, "brimlo.maingui")

QList<QTime> parseRestartTimes(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    QList<QTime> out;
    const QStringList parts = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const auto m = re.match(part.trimmed());
        if (!m.hasMatch())
            continue;
        const QTime t(m.captured(1).toInt(), m.captured(2).toInt());
        if (t.isValid() && !out.contains(t))
            out.append(t);
    }
    return out;
}

TMainGuiCfg readMainGuiCfg(const IniFile &ini)
{
    const QString sec = QString::fromLatin1(MainGuiCfg::kSection);
    TMainGuiCfg cfg;
    cfg.startMinimized = ini.readBool(sec, QString::fromLatin1(MainGuiCfg::kStartMin), false);
    cfg.restartTimes =
        parseRestartTimes(ini.readString(sec, QString::fromLatin1(MainGuiCfg::kRestartTimes)));
    const QString appSec = QString::fromLatin1(MainGuiCfg::kBindAppSection);
    for (const QString &key : ini.sectionKeys(appSec)) {
        const QString file = ini.readString(appSec, key).trimmed();
        if (!file.isEmpty())
            cfg.bindApps.append(file);
    }
    return cfg;
}

bool TRestartSchedule::due(const QDateTime &now)
{
    const QTime nowMinute(now.time().hour(), now.time().minute());
    for (const QTime &t : m_times) {
        if (t.hour() != nowMinute.hour() || t.minute() != nowMinute.minute())
            continue;
        const QDateTime slot(now.date(), nowMinute);
        if (m_lastFired == slot)
            return false;
        m_lastFired = slot;
        return true;
    }
    return false;
}

ProcessStarter defaultProcessStarter()
{
    return [](const QString &program, const QStringList &args, const QString &workDir) {
        return QProcess::startDetached(program, args, workDir);
    };
}

bool ShellExecFile(const QString &file, const ProcessStarter &starter)
{
    if (file.trimmed().isEmpty())
        return false;
    const QFileInfo fi(file);
    const bool started = starter(fi.absoluteFilePath(), {}, fi.absolutePath());
    if (!started)
        qCWarning(lcMainGuiCfg) << "could not start" << fi.absoluteFilePath();
    return started;
}

bool mayFlushNeighbourTable()
{
    if (::geteuid() == 0)
        return true;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    while (!status.atEnd()) {
        const QByteArray line = status.readLine();
        if (!line.startsWith("CapEff:"))
            continue;
        bool ok = false;
        const qulonglong caps = line.mid(7).trimmed().toULongLong(&ok, 16);
        constexpr int capNetAdmin = 12;
        return ok && (caps & (1ull << capNetAdmin)) != 0;
    }
    return false;
}

bool flushNeighbourTable(const ProcessStarter &starter, const std::function<bool()> &permitted)
{
    if (!permitted()) {
        qCInfo(lcMainGuiCfg) << "neighbour table flush skipped: not permitted for this user";
        return false;
    }
    const bool started = starter(QStringLiteral("ip"),
                                 {QStringLiteral("neigh"), QStringLiteral("flush"), QStringLiteral("all")},
                                 QString());
    if (!started)
        qCWarning(lcMainGuiCfg) << "neighbour table flush: could not start ip";
    return started;
}
