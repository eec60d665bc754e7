#include "core/helpers/langtext.h"
#include "devcomm/baseiohandle.h"
#include "devcomm/basetcpipclient.h"
#include "devcomm/basetcpipserver.h"
#include "devcomm/sockopts.h"
#include "devcomm/tcpclient.h"
#include "devcomm/tcpserver.h"

#include <condition_variable>
#include <memory>
#include <stdexcept>

#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A worker that waits until it is terminated, as the valve poller and the gateway listener do.
template<class Base>
class IdleWorker : public Base
{
public:
    ~IdleWorker() override { this->ShutdownThread(); }
    void Execute() override
    {
        executeThread = std::this_thread::get_id();
        std::unique_lock lock(m);
        cv.wait(lock, [this] { return this->Terminated(); });
    }
    void TerminatedSet() override
    {
        Base::TerminatedSet();
        std::lock_guard lock(m);
        cv.notify_all();
    }
    void DoTerminate() override { terminateThread = std::this_thread::get_id(); }
    void SetLinkIOHandle(TBaseiohandle_class *h) override
    {
        ++linkCalls;
        Base::SetLinkIOHandle(h);
    }

    std::mutex m;
    std::condition_variable cv;
    std::thread::id executeThread;
    std::thread::id terminateThread;
    int linkCalls = 0;
};

class ThrowingWorker : public TBaseThreadDevClass
{
public:
    ~ThrowingWorker() override { ShutdownThread(); }
    void Execute() override { throw std::runtime_error("device gone"); }
};

struct StateCall
{
    int code;
    int size;
    QString text;
};

// Connects to the peer, reports its states, then blocks in a read that only StopService ends.
class LoopbackClient : public TBaseTCPIPClientDevClass
{
public:
    ~LoopbackClient() override { ShutdownThread(); }
    void Execute() override
    {
        const TTCPIPClient_WorkInfo w = workInfo();
        DoTCIPRTEvent(1);
        std::lock_guard seq(*tcpipseq_Lock);
        if (!GIDTCPIPClient->connect(w.Rhost, quint16(w.RhostPort), 5000)) {
            DoTCIPRTEvent(3);
            return;
        }
        FTCPIPConneted.store(true);
        DoTCIPRTEvent(2);
        readResult = GIDTCPIPClient->readExactly(4, -1).error;
        FTCPIPConneted.store(false);
    }
    std::atomic<SockError> readResult{SockError::None};
};

// Serves connections on its own listener; counts what arrives.
class LoopbackServer : public TBaseTCPIPServerDevClass
{
public:
    ~LoopbackServer() override
    {
        ShutdownThread();
        server.stop(5000);
    }
    bool StartService() override
    {
        server.setOnConnect([this](TcpConnection &c) {
            ProcessConnected(c);
            return true;
        });
        server.setOnExecute([this](TcpConnection &c) {
            const SockRead r = c.client().readSome(4096, 200);
            if (r.error == SockError::Timeout)
                return true;
            if (!r)
                return false;
            NTOCount += int(r.data.size());
            c.client().writeAll(r.data, 1000);
            OTNCount += int(r.data.size());
            return true;
        });
        if (!server.listen(QStringLiteral("127.0.0.1"), 0)) {
            DoServerTCIPRTEvent(2604, QStringLiteral("listen failed"));
            return false;
        }
        return TBaseTCPIPServerDevClass::StartService();
    }
    bool StopService() override
    {
        server.stop(5000);
        return TBaseTCPIPServerDevClass::StopService();
    }
    void ProcessConnected(TcpConnection &) override { ++connected; }
    void Execute() override
    {
        std::unique_lock lock(m);
        cv.wait(lock, [this] { return Terminated(); });
    }
    void TerminatedSet() override
    {
        std::lock_guard lock(m);
        cv.notify_all();
    }

    TcpServer server;
    std::atomic_int connected{0};
    std::mutex m;
    std::condition_variable cv;
};

class PlainHandle : public TBaseiohandle_class
{
};

} // namespace

class TestDevBases : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void configDevParamsAnswersMinusOne_data();
    void configDevParamsAnswersMinusOne();
    void threadBaseServiceAnswers();
    void initselfClears();
    void threadRunsAndIsJoined();
    void exceptionInExecuteIsKept();
    void clientStateTextOnlyOnChange();
    void clientStateWithoutCycleEvent();
    void serverStateFormats_data();
    void serverStateFormats();
    void formatStateText_data();
    void formatStateText();
    void postMsgToMainFrm();
    void clientAgainstLoopbackPeer();
    void clientStopBeforeStart();
    void serverAgainstLoopbackClient();
    void keepAliveOnClosedSocket();
    void keepAliveOnConnectedSocket();
    void ioHandleBaseAnswers();

private:
    QTemporaryDir m_dir;
};

void TestDevBases::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("Language")));
    QFile f(languageFilePath(m_dir.path()));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[msg]\n"
            "msg_cli_1=connecting\n"
            "msg_cli_2=connected\n"
            "msg_cli_3=connect failed\n"
            "msg_cli_4=connected\n"
            "msg_svr_2600=listening\n"
            "msg_svr_2604=listen error: %s\n"
            "msg_svr_2605=client %s gone\n"
            "msg_svr_2606=keeps %s\n");
    f.close();
    QVERIFY(loadLanguageFile(m_dir.path()));
}

void TestDevBases::configDevParamsAnswersMinusOne_data()
{
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("act");
    QTest::addColumn<int>("size");
    const char *names[] = {"thread", "client", "server"};
    for (int b = 0; b < 3; ++b)
        for (int act : {0, 401, 402, 404, 2600, 2601, 2602, 2603, 999, -1})
            QTest::addRow("%s act %d", names[b], act) << b << act << (act == 404 || act == 2600 ? 8 : 4);
}

void TestDevBases::configDevParamsAnswersMinusOne()
{
    QFETCH(int, base);
    QFETCH(int, act);
    QFETCH(int, size);
    std::unique_ptr<TBaseThreadDevClass> w;
    if (base == 0)
        w = std::make_unique<IdleWorker<TBaseThreadDevClass>>();
    else if (base == 1)
        w = std::make_unique<IdleWorker<TBaseTCPIPClientDevClass>>();
    else
        w = std::make_unique<IdleWorker<TBaseTCPIPServerDevClass>>();
    w->initself();
    qint64 data = 0x5a5a5a5a;
    QCOMPARE(w->ConfigDevParams(nullptr, act, &data, size), -1);
    QCOMPARE(data, qint64(0x5a5a5a5a));
}

void TestDevBases::threadBaseServiceAnswers()
{
    IdleWorker<TBaseThreadDevClass> w;
    w.initself();
    QVERIFY(!w.StartService());
    QVERIFY(!w.Started());
    QVERIFY(w.StopService());
}

void TestDevBases::initselfClears()
{
    IdleWorker<TBaseThreadDevClass> w;
    PlainHandle h;
    w.Write_SubLinkIOhandle = &h;
    w.Read_SubLinkIOhandle = &h;
    w.FLinkIOHandle = &h;
    w.FEnTCPIP = true;
    w.FEnHaveDataEvent = true;
    w.FOnGetDataEvent = [](TBaseThreadDevClass *, TDataIOBytes &, int) { return 0; };
    w.FOnOutputDataEvent = w.FOnGetDataEvent;
    w.FOnCtrlEvent = w.FOnGetDataEvent;
    w.initself();
    QVERIFY(w.EventLock);
    QCOMPARE(w.Write_SubLinkIOhandle, nullptr);
    QCOMPARE(w.Read_SubLinkIOhandle, nullptr);
    QCOMPARE(w.FLinkIOHandle, nullptr);
    QCOMPARE(w.linkCalls, 1);
    QVERIFY(!w.FEnTCPIP);
    QVERIFY(!w.FEnHaveDataEvent);
    QVERIFY(!w.FOnGetDataEvent);
    QVERIFY(!w.FOnOutputDataEvent);
    QVERIFY(!w.FOnCtrlEvent);

    IdleWorker<TBaseTCPIPClientDevClass> c;
    c.FTCPIPConneted = true;
    c.setRemote(QStringLiteral("10.0.0.1"), 502);
    c.initself();
    QVERIFY(!c.GetTCPIPConneted());
    QVERIFY(c.tcpipseq_Lock);
    QCOMPARE(c.GWinAPITCPIPClient, nullptr);
    QCOMPARE(c.workInfo().Rhost, QString());
    QCOMPARE(c.workInfo().WorkStateCode, 0);

    IdleWorker<TBaseTCPIPServerDevClass> s;
    s.NTOCount = 7;
    s.OTNCount = 9;
    s.initself();
    QCOMPARE(s.NTOCount.load(), 0);
    QCOMPARE(s.OTNCount.load(), 0);
    QVERIFY(!s.GetTCPIPConneted());
    QCOMPARE(s.workInfo().WorkStateStr, QString());
}

void TestDevBases::threadRunsAndIsJoined()
{
    IdleWorker<TBaseTCPIPServerDevClass> s;
    s.initself();
    QVERIFY(s.StartService());
    QVERIFY(s.Started());
    QVERIFY(s.StartService());  // a second start does not start a second thread
    QVERIFY(s.StopService());
    QVERIFY(s.Finished());
    QVERIFY(s.executeThread != std::this_thread::get_id());
    QVERIFY(s.terminateThread == s.executeThread);
}

void TestDevBases::exceptionInExecuteIsKept()
{
    ThrowingWorker w;
    w.initself();
    w.Resume();
    w.WaitFor();
    QVERIFY(w.Finished());
    QCOMPARE(w.FatalException(), QStringLiteral("device gone"));
}

void TestDevBases::clientStateTextOnlyOnChange()
{
    IdleWorker<TBaseTCPIPClientDevClass> c;
    c.initself();
    QList<StateCall> calls;
    c.FEnCycleEvent = true;
    c.FOnRTUpdateState = [&](TBaseThreadDevClass *sender, int code, const void *data, int size) {
        QCOMPARE(sender, &c);
        calls.append({code, size, static_cast<const TTCPIPClient_WorkInfo *>(data)->WorkStateStr});
    };
    c.DoTCIPRTEvent(1);
    c.DoTCIPRTEvent(1);
    c.DoTCIPRTEvent(2);
    c.DoTCIPRTEvent(4);  // another code with the same text as the last: no change
    c.DoTCIPRTEvent(1);
    c.DoTCIPRTEvent(77); // no text in the language file: its placeholder is a change
    QCOMPARE(calls.size(), 4);
    QCOMPARE(calls[0].code, 1);
    QCOMPARE(calls[0].size, 83);
    QCOMPARE(calls[0].text, QStringLiteral("connecting"));
    QCOMPARE(calls[1].code, 2);
    QCOMPARE(calls[1].text, QStringLiteral("connected"));
    QCOMPARE(calls[2].code, 1);
    QCOMPARE(calls[3].text, QStringLiteral("[msg_cli_77]"));
    QCOMPARE(c.workInfo().WorkStateCode, 77);
}

void TestDevBases::clientStateWithoutCycleEvent()
{
    IdleWorker<TBaseTCPIPClientDevClass> c;
    c.initself();
    int calls = 0;
    c.FOnRTUpdateState = [&](TBaseThreadDevClass *, int, const void *, int) { ++calls; };
    c.DoTCIPRTEvent(2);
    QCOMPARE(calls, 0);
    QCOMPARE(c.workInfo().WorkStateStr, QStringLiteral("connected"));
    c.FEnCycleEvent = true;
    c.DoTCIPRTEvent(2);  // stored already: still nothing
    QCOMPARE(calls, 0);
    c.FOnRTUpdateState = nullptr;
    c.DoTCIPRTEvent(1);  // no callback set: stored only
    QCOMPARE(c.workInfo().WorkStateStr, QStringLiteral("connecting"));
}

void TestDevBases::serverStateFormats_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    QTest::addRow("plain") << 2600 << "ignored" << "listening";
    QTest::addRow("2604 formats") << 2604 << "port in use" << "listen error: port in use";
    QTest::addRow("2605 formats") << 2605 << "10.0.0.7" << "client 10.0.0.7 gone";
    QTest::addRow("other codes do not format") << 2606 << "x" << "keeps %s";
}

void TestDevBases::serverStateFormats()
{
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, text);
    IdleWorker<TBaseTCPIPServerDevClass> s;
    s.initself();
    s.FEnCycleEvent = true;
    QList<StateCall> calls;
    s.FOnRTUpdateState = [&](TBaseThreadDevClass *, int c, const void *data, int size) {
        calls.append({c, size, static_cast<const TTCPIPServer_WorkInfo *>(data)->WorkStateStr});
    };
    s.DoServerTCIPRTEvent(code, message);
    s.DoServerTCIPRTEvent(code, message);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].code, code);
    QCOMPARE(calls[0].size, 84);
    QCOMPARE(calls[0].text, text);
    QCOMPARE(s.workInfo().WorkStateStr, text);
}

void TestDevBases::formatStateText_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("text");
    QTest::addRow("one") << "a %s b" << "X" << "a X b";
    QTest::addRow("none") << "plain" << "X" << "plain";
    QTest::addRow("percent") << "100%% %s" << "X" << "100% X";
    QTest::addRow("second stays") << "%s and %s" << "X" << "X and %s";
    QTest::addRow("argument with percent") << "[%s]" << "%s%%" << "[%s%%]";
    QTest::addRow("trailing percent") << "%s %" << "X" << "X %";
}

void TestDevBases::formatStateText()
{
    QFETCH(QString, format);
    QFETCH(QString, argument);
    QFETCH(QString, text);
    QCOMPARE(::formatStateText(format, argument), text);
}

void TestDevBases::postMsgToMainFrm()
{
    IdleWorker<TBaseThreadDevClass> w;
    w.initself();
    w.DoPostMsgToMainFrm(5);  // no callback: nothing happens
    int act = 0, size = 0;
    quint32 seen = 0;
    w.FPostMsgToMainFrmEvent = [&](TBaseThreadDevClass *, int a, void *data, int s) {
        act = a;
        size = s;
        seen = *static_cast<quint32 *>(data);
    };
    w.DoPostMsgToMainFrm(2503);
    QCOMPARE(act, 2503);
    QCOMPARE(size, 4);
    QCOMPARE(seen, 2503u);
}

void TestDevBases::clientAgainstLoopbackPeer()
{
    std::atomic_int peerConnections{0};
    TcpServer peer;
    peer.setOnConnect([&](TcpConnection &) {
        ++peerConnections;
        return true;
    });
    peer.setOnExecute([](TcpConnection &c) { return c.client().readSome(16, 200).error == SockError::Timeout; });
    QVERIFY(peer.listen(QStringLiteral("127.0.0.1"), 0));

    LoopbackClient c;
    c.initself();
    c.setRemote(QStringLiteral("127.0.0.1"), peer.serverPort());
    c.FEnCycleEvent = true;
    std::mutex m;
    QList<int> codes;
    c.FOnRTUpdateState = [&](TBaseThreadDevClass *, int code, const void *, int) {
        std::lock_guard lock(m);
        codes.append(code);
    };
    QVERIFY(c.StartService());
    QTRY_VERIFY(c.GetTCPIPConneted());
    QTRY_COMPARE(peerConnections.load(), 1);
    // The worker is blocked in a read without a time-out: stopping wakes it and joins it.
    QVERIFY(c.StopService());
    QVERIFY(c.Finished());
    QCOMPARE(c.readResult.load(), SockError::Cancelled);
    QVERIFY(!c.tcpipseq_Lock);
    std::lock_guard lock(m);
    QCOMPARE(codes, (QList<int>{1, 2}));
    peer.stop(5000);
}

void TestDevBases::clientStopBeforeStart()
{
    LoopbackClient c;
    c.initself();
    QVERIFY(c.StopService());
    QVERIFY(!c.tcpipseq_Lock);
}

void TestDevBases::serverAgainstLoopbackClient()
{
    LoopbackServer s;
    s.initself();
    QVERIFY(s.StartService());
    TcpClient cli;
    QVERIFY(cli.connect(QStringLiteral("127.0.0.1"), s.server.serverPort(), 5000));
    QVERIFY(cli.writeAll("hello", 5000));
    const SockRead echo = cli.readExactly(5, 5000);
    QVERIFY2(echo.ok(), qPrintable(echo.text));
    QCOMPARE(echo.data, QByteArray("hello"));
    QTRY_COMPARE(s.NTOCount.load(), 5);
    QTRY_COMPARE(s.OTNCount.load(), 5);
    QCOMPARE(s.connected.load(), 1);
    QVERIFY(s.StopService());
    QVERIFY(s.Finished());
    QCOMPARE(cli.readSome(16, 5000).error, SockError::PeerClosed);
}

void TestDevBases::keepAliveOnClosedSocket()
{
    QCOMPARE(setsockkeepalive(-1, 2000, 1000), 0);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    ::close(fd);
    QCOMPARE(setsockkeepalive(fd, 2000, 1000), 0);
}

void TestDevBases::keepAliveOnConnectedSocket()
{
    TcpServer peer;
    peer.setOnExecute([](TcpConnection &c) { return c.client().readSome(16, 200).error == SockError::Timeout; });
    QVERIFY(peer.listen(QStringLiteral("127.0.0.1"), 0));
    TcpClient cli;
    QVERIFY(cli.connect(QStringLiteral("127.0.0.1"), peer.serverPort(), 5000));
    QCOMPARE(setsockkeepalive(cli.fd(), 2000, 1000), 1);
    int on = 0;
    socklen_t len = sizeof on;
    QCOMPARE(::getsockopt(cli.fd(), SOL_SOCKET, SO_KEEPALIVE, &on, &len), 0);
    QCOMPARE(on, 1);
    cli.close();
    peer.stop(5000);
}

void TestDevBases::ioHandleBaseAnswers()
{
    PlainHandle h;
    QVERIFY(!h.Inited);
    QCOMPARE(h.DownLinkObject, nullptr);
    QCOMPARE(h.UPLinkObject, nullptr);
    QCOMPARE(h.SubObject, nullptr);
    TDataIOBytes data("abc");
    QCOMPARE(h.GetIOStateStr(), QString());
    QCOMPARE(h.ConfigIOHandleParam(nullptr, 1, nullptr, 0), -1);
    QCOMPARE(h.IOWrite(data, 3), 0);
    QCOMPARE(h.IORead(data, 3), 0);
    QCOMPARE(h.IOInCount(), 0);
    QCOMPARE(h.IOCyProcess(), 0);
    QCOMPARE(h.BuildCmd(data, 3), 0);
    QCOMPARE(h.ProcessCmd(data, 3), -1);
    QCOMPARE(h.GetKeepAlivedata(data, 3), -1);
    QCOMPARE(data, QByteArray("abc"));

    int changed = 0;
    h.SetOnIOHandleCfgChanged([&](void *, int, void *, int) { ++changed; });
    QVERIFY(h.OnIOHandleCfgChanged);
    h.OnIOHandleCfgChanged(nullptr, 0, nullptr, 0);
    QCOMPARE(changed, 1);

    PlainHandle other;
    h.Inited = true;
    h.DownLinkObject = h.UPLinkObject = h.SubObject = &other;
    h.initself();
    QVERIFY(!h.Inited);
    QCOMPARE(h.SubObject, nullptr);
}

QTEST_GUILESS_MAIN(TestDevBases)
#include "tst_devbases.moc"
