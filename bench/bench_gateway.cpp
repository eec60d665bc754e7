// Inserts and selects through the database gateway by 1, 8, 64 and 256 simulated devices on
// 127.0.0.1, against the same statements run directly from as many threads (the insert prepared
// as the gateway prepares it, the select as the text the device sends), in one run against a
// MariaDB server of its own (the fixture's scripts). Both sides are measured alike: warm-up
// requests of each kind, then phases of a fixed time.
//
// A third side shows what one hop on the same machine costs by itself: the direct statements run
// by a relay thread per worker that does nothing but pass a 5-byte request and a 1-byte answer
// over loopback TCP with blocking calls. A gateway cannot beat it; the gateway/relay figure is
// what the gateway's own work costs on top of the hop.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "bench/benchmariadb.h"
#include "core/db/connectiondefs.h"
#include "core/db/consoleschema.h"
#include "gwdevice.h"
#include "sqlgw/sqlgwserver.h"
#include "tests/fixtures/fbdef.h"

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

// Every phase runs this long on both sides: long enough for a steady state.
constexpr auto kPhase = std::chrono::milliseconds(2000);
constexpr int kWarmUps = 2; // requests of each kind per worker before anything is timed

QString uidOf(int w)
{
    return QStringLiteral("%1").arg(w, 16, 16, QLatin1Char('0'));
}

// A device's select, the same text on both sides.
QString selectText(int i)
{
    return QStringLiteral("select val, note from bench_data where id = %1").arg(i % 100 + 1);
}

// A worker of either side: sends one request of a kind and tells whether it was answered right.
class Worker
{
public:
    virtual ~Worker() = default;
    virtual bool request(bool select, int seq) = 0;
    // On the worker's thread when the run ends: what it opened there goes there.
    virtual void close() {}
};

// N workers in threads of their own: each first sends its warm-up requests of both kinds, then
// for every phase all start together and send requests of that phase's kind one after another
// until the phase's time is up; a phase ends with its last answer.
class Bench
{
public:
    explicit Bench(std::vector<std::unique_ptr<Worker>> workers)
        : m_workers(std::move(workers))
    {
        for (size_t w = 0; w < m_workers.size(); ++w)
            m_threads.emplace_back([this, w] { loop(w); });
    }
    ~Bench()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        for (auto &t : m_threads)
            t.join();
    }
    Run phase(bool select)
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_idle == int(m_workers.size()); });
        m_select = select;
        m_lat.assign(m_workers.size(), {});
        m_idle = 0;
        m_start = Clock::now();
        m_end = m_start;
        m_deadline = m_start + kPhase;
        ++m_generation;
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return m_idle == int(m_workers.size()); });
        Run r;
        r.seconds = std::chrono::duration<double>(m_end - m_start).count();
        for (auto &l : m_lat)
            r.latencies.insert(r.latencies.end(), l.begin(), l.end());
        return r;
    }

private:
    void loop(size_t w)
    {
        Worker &worker = *m_workers[w];
        int seq = 0;
        for (const bool select : {false, true})
            for (int i = 0; i < kWarmUps; ++i)
                if (!worker.request(select, seq++))
                    fail(QStringLiteral("worker %1 gets no answer while warming up").arg(w));
        std::unique_lock lock(m_mutex);
        ++m_idle;
        m_cv.notify_all();
        quint64 seen = 0;
        for (;;) {
            m_cv.wait(lock, [&] { return m_quit || m_generation != seen; });
            if (m_quit) {
                lock.unlock();
                worker.close();
                return;
            }
            seen = m_generation;
            const bool select = m_select;
            const auto deadline = m_deadline;
            std::vector<double> &lat = m_lat[w];
            lock.unlock();
            auto last = Clock::now();
            while (last < deadline) {
                const auto t = last;
                if (!worker.request(select, seq++))
                    fail(QStringLiteral("worker %1 gets no right answer").arg(w));
                last = Clock::now();
                lat.push_back(std::chrono::duration<double, std::milli>(last - t).count());
            }
            lock.lock();
            m_end = std::max(m_end, last);
            ++m_idle;
            m_cv.notify_all();
        }
    }

    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_idle = 0;
    bool m_quit = false;
    bool m_select = false;
    quint64 m_generation = 0;
    Clock::time_point m_start, m_end, m_deadline;
    std::vector<std::vector<double>> m_lat;
};

// The baseline: the same statements from a connection of its own, prepared once.
class DirectWorker final : public Worker
{
public:
    explicit DirectWorker(int w, const QString &side = QStringLiteral("direct"))
        : m_w(w)
        , m_name(QStringLiteral("bench-%1-%2").arg(side).arg(w))
    {
    }
    void close() override
    {
        m_insert.reset();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool request(bool select, int seq) override
    {
        // Opened by the worker's own thread, which is the one that uses it.
        if (!m_db.isValid()) {
            m_db = ConnectionDefs::open(mariaDef, m_name);
            m_insert = std::make_unique<QSqlQuery>(m_db);
            // The insert as the gateway prepares it for a device's pairs.
            if (!m_insert->prepare(QStringLiteral("INSERT INTO `bench_data` (`devid`,`seq`,`val`,`note`) VALUES (?,?,?,?)")))
                fail(m_insert->lastError().text());
        }
        if (select) {
            // The device's statement as it sends it: a text, run as the gateway runs it.
            QSqlQuery q(m_db);
            q.setForwardOnly(true);
            if (!q.exec(selectText(seq)))
                fail(q.lastError().text());
            const bool ok = q.next();
            q.finish();
            return ok;
        }
        QSqlQuery &q = *m_insert;
        q.addBindValue(uidOf(m_w));
        q.addBindValue(seq);
        q.addBindValue(QStringLiteral("21.5"));
        q.addBindValue(QStringLiteral("direct"));
        if (!q.exec())
            fail(q.lastError().text());
        q.finish();
        return true;
    }

private:
    int m_w;
    QString m_name;
    QSqlDatabase m_db;
    std::unique_ptr<QSqlQuery> m_insert;
};

// The floor of any gateway: the direct statements one loopback hop away.
class RelayWorker final : public Worker
{
public:
    explicit RelayWorker(int w)
        : m_direct(w, QStringLiteral("relay"))
    {
    }
    ~RelayWorker() override { stopRelay(); }
    bool request(bool select, int seq) override
    {
        if (m_client < 0)
            open();
        unsigned char msg[5] = {(unsigned char)(select ? 1 : 0), (unsigned char)(seq >> 24), (unsigned char)(seq >> 16),
                                (unsigned char)(seq >> 8), (unsigned char)seq};
        if (::send(m_client, msg, sizeof msg, MSG_NOSIGNAL) != ssize_t(sizeof msg))
            return false;
        char ok = 0;
        return ::recv(m_client, &ok, 1, MSG_WAITALL) == 1 && ok == 1;
    }
    void close() override { stopRelay(); }

private:
    void open()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(listener, 1) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            fail(QStringLiteral("relay cannot listen"));
        m_client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_client < 0 || ::connect(m_client, reinterpret_cast<sockaddr *>(&addr), len) != 0)
            fail(QStringLiteral("relay cannot connect"));
        const int served = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        if (served < 0)
            fail(QStringLiteral("relay cannot accept"));
        const int one = 1;
        ::setsockopt(m_client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(served, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_relay = std::thread([this, served] {
            unsigned char msg[5];
            while (::recv(served, msg, sizeof msg, MSG_WAITALL) == ssize_t(sizeof msg)) {
                const int seq = int(quint32(msg[1]) << 24 | quint32(msg[2]) << 16 | quint32(msg[3]) << 8 | msg[4]);
                const char ok = m_direct.request(msg[0] != 0, seq) ? 1 : 0;
                if (::send(served, &ok, 1, MSG_NOSIGNAL) != 1)
                    break;
            }
            m_direct.close();
            ::close(served);
        });
    }
    void stopRelay()
    {
        if (m_client < 0)
            return;
        ::shutdown(m_client, SHUT_RDWR); // the relay's read ends
        m_relay.join();
        ::close(m_client);
        m_client = -1;
    }

    DirectWorker m_direct;
    int m_client = -1;
    std::thread m_relay;
};

QString gatewayBody(const QString &uid, int i, bool select)
{
    return select ? QStringLiteral("&&sqlcmd=select;command=") + selectText(i)
                  : QStringLiteral("&&sqlcmd=insert;devid=%1;seq=%2;val=21.5;note=gateway").arg(uid).arg(i);
}

// A field device that stays connected: the run measures the steady state, not the sessions' start.
class GatewayWorker final : public Worker
{
public:
    GatewayWorker(quint16 port, int w)
        : m_port(port)
        , m_w(w)
        , m_uid(uidOf(w))
    {
    }
    bool request(bool select, int seq) override
    {
        if (!m_connected) {
            if (!m_dev.connect(m_port))
                fail(QStringLiteral("device %1 cannot connect").arg(m_w));
            m_connected = true;
        }
        if (!m_dev.sendText(m_uid, gatewayBody(m_uid, seq, select)))
            return false;
        const auto r = m_dev.reply(30000);
        return r && (select ? r->contains(QStringLiteral(";so;")) : r->endsWith(QStringLiteral(";ok;")));
    }

private:
    quint16 m_port;
    int m_w;
    QString m_uid;
    GwDevice m_dev;
    bool m_connected = false;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/bench_gateway-XXXXXX"));
    const QString mdir = tmp.path() + QStringLiteral("/mariadb");
    const BenchMariaDb mariadb(mdir);
    if (!mariadb.started())
        fail(QStringLiteral("the MariaDB server did not start"));
    mariaDef = mariadb.def(QStringLiteral("bench"));

    const QString consolePath = tmp.path() + QStringLiteral("/console.fdb");
    qputenv("FIREBIRD_LOCK", QFile::encodeName(tmp.path() + QStringLiteral("/fblock")));
    QDir().mkpath(tmp.path() + QStringLiteral("/fblock"));
    createConsoleDatabase(consolePath);
    const ConnectionDef console = testdb::fbDef(QStringLiteral("fb1"), consolePath);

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

    std::printf("phases of %lld ms after %d warm-up requests of each kind per device\n",
                static_cast<long long>(kPhase.count()), kWarmUps);
    std::printf("%-8s %-7s %12s %9s %9s %12s %9s %9s %12s %9s %9s\n", "devices", "op", "direct/s", "p50 ms", "p99 ms",
                "relay/s", "p50 ms", "p99 ms", "gateway/s", "p50 ms", "p99 ms");
    std::fflush(stdout);
    double ratio64 = 0, extra64 = 0, relayRatio64 = 0;
    for (const int n : {1, 8, 64, 256}) {
        std::vector<std::unique_ptr<Worker>> direct, relayed, devices;
        for (int w = 0; w < n; ++w) {
            direct.push_back(std::make_unique<DirectWorker>(w));
            relayed.push_back(std::make_unique<RelayWorker>(w));
            devices.push_back(std::make_unique<GatewayWorker>(port, w));
        }
        Bench directBench(std::move(direct));
        Bench relayBench(std::move(relayed));
        Bench gatewayBench(std::move(devices));
        Run allDirect, allRelay, allGateway;
        auto add = [](Run &all, const Run &r) {
            all.seconds += r.seconds;
            all.latencies.insert(all.latencies.end(), r.latencies.begin(), r.latencies.end());
        };
        auto row = [n](const char *op, Run &d, Run &r, Run &g) {
            std::printf("%-8d %-7s %12.0f %9.3f %9.3f %12.0f %9.3f %9.3f %12.0f %9.3f %9.3f", n, op, d.rate(), d.pct(0.5),
                        d.pct(0.99), r.rate(), r.pct(0.5), r.pct(0.99), g.rate(), g.pct(0.5), g.pct(0.99));
        };
        for (const bool select : {false, true}) {
            // Taking turns: every side sees the same server state.
            Run d = directBench.phase(select);
            Run r = relayBench.phase(select);
            Run g = gatewayBench.phase(select);
            row(select ? "select" : "insert", d, r, g);
            std::printf("\n");
            add(allDirect, d);
            add(allRelay, r);
            add(allGateway, g);
        }
        const double ratio = allGateway.rate() / allDirect.rate();
        const double extra = allGateway.pct(0.99) - allDirect.pct(0.99);
        const double relayRatio = allGateway.rate() / allRelay.rate();
        row("both", allDirect, allRelay, allGateway);
        std::printf("  ratio %.2f, p99 extra ms %.2f, relay/direct %.2f, gateway/relay %.2f\n", ratio, extra,
                    allRelay.rate() / allDirect.rate(), relayRatio);
        if (n == 64) {
            ratio64 = ratio;
            extra64 = extra;
            relayRatio64 = relayRatio;
        }
        std::fflush(stdout);
    }
    server.StopService();
    std::printf("gateway/relay ratio at 64 devices: %.2f\n", relayRatio64);
    std::printf("gateway/direct ratio at 64 devices: %.2f, p99 extra ms: %.2f\n", ratio64, extra64);
    return 0;
}
