// Upload of 8 VMs of 16 KiB plus a 4 KiB Common Lib to 1, 10 and 100 simulated controllers on
// 127.0.0.x addresses, through the upload flow, its threads, the text pool and posted messages,
// against plain sockets doing the same exchange: the same frames, the same acknowledgements, the
// same 1 ms pause after each VM and the reset after the last. The upload is timed from the
// operator's start to the last thread's end message, the plain sockets from their start to the
// end of their last thread; the threads are joined after the clock stops on both sides. The two
// sides take turns, each leading every other round, until each has run for at least a second,
// and each row compares the medians. The plain threads get the upload threads' stack size: what a
// thread's stack costs to set up is not the wire's work, and with the system's larger default
// the baseline would pay for fresh stacks the upload threads never map.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include "core/helpers/ansicodec.h"
#include "core/helpers/inifile.h"
#include "core/helpers/langtext.h"
#include "core/helpers/winmsg.h"
#include "devcomm/stackthread.h"
#include "luacontroller.h"
#include "lua/luadatapoll.h"
#include "lua/luaprot_global.h"
#include "lua/luauploadflow.h"
#include "lua/synluathread.h"

namespace {

constexpr int kVms = 8;
constexpr int kMinRuns = 9;
constexpr double kMinSideMs = 1000;  // per side and row

QString filler(int bytes, char c)
{
    QString s;
    while (s.size() < bytes)
        s += QStringLiteral("x=%1 -- ").arg(QChar::fromLatin1(c)) + QString(40, QLatin1Char(c)) + QStringLiteral("\r\n");
    return s.left(bytes);
}

// Stands in for the IDE window: hands every thread's end to the flow and ends the wait once
// the flow says all have ended.
class EndSink : public QObject
{
public:
    TLuaUploadFlow *flow = nullptr;
    int failed = 0;
    QEventLoop loop;
    bool event(QEvent *e) override
    {
        if (e->type() != WindowMessageEvent::eventType())
            return QObject::event(e);
        auto *m = static_cast<WindowMessageEvent *>(e);
        if (m->msg() == msg_luasynthend) {
            failed += m->lParam() != 0;
            if (flow->Onluasynthend())
                loop.quit();
        }
        return true;
    }
};

// Takes the step texts out of the pool, as the progress window does.
class StepSink : public QObject
{
public:
    TluaDataPoll *pool = nullptr;
    bool event(QEvent *e) override
    {
        if (e->type() != WindowMessageEvent::eventType())
            return QObject::event(e);
        auto *m = static_cast<WindowMessageEvent *>(e);
        if (m->msg() == msg_plcnetmsg && m->lParam() != step_allvmdone) {
            QString text;
            pool->GetValstring(int(m->wParam()), text);
        }
        return true;
    }
};

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The upload as the IDE starts it: the flow, one thread per device, the text pool and the
// posted messages, the window's end count.
double uploadThreads(const std::vector<std::unique_ptr<LuaControllerPeer>> &peers, const TLuaUploadProject &project,
                     IniFile &ini, int *failed)
{
    TluaDataPoll pool;
    StepSink steps;
    steps.pool = &pool;
    TLuaUploadFlow flow(&pool, &ini);
    EndSink ends;
    ends.flow = &flow;
    std::vector<TLuaProgDevRow> rows;
    for (size_t d = 0; d < peers.size(); ++d)
        rows.push_back({qint64(d), peers[d]->host(), 0, QString(), QString()});
    TLuaLinkWorkInfo work;
    work.QuerySleep = 0;
    const auto t0 = std::chrono::steady_clock::now();
    flow.start(project, rows, work, &steps, &ends, nullptr);
    ends.loop.exec();
    const double ms = msSince(t0);
    flow.stop();
    *failed = ends.failed;
    return ms;
}

bool readExactly(int fd, char *buf, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, buf + got, n - got, 0);
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    return true;
}

bool sendAll(int fd, const QByteArray &b)
{
    qsizetype done = 0;
    while (done < b.size()) {
        const ssize_t n = ::send(fd, b.constData() + done, size_t(b.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

double uploadRaw(const std::vector<std::unique_ptr<LuaControllerPeer>> &peers, const std::vector<QByteArray> &frames,
                 const QByteArray &reset, int *failed)
{
    std::vector<StackThread> threads;
    std::vector<int> ok(peers.size(), 0);
    std::mutex mutex;
    std::condition_variable allEnded;
    size_t running = peers.size();
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t d = 0; d < peers.size(); ++d) {
        threads.emplace_back([&, d] {
            const QByteArray host = peers[d]->host().toLatin1();
            for (int i = 0; i < kVms && (i == 0 || ok[d]); ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(quint16(peers[d]->basePort() + i));
                ::inet_pton(AF_INET, host.constData(), &a.sin_addr);
                char ack[18];
                bool good = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
                            && sendAll(fd, frames[size_t(i)]) && readExactly(fd, ack, sizeof ack) && ack[10] == 0x7B;
                // The pause a controller is given after each VM, waited for as the thread waits.
                if (good)
                    ::poll(nullptr, 0, 1);
                if (good && i == kVms - 1)
                    good = sendAll(fd, reset);
                ::close(fd);
                ok[d] = good;
            }
            // The end of a thread, as the upload thread's end message.
            std::lock_guard lock(mutex);
            if (--running == 0)
                allEnded.notify_one();
        }, TVARNOL_SynLuaThread::kStackSize);
    }
    {
        std::unique_lock lock(mutex);
        allEnded.wait(lock, [&] { return running == 0; });
    }
    const double ms = msSince(t0);
    for (auto &t : threads)
        t.join();
    *failed = int(std::count(ok.begin(), ok.end(), 0));
    return ms;
}

bool startPeers(int devices, std::vector<std::unique_ptr<LuaControllerPeer>> &peers)
{
    LuaControllerPeer::Options o;
    o.vmPorts = kVms;
    o.keepPayloads = false;
    return LuaControllerPeer::startGroup(peers, devices, o);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

long peakRssKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The shipped language texts, as the program has them beside it: the steps are formatted
    // from them, not from the keys' placeholders.
    if (!loadLanguageFile(QStringLiteral(BRIMLO_SOURCE_DIR "/resources"))) {
        std::fprintf(stderr, "the language file of the source tree is missing\n");
        return 1;
    }
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("brimlo.ini")));
    ini.writeInteger(QStringLiteral("LUAINFO"), QStringLiteral("progtimeout"), 5000);
    ini.writeInteger(QStringLiteral("LUAINFO"), QStringLiteral("readtimeout"), 10000);
    ini.save();

    TLuaUploadProject project;
    project.luaname = QStringLiteral("bench");
    project.commlib = filler(4 * 1024, 'L');
    for (int i = 0; i < kVms; ++i)
        project.vmtexts.append(filler(16 * 1024, char('a' + i)));
    const QByteArray lib = AnsiCodec::encode(project.commlib);
    // The same frames the threads send, built once for the baseline.
    std::vector<QByteArray> frames;
    for (int i = 0; i < kVms; ++i) {
        TLuaProtHead h;
        newcmd01head(h, 1);
        QByteArray f;
        buildluaprot(h, luauploadpayload(lib, project.vmtexts[i]), f);
        frames.push_back(f);
    }
    TLuaProtHead rh;
    newcmd04head(rh, 0);
    QByteArray reset;
    buildluaprot(rh, {}, reset);

    // For a profiler: BENCH_UPLOAD_ONLY=upload or =raw runs 40 rounds of that side alone at 100
    // devices and prints nothing.
    if (const QByteArray only = qgetenv("BENCH_UPLOAD_ONLY"); !only.isEmpty()) {
        std::vector<std::unique_ptr<LuaControllerPeer>> peers;
        if (!startPeers(100, peers))
            return 1;
        project.TAGS_RVPORT1 = peers.front()->basePort();
        for (int run = 0; run < 40; ++run) {
            int failed = 0;
            if (only == "raw")
                uploadRaw(peers, frames, reset, &failed);
            else
                uploadThreads(peers, project, ini, &failed);
        }
        return 0;
    }

    std::printf("%d VMs of 16 KiB + 4 KiB Common Lib per device, frame %lld bytes, QuerySleep 0, median of alternating "
                "runs, at least %d and %.0f ms per side\n",
                kVms, static_cast<long long>(frames[0].size()), kMinRuns, kMinSideMs);
    std::printf("%8s %6s %12s %12s %8s\n", "devices", "runs", "upload ms", "raw ms", "ratio");
    double last = 0;
    for (int devices : {1, 10, 100}) {
        std::vector<std::unique_ptr<LuaControllerPeer>> peers;
        if (!startPeers(devices, peers)) {
            std::fprintf(stderr, "cannot start %d simulated controllers\n", devices);
            return 1;
        }
        project.TAGS_RVPORT1 = peers.front()->basePort();
        std::vector<double> upload, raw;
        double uploadTotal = 0, rawTotal = 0;
        // One round of each before the clock counts: first connections, first thread stacks.
        for (int run = -1; run < kMinRuns || uploadTotal < kMinSideMs || rawTotal < kMinSideMs; ++run) {
            int failed = 0, rawFailed = 0;
            double u = 0, r = 0;
            if (run % 2 == 0) {
                u = uploadThreads(peers, project, ini, &failed);
                r = uploadRaw(peers, frames, reset, &rawFailed);
            } else {
                r = uploadRaw(peers, frames, reset, &rawFailed);
                u = uploadThreads(peers, project, ini, &failed);
            }
            if (failed || rawFailed) {
                std::fprintf(stderr, "%d uploads and %d raw uploads failed at %d devices\n", failed, rawFailed, devices);
                return 1;
            }
            if (run < 0)
                continue;
            upload.push_back(u);
            raw.push_back(r);
            uploadTotal += u;
            rawTotal += r;
        }
        const double u = median(upload), r = median(raw);
        last = u / r;
        std::printf("%8d %6zu %12.2f %12.2f %8.2f\n", devices, upload.size(), u, r, last);
    }
    std::printf("peak RSS: %ld KiB\n", peakRssKiB());
    std::printf("upload/raw ratio at 100 devices: %.2f\n", last);
    return 0;
}
