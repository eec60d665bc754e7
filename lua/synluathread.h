#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/helpers/winmsgbatch.h"
#include "devcomm/stackthread.h"
#include "devcomm/tcpclient.h"
#include "lua/luaprot_global.h"
#include "lua/luauploadpayloads.h"

class IniFile;
class QObject;
class TluaDataPoll;

// What the upload and debug threads take from the controller module's work info.
struct TLuaLinkWorkInfo {
    QString Rhost;                 // the device's host
    quint32 luaprogport = 9100;
    quint32 luadebugport = 9000;
    int QuerySleep = 10;           // ms between sending a program and reading the reply
    int TCPIPTimeout = 10;
    int ReConnectSleep = 2000;     // ms between connect attempts of a debug link
    int ConnectTimeout = 2000;     // ms for one connect of a debug link
};

// Time-outs of the upload, section LUAINFO of brimlo.ini, written back with their defaults
// when missing.
struct TLuaUploadTimeouts {
    int progtimeout = 5000;   // connect, ms
    int readtimeout = 10000;  // read and write, ms
};
TLuaUploadTimeouts readLuaUploadTimeouts(IniFile &ini);

// Sends the reset frame (18 bytes, cmd1 4) on the connection. 1 on success; otherwise 0 with
// the socket's text in *error.
int sendresetcmd(TcpClient &client, QByteArray *frame = nullptr, QString *error = nullptr,
                 int timeoutMs = 10000);

// One upload to one device: per VM a connection to progport, the optional handshake, the
// program frame, the acknowledgement; the reset after the last VM. Every step goes as a text in
// 编程消息池 and a posted msg_plcnetmsg to Asyndataw; a fatal error of the upload as
// msg_cantconnectplc to mainfrmw; msg_synfina to mainfrmw when every VM is done. Whatever the
// outcome, its very last message is msg_luasynthend to mainfrmw (WParam Tagdevid, LParam 0 when
// every VM went, 1 when it failed or was stopped), so a window can count the ends of all its
// threads, failed ones included.
//
// The owner fills the fields, calls start() once on the windows' thread, and may call terminate()
// from any thread;
// the destructor terminates and joins, returning within a bound also while the thread waits on
// a connect or a reply.
class TVARNOL_SynLuaThread final
{
public:
    // One upload thread per device, a hundred or more at once, each with a few frames on its
    // stack: a small stack makes them cheaper to start (the C library keeps freed small stacks
    // for the next).
    static constexpr size_t kStackSize = 256 * 1024;

    TVARNOL_SynLuaThread() = default;
    ~TVARNOL_SynLuaThread();
    TVARNOL_SynLuaThread(const TVARNOL_SynLuaThread &) = delete;
    TVARNOL_SynLuaThread &operator=(const TVARNOL_SynLuaThread &) = delete;

    QObject *Asyndataw = nullptr;   // progress window
    QObject *mainfrmw = nullptr;    // IDE window
    QStringList SynData;
    QByteArray Syndatastring;       // head of the frame being sent (thread's own); the payload
                                    // goes after it as it is
    QByteArray COMMlibcode;         // Common Lib text in the ANSI code page
    QByteArray StopVMstring;        // the reset frame (thread's own)
    TLuaLinkWorkInfo Avarnol_workinfo;
    quint32 TagSrvport = 0;
    QStringList SendtoVMLst;
    TluaprogobjList GVMdata;
    // The programs and payloads shared by the flow's threads (every device gets the same
    // bytes): with GVMdata empty the thread sends these programs, so the windows' thread does not
    // copy them for every device. A VM it has no payload for is built by the thread itself.
    std::shared_ptr<TLuaUploadPayloads> GVMpayloads;
    int progmode = 1;               // cmd2 of every upload frame: the project's Progmode
    qint64 Tagdevid = 0;
    QString COMMKEY;
    bool CRYCOMM = false;
    TluaDataPoll *编程消息池 = nullptr;
    IniFile *ini = nullptr;         // the console's ini for the LUAINFO time-outs

    void start();
    // Asks the thread to end and wakes any wait of its connection; returns at once.
    void terminate();
    // Waits for the thread to end.
    void waitFor();
    // True once the thread has done its work; set before its msg_luasynthend is posted.
    bool isFinished() const { return m_finished.load(); }
    // True when every VM was sent and acknowledged (valid once finished).
    bool succeeded() const { return m_succeeded.load(); }

private:
    void run();
    bool uploadOne(size_t index);
    bool handshake(const TLuaUploadTimeouts &t, QString *error);
    void postStep(int step, QString text);
    void postFatal(QString text);
    // The thread's messages go out in the order they are posted. A text's slot is taken from the
    // pool when the messages are handed to the windows, all texts of a hand-over under one lock
    // of the pool, so a text holds a slot only from then until the window takes it.
    void post(QObject *target, int msg, qintptr wParam, qintptr lParam);
    void postText(QObject *target, int msg, QString text, qintptr lParam);
    // Hands the posted messages to the windows: within a few milliseconds, or at once.
    void handOver(bool atOnce = false);

    // The language texts of the steps every VM goes through, read once when the thread begins.
    struct StepTexts {
        QString startcnttoplc;  // format: host, port
        QString cntplcok;
        QString startsyntoplc;
        QString synsuccess;     // format: frame length
    };

    // The connection to the device, made by the thread when it begins; terminate() may reach
    // it from another thread, under m_clientMutex until it exists.
    std::unique_ptr<TcpClient> m_connection;
    std::mutex m_clientMutex;
    TLuaUploadTimeouts m_timeouts;  // read once when the thread begins
    const TluaprogobjList *m_programs = &GVMdata;  // GVMdata or the shared programs
    StepTexts m_texts;
    // The windows' messages, handed over before every wait on the device and at the end.
    struct Outgoing {
        QObject *target;
        int msg;
        qintptr wParam;  // ignored for a text, which gets its slot at the hand-over
        qintptr lParam;
        bool text;
    };
    std::vector<Outgoing> m_outgoing;
    std::vector<QString> m_outTexts;  // the texts of m_outgoing, in order
    std::vector<int> m_outSlots;
    WindowMessageBatch m_messages;
    StackThread m_thread;
    std::atomic_bool m_stop{false};
    std::atomic_bool m_finished{false};
    std::atomic_bool m_succeeded{false};
};
