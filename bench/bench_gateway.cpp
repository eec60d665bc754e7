// Inserts and selects through the database gateway by 1, 8, 64 and 256 simulated devices on
// 127.0.0.1, against the same statements run directly with QMYSQL prepared statements from as
// many threads, in one run against a MariaDB server of its own (the fixture's scripts).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "core/db/connectiondefs.h"
#include "core/db/consoleschema.h"
#include "gwdevice.h"
#include "sqlgw/sqlgwserver.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run
{
    double seconds = 0;
    std::vector<double> latencies; // ms
    int ops() const { return int(latencies.size()); }
    double rate() const { return seconds > 0 ? ops() / seconds : 0; }
    double pct(double p)
    {
        if (latencies.empty())
            return 0;
        std::sort(latencies.begin(), latencies.end());
        return latencies[std::min(latencies.size() - 1, size_t(p * double(latencies.size())))];
    }
};

[[noreturn]] void fail(const QString &text)
{
    std::fprintf(stderr, "bench_gateway: %s\n", qPrintable(text));
    std::exit(1);
}

ConnectionDef mariaDef;

// N workers, each running its body ops times; the clock runs from the common start.
template<class Body>
Run measure(int n, int ops, Body body)
{
    std::vector<std::vector<double>> lat(static_cast<size_t>(n));
    std::atomic_int ready{0};
    std::atomic_bool go{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < n; ++w)
        threads.emplace_back([&, w] { body(w, ops, lat[size_t(w)], ready, go); });
    while (ready < n)
        std::this_thread::yield();
    const auto start = Clock::now();
    go = true;
    for (auto &t : threads)
        t.join();
    Run r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto &l : lat)
        r.latencies.insert(r.latencies.end(), l.begin(), l.end());
    return r;
}

double ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

QString uidOf(int w)
{
    return QStringLiteral("%1").arg(w, 16, 16, QLatin1Char('0'));
}

Run direct(int n, int ops, bool select)
{
    return measure(n, ops, [select](int w, int ops, std::vector<double> &lat, std::atomic_int &ready, std::atomic_bool &go) {
        const QString name = QStringLiteral("bench-direct-%1").arg(w);
        {
            QSqlDatabase db = ConnectionDefs::open(mariaDef, name);
            QSqlQuery q(db);
            q.prepare(select ? QStringLiteral("select val, note from bench_data where id = ?")
                             : QStringLiteral("INSERT INTO `bench_data` (`devid`,`seq`,`val`,`note`) VALUES (?,?,?,?)"));
            ++ready;
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < ops; ++i) {
                const auto t = Clock::now();
                if (select) {
                    q.addBindValue(i % 100 + 1);
                } else {
                    q.addBindValue(uidOf(w));
                    q.addBindValue(i);
                    q.addBindValue(QStringLiteral("21.5"));
                    q.addBindValue(QStringLiteral("direct"));
                }
                if (!q.exec())
                    fail(q.lastError().text());
                if (select && !q.next())
                    fail(QStringLiteral("select found no row"));
                q.finish();
                lat.push_back(ms(t));
            }
        }
        QSqlDatabase::removeDatabase(name);
    });
}

using Devices = std::vector<std::unique_ptr<GwDevice>>;

std::optional<QString> exchange(GwDevice &dev, const QString &uid, const QString &body)
{
    if (!dev.sendText(uid, body))
        return std::nullopt;
    return dev.reply(30000);
}

QString gatewayBody(const QString &uid, int i, bool select)
{
    return select ? QStringLiteral("&&sqlcmd=select;command=select val, note from bench_data where id = %1").arg(i % 100 + 1)
                  : QStringLiteral("&&sqlcmd=insert;devid=%1;seq=%2;val=21.5;note=gateway").arg(uid).arg(i);
}

// Devices that stay connected, as field devices do: the run measures the steady state, not the
// sessions' start.
Devices connectDevices(quint16 port, int n)
{
    Devices devs(static_cast<size_t>(n));
    std::vector<std::thread> threads;
    for (int w = 0; w < n; ++w)
        threads.emplace_back([&, w] {
            auto dev = std::make_unique<GwDevice>();
            if (!dev->connect(port))
                fail(QStringLiteral("device %1 cannot connect").arg(w));
            devs[size_t(w)] = std::move(dev);
        });
    for (auto &t : threads)
        t.join();
    return devs;
}

Run gateway(Devices &devs, int ops, bool select)
{
    return measure(int(devs.size()), ops, [&devs, select](int w, int ops, std::vector<double> &lat, std::atomic_int &ready, std::atomic_bool &go) {
        GwDevice &dev = *devs[size_t(w)];
        const QString uid = uidOf(w);
        // One frame of this kind first: a device that keeps sending the same command has its
        // state logged once, not with every frame.
        if (!exchange(dev, uid, gatewayBody(uid, 0, select)))
            fail(QStringLiteral("device %1 gets no reply").arg(w));
        ++ready;
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < ops; ++i) {
            const QString body = gatewayBody(uid, i, select);
            const auto t = Clock::now();
            const auto r = exchange(dev, uid, body);
            if (!r || (select ? !r->contains(QStringLiteral(";so;")) : !r->endsWith(QStringLiteral(";ok;"))))
                fail(QStringLiteral("device %1: %2").arg(w).arg(r.value_or(QStringLiteral("no reply"))));
            lat.push_back(ms(t));
        }
    });
}

bool script(const QString &name, const QString &dir)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BRIMLO_MARIADB_DIR"), dir);
    env.insert(QStringLiteral("BRIMLO_MARIADB_MAX_CONNECTIONS"), QStringLiteral("1200"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("bash"), {QStringLiteral(BRIMLO_SOURCE_DIR "/tests/fixtures/") + name});
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/bench_gateway-XXXXXX"));
    const QString mdir = tmp.path() + QStringLiteral("/mariadb");
    if (!script(QStringLiteral("mariadb-start.sh"), mdir))
        fail(QStringLiteral("the MariaDB server did not start"));
    struct Stop
    {
        QString dir;
        ~Stop() { script(QStringLiteral("mariadb-stop.sh"), dir); }
    } stop{mdir};

    QSettings ini(mdir + QStringLiteral("/conn.ini"), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("mariadb"));
    mariaDef.name = QStringLiteral("bench");
    mariaDef.driver = DbDriver::MySql;
    mariaDef.server = ini.value("host").toString();
    mariaDef.port = ini.value("port").toInt();
    mariaDef.database = ini.value("database").toString();
    mariaDef.user = ini.value("user").toString();
    mariaDef.password = ini.value("password").toString();

    const QString consolePath = tmp.path() + QStringLiteral("/console.fdb");
    qputenv("FIREBIRD_LOCK", QFile::encodeName(tmp.path() + QStringLiteral("/fblock")));
    QDir().mkpath(tmp.path() + QStringLiteral("/fblock"));
    createConsoleDatabase(consolePath);
    ConnectionDef console;
    console.name = QStringLiteral("fb1");
    console.driver = DbDriver::Firebird;
    console.database = consolePath;
    console.user = QStringLiteral("SYSDBA");

    {
        QSqlDatabase db = ConnectionDefs::open(mariaDef, QStringLiteral("bench-setup"));
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("create table bench_data (id int auto_increment primary key, devid varchar(32), seq int, "
                                   "val double, note varchar(64))")))
            fail(q.lastError().text());
        for (int i = 0; i < 100; ++i)
            q.exec(QStringLiteral("insert into bench_data (devid, seq, val, note) values ('seed', %1, 1.25, 'seed')").arg(i));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-setup"));

    ConnectionDefs defs;
    TDevUIDLockpoll pool;
    TSqlGWServer server;
    server.setConnectionDefs(&defs);
    server.SelfDevUIDLockpoll = &pool;
    server.initself();
    TTrtdb_Info info;
    info.Mainid = 1;
    info.ServerListIP = QStringLiteral("127.0.0.1");
    info.TCPIP通讯超时 = 30;
    info.数据库类型 = QStringLiteral("MYSQL");
    info.数据库IP = mariaDef.server;
    info.数据库端口 = mariaDef.port;
    info.数据库用户名 = mariaDef.user;
    info.数据库口令 = mariaDef.password;
    info.数据库名称 = mariaDef.database;
    server.GMirrow_Info = info;
    server.SetGZConnection(console);
    server.StartSlaveServer(info);
    const quint16 port = server.listenPort();
    {
        QSqlDatabase db = ConnectionDefs::open(console, QStringLiteral("bench-console"));
        QSqlQuery q(db);
        q.prepare(QStringLiteral("insert into TDTDB_UID (PARENTID, UID, DBTABLE, ATSRVPORT) values (1, ?, 'bench_data', ?)"));
        for (int w = 0; w < 256; ++w) {
            q.addBindValue(uidOf(w));
            q.addBindValue(int(port));
            if (!q.exec())
                fail(q.lastError().text());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-console"));

    std::printf("%-8s %-7s %12s %9s %9s %12s %9s %9s\n", "devices", "op", "direct/s", "p50 ms", "p99 ms", "gateway/s",
                "p50 ms", "p99 ms");
    double ratio64 = 0, extra64 = 0;
    for (const int n : {1, 8, 64, 256}) {
        const int ops = std::clamp(2000 / n, 20, 400);
        Run allDirect, allGateway;
        Devices devs = connectDevices(port, n);
        for (const bool select : {false, true}) {
            // Taking turns: the gateway and the baseline see the same server state.
            Run d = direct(n, ops, select);
            Run g = gateway(devs, ops, select);
            std::printf("%-8d %-7s %12.0f %9.3f %9.3f %12.0f %9.3f %9.3f\n", n, select ? "select" : "insert", d.rate(),
                        d.pct(0.5), d.pct(0.99), g.rate(), g.pct(0.5), g.pct(0.99));
            allDirect.seconds += d.seconds;
            allGateway.seconds += g.seconds;
            allDirect.latencies.insert(allDirect.latencies.end(), d.latencies.begin(), d.latencies.end());
            allGateway.latencies.insert(allGateway.latencies.end(), g.latencies.begin(), g.latencies.end());
        }
        if (n == 64) {
            ratio64 = allGateway.rate() / allDirect.rate();
            extra64 = allGateway.pct(0.99) - allDirect.pct(0.99);
        }
        std::fflush(stdout);
    }
    server.StopService();
    std::printf("gateway/direct ratio at 64 devices: %.2f, p99 extra ms: %.2f\n", ratio64, extra64);
    return 0;
}
