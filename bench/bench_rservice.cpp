// Remote-service server memory per session: 100, 1,000 and 10,000 simulated controllers log in
// at once on 127.0.0.1 (source addresses spread over 127.0.0.0/8) and answer their report
// queries for a bounded time; the server runs in a child process whose RSS with no session is
// the baseline. The child's pass clock is sped up so that two report queries fall inside the
// run. Last line: "rss per session KiB at 10000: X, served: S/10000".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ibase.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>

#include "core/db/dberror.h"
#include "core/helpers/strhelpers.h"
#include "rservice/rsdbworkers.h"
#include "rservice/rserviceserver.h"
#include "tests/fixtures/fbdef.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPassMs = 250;       // 60 passes: a report query every 15 s
constexpr int kMaxPendingLogins = 256;
constexpr int kLoginWaitSeconds = 20;
constexpr int kLoginAttempts = 3;

class BenchClock final : public RsPassClock
{
public:
    bool waitNextPass(TcpConnection &c) override { return c.pause(kPassMs); }
};

void raiseFileLimit(rlim_t want)
{
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    rlimit n{want, want};
    if (setrlimit(RLIMIT_NOFILE, &n) != 0) { // not allowed to raise the hard limit
        n = {r.rlim_max, r.rlim_max};
        setrlimit(RLIMIT_NOFILE, &n);
    }
}

long rssKiB(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The bench measures memory, not the disk: commits of the sped-up reports go without a
// flush each, as a database on fast storage would take them.
bool asyncWrites(const QString &path)
{
    const QByteArray file = path.toLocal8Bit();
    const char user[] = "SYSDBA";
    std::string dpb;
    dpb += char(isc_dpb_version1);
    dpb += char(isc_dpb_user_name);
    dpb += char(sizeof user - 1);
    dpb += user;
    dpb += char(isc_dpb_force_write);
    dpb += char(1);
    dpb += char(0);
    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    if (isc_attach_database(status, short(file.size()), file.constData(), &db, short(dpb.size()), dpb.data()))
        return false;
    isc_detach_database(status, &db);
    return true;
}

// ---- The server process

int runServer(const QString &dbPath)
{
    raiseFileLimit(65536);
    const ConnectionDef def = testdb::fbDef(QStringLiteral("rservice1"), dbPath);
    TRserviceserver server;
    server.initself();
    server.setPassClock(std::make_shared<BenchClock>());
    try {
        rsdbCreateFileIfMissing(def);
        if (!asyncWrites(dbPath))
            std::fprintf(stderr, "server: forced writes stay on\n");
        server.setDatabase(def, 4);
        const QString hash = hashPassword(QStringLiteral("secret"));
        server.database()->callVoid(QString(), [hash](QSqlDatabase db) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("insert into usertab (username, userpwd, SERVICENAME, parent) values ('dev', ?, 'svc', 1)"));
            q.addBindValue(hash);
            if (!q.exec())
                throw DbError(QStringLiteral("account"), q.lastError());
        }, 30000);
    } catch (const DbError &e) {
        std::fprintf(stderr, "server: %s\n", qPrintable(e.text()));
        return 1;
    }
    NameValueList list(QStringList{QStringLiteral("Server_ListIP=0.0.0.0"), QStringLiteral("Server_ListPort=0"),
                                   QStringLiteral("Server_ConsListPort=0"), QStringLiteral("Server_RStelnetListPort=0"),
                                   QStringLiteral("ClientTimeout=60"), QStringLiteral("mainid=1")});
    if (server.用配置参数启动服务器(list) != 1) {
        std::fprintf(stderr, "server: %s\n", qPrintable(server.lastError()));
        return 1;
    }
    std::printf("port %d\n", server.config().服务器监听端口);
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) // until the bench closes our stdin
        ;
    server.停止服务器();
    return 0;
}

// ---- The controllers: one thread, non-blocking sockets under epoll

struct Device
{
    int fd = -1;
    QByteArray devuid;
    QByteArray in;
    bool loggedIn = false;
    bool closed = false;
    int reports = 0;
    int attempts = 0;
    Clock::time_point startedAt;
};

QByteArray frame(int cmdId, const QByteArray &devuid, const QByteArray &json)
{
    char head[64];
    std::snprintf(head, sizeof head, "rservice;%.4X%.4d;%s;%.8d;%.8d;0000;", 0x0101, cmdId, devuid.constData(),
                  int(json.size()), 0);
    return QByteArray(head) + json;
}

void sendAll(Device &d, const QByteArray &bytes)
{
    // Frames are small; a full socket buffer here would mean the server stopped reading.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(d.fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        d.closed = true;
        return;
    }
}

void handleInput(Device &d)
{
    for (;;) {
        if (d.in.size() < 58)
            return;
        const int cmd = d.in.mid(13, 4).toInt();
        const int jsonLen = d.in.mid(35, 8).toInt();
        const int attLen = d.in.mid(44, 8).toInt();
        if (d.in.size() < 58 + jsonLen + attLen)
            return;
        d.in.remove(0, 58 + jsonLen + attLen);
        if (cmd == 1 && !d.loggedIn) {
            d.loggedIn = true;
        } else if (cmd == 1002) {
            ++d.reports;
            sendAll(d, frame(1002, d.devuid,
                             R"({"mac":"00A0C8112233","codevercnt":3,"codegrp":1,"vmerrormsg":"","freemem":51200,)"
                             R"("fwver":"V1.0","devdata":"t=21.5"})"));
        } else if (cmd != 1001) {
            sendAll(d, frame(cmd, d.devuid, R"({"result":0})"));
        }
    }
}

struct Result
{
    long baseRss = 0;
    long rss = 0;
    int loggedIn = 0;
    int served = 0;
    double loginSeconds = 0;
};

Result runSize(int n, int sizeIndex, const QString &self, const QString &tmp)
{
    Result res;
    const QString dbPath = QStringLiteral("%1/bench-rservice-%2.fdb").arg(tmp).arg(n);
    QFile::remove(dbPath);
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
        return res;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    const QByteArray exe = self.toLocal8Bit();
    const QByteArray db = dbPath.toLocal8Bit();
    char *argv[] = {const_cast<char *>(exe.constData()), const_cast<char *>("--server"),
                    const_cast<char *>(db.constData()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.constData(), &actions, nullptr, argv, environ) != 0)
        return res;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    FILE *childOut = ::fdopen(fromChild[0], "r");
    char line[128] = {};
    int port = 0;
    if (!std::fgets(line, sizeof line, childOut) || std::sscanf(line, "port %d", &port) != 1) {
        std::fprintf(stderr, "the server did not start\n");
        ::close(toChild[1]);
        ::waitpid(pid, nullptr, 0);
        return res;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // let the start-up settle
    res.baseRss = rssKiB(pid);

    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<Device> devices(static_cast<size_t>(n));
    int started = 0;
    int pending = 0;
    const auto t0 = Clock::now();
    const auto loginDeadline = t0 + std::chrono::seconds(180);
    auto startOne = [&](int i) {
        Device &d = devices[size_t(i)];
        d.in.clear();
        d.closed = false;
        d.startedAt = Clock::now();
        ++d.attempts;
        d.devuid = QByteArray("B") + QByteArray::number(sizeIndex) + QByteArray::number(i).rightJustified(14, '0');
        d.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl((127u << 24) | (unsigned(sizeIndex + 1) << 16) | (unsigned(i / 250 + 1) << 8)
                                      | unsigned(i % 250 + 1));
        ::bind(d.fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(d.fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
            d.closed = true;
            return;
        }
        ::fcntl(d.fd, F_SETFL, ::fcntl(d.fd, F_GETFL) | O_NONBLOCK);
        sendAll(d, frame(1, d.devuid, R"({"user":"dev","pwd":"secret","sn":"svc","mac":"00A0C8112233",)"
                                      R"("codevercnt":3,"codegrp":1,"fwver":"V1.0","devmsg":"bench","type":0})"));
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = uint32_t(i);
        ::epoll_ctl(ep, EPOLL_CTL_ADD, d.fd, &ev);
        ++pending;
    };
    auto poll = [&](int ms) {
        epoll_event events[512];
        const int k = ::epoll_wait(ep, events, 512, ms);
        for (int e = 0; e < k; ++e) {
            Device &d = devices[events[e].data.u32];
            char buf[8192];
            for (;;) {
                const ssize_t got = ::recv(d.fd, buf, sizeof buf, 0);
                if (got > 0) {
                    d.in.append(buf, got);
                    continue;
                }
                if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    if (!d.loggedIn)
                        --pending;
                    d.closed = true;
                    ::epoll_ctl(ep, EPOLL_CTL_DEL, d.fd, nullptr);
                }
                break;
            }
            const bool was = d.loggedIn;
            handleInput(d);
            if (!was && d.loggedIn) {
                --pending;
                ++res.loggedIn;
            }
        }
    };
    auto lastScan = Clock::now();
    while ((started < n || pending > 0) && Clock::now() < loginDeadline) {
        while (started < n && pending < kMaxPendingLogins)
            startOne(started++);
        poll(5);
        // A controller whose login goes unanswered connects again, as a real one does.
        if (Clock::now() - lastScan > std::chrono::milliseconds(500)) {
            lastScan = Clock::now();
            for (int i = 0; i < started; ++i) {
                Device &d = devices[size_t(i)];
                if (d.loggedIn || d.fd < 0 || d.attempts >= kLoginAttempts
                    || Clock::now() - d.startedAt < std::chrono::seconds(kLoginWaitSeconds))
                    continue;
                ::epoll_ctl(ep, EPOLL_CTL_DEL, d.fd, nullptr);
                ::close(d.fd);
                d.fd = -1;
                if (!d.closed)
                    --pending;
                startOne(i);
            }
        }
    }
    res.loginSeconds = std::chrono::duration<double>(Clock::now() - t0).count();

    // Every session has had its first report query, then one more on its schedule.
    auto countReports = [&](int atLeast) {
        return int(std::count_if(devices.begin(), devices.end(),
                                 [&](const Device &d) { return !d.closed && d.reports >= atLeast; }));
    };
    const auto runUntil = Clock::now() + std::chrono::milliseconds(60 * kPassMs * 2 + 20000);
    while (countReports(1) < res.loggedIn && Clock::now() < runUntil)
        poll(10);
    res.rss = rssKiB(pid);
    while (countReports(2) < res.loggedIn && Clock::now() < runUntil)
        poll(10);
    res.rss = std::max(res.rss, rssKiB(pid));
    res.served = countReports(2);
    for (size_t i = 0; i < devices.size(); ++i) {
        const Device &d = devices[i];
        if (d.closed || d.reports < 2)
            std::fprintf(stderr, "not served: %s attempts %d logged in %d closed %d reports %d\n", d.devuid.constData(),
                         d.attempts, int(d.loggedIn), int(d.closed), d.reports);
    }

    for (Device &d : devices)
        if (d.fd >= 0)
            ::close(d.fd);
    ::close(ep);
    ::close(toChild[1]); // the server stops
    std::fclose(childOut);
    int status = 0;
    ::waitpid(pid, &status, 0);
    QFile::remove(dbPath);
    return res;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--server") == 0)
        return runServer(QString::fromLocal8Bit(argv[2]));

    signal(SIGPIPE, SIG_IGN);
    raiseFileLimit(65536);
    const QString tmp = QDir::tempPath() + QStringLiteral("/brimlo-bench");
    QDir().mkpath(tmp + QStringLiteral("/fblock"));
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"))
        qputenv("FIREBIRD_LOCK", (tmp + QStringLiteral("/fblock")).toLocal8Bit());
    const QString self = QCoreApplication::applicationFilePath();
    double lastPerSession = 0;
    int lastServed = 0;
    const int sizes[] = {100, 1000, 10000};
    const int only = argc > 1 ? std::atoi(argv[1]) : 0; // one size alone, for a quick look
    for (int s = 0; s < 3; ++s) {
        const int n = sizes[s];
        if (only && n != only)
            continue;
        const Result r = runSize(n, s, self, tmp);
        const double per = r.loggedIn > 0 ? double(r.rss - r.baseRss) / r.loggedIn : 0;
        std::printf("sessions %5d: server rss %ld KiB with none, %ld KiB with them; %.1f KiB per session; "
                    "logged in %d in %.1f s; served %d/%d\n",
                    n, r.baseRss, r.rss, per, r.loggedIn, r.loginSeconds, r.served, n);
        std::fflush(stdout);
        lastPerSession = per;
        lastServed = r.served;
    }
    std::printf("rss per session KiB at 10000: %.1f, served: %d/10000\n", lastPerSession, lastServed);
    return 0;
}
