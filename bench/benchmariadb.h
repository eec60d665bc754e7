#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>

#include "core/db/connectiondefs.h"

// A private MariaDB server for one benchmark run, started and stopped with the tests' fixture
// scripts on a folder of the benchmark's own. It allows the connections of the gateway's largest
// size: 256 devices with a pooled and an own connection each, plus the 256 of the direct side.
class BenchMariaDb
{
public:
    explicit BenchMariaDb(const QString &dir) : m_dir(dir) { m_started = script(QStringLiteral("mariadb-start.sh")); }
    ~BenchMariaDb()
    {
        if (m_started)
            script(QStringLiteral("mariadb-stop.sh"));
    }
    BenchMariaDb(const BenchMariaDb &) = delete;
    BenchMariaDb &operator=(const BenchMariaDb &) = delete;

    bool started() const { return m_started; }

    // The fixture's test database and account, under the given definition name.
    ConnectionDef def(const QString &name) const
    {
        QSettings ini(m_dir + QStringLiteral("/conn.ini"), QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("mariadb"));
        ConnectionDef d;
        d.name = name;
        d.driver = DbDriver::MySql;
        d.server = ini.value("host").toString();
        d.port = ini.value("port").toInt();
        d.database = ini.value("database").toString();
        d.user = ini.value("user").toString();
        d.password = ini.value("password").toString();
        return d;
    }

private:
    bool script(const QString &name) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BRIMLO_MARIADB_DIR"), m_dir);
        env.insert(QStringLiteral("BRIMLO_MARIADB_MAX_CONNECTIONS"), QStringLiteral("1200"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral("bash"), {QStringLiteral(BRIMLO_SOURCE_DIR "/tests/fixtures/") + name});
        return p.waitForFinished(120000) && p.exitCode() == 0;
    }

    QString m_dir;
    bool m_started = false;
};
