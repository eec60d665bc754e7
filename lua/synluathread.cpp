#include "lua/synluathread.h"

#include <QObject>

#include "core/helpers/inifile.h"
#include "core/helpers/langtext.h"
#include "core/helpers/portrange.h"
#include "core/helpers/winmsg.h"
#include "lua/luadatapoll.h"

namespace {

const QString kNoAckText = QStringLiteral("编程目标无应答，编程已经被中止。");
const QString kResetFailedText = QStringLiteral("重启设备失败，错误信息：");
const QString kResetSentText = QStringLiteral("重启设备指令已发送。");

} // namespace

TLuaUploadTimeouts readLuaUploadTimeouts(IniFile &ini)
{
    TLuaUploadTimeouts t;
    t.progtimeout = ini.readIntWB(QStringLiteral("LUAINFO"), QStringLiteral("progtimeout"), 5000);
    t.readtimeout = ini.readIntWB(QStringLiteral("LUAINFO"), QStringLiteral("readtimeout"), 10000);
    return t;
}

int sendresetcmd(TcpClient &client, QByteArray *frame, QString *error, int timeoutMs)
{
    TLuaProtHead head;
    newcmd04head(head, 0);
    QByteArray bytes;
    buildluaprot(head, {}, bytes);
    if (frame)
        *frame = bytes;
    const SockResult r = client.writeAll(bytes, timeoutMs);
    if (!r.ok()) {
        if (error)
            *error = r.text;
        return 0;
    }
    return 1;
}

TVARNOL_SynLuaThread::~TVARNOL_SynLuaThread()
{
    terminate();
    waitFor();
}

void TVARNOL_SynLuaThread::start()
{
    if (m_thread.joinable())
        return;
    Avarnol_workinfo.TCPIPTimeout = 10000;
    m_messages.attach(Asyndataw);
    m_messages.attach(mainfrmw);
    m_thread = StackThread([this] { run(); }, kStackSize);
}

void TVARNOL_SynLuaThread::terminate()
{
    m_stop = true;
    std::lock_guard lock(m_clientMutex);
    if (m_connection)
        m_connection->cancel();
}

void TVARNOL_SynLuaThread::waitFor()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TVARNOL_SynLuaThread::postStep(int step, const QString &text)
{
    const int slot = 编程消息池 ? 编程消息池->SetValString(text) : 0;
    m_messages.add(Asyndataw, msg_plcnetmsg, slot, step);
}

void TVARNOL_SynLuaThread::postFatal(const QString &text)
{
    const int slot = 编程消息池 ? 编程消息池->SetValString(text) : 0;
    m_messages.add(mainfrmw, msg_cantconnectplc, slot, 0);
}

void TVARNOL_SynLuaThread::run()
{
    bool ok = true;
    m_timeouts = ini ? readLuaUploadTimeouts(*ini) : TLuaUploadTimeouts{};
    m_texts = {getmsgstr(QStringLiteral("msg_startcnttoplc")), getmsgstr(QStringLiteral("msg_cntplcok")),
               getmsgstr(QStringLiteral("msg_startsyntoplc")), getmsgstr(QStringLiteral("msg_synsuccess"))};
    // Made here rather than by the windows' thread, which starts one upload thread after the
    // other: the connection's set-up does not hold back the start of the next device. A stop
    // before this point is seen by the stop flag.
    {
        auto connection = std::make_unique<TcpClient>();
        std::lock_guard lock(m_clientMutex);
        m_connection = std::move(connection);
    }
    try {
        for (size_t i = 0; i < GVMdata.size() && ok; ++i)
            ok = uploadOne(i);
    } catch (const std::exception &e) {
        postFatal(QString::fromLocal8Bit(e.what()));
        ok = false;
    }
    m_connection->close();
    清空代码缓冲池(GVMdata);
    if (ok && !m_stop) {
        m_messages.add(Asyndataw, msg_plcnetmsg, 0, step_allvmdone);
        m_messages.add(mainfrmw, msg_synfina, 0, 0);
    }
    m_succeeded = ok && !m_stop;
    // Finished before the end message, so its handler sees this thread as ended.
    m_finished = true;
    m_messages.add(mainfrmw, msg_luasynthend, qintptr(Tagdevid), m_succeeded ? 0 : 1);
    m_messages.flushNow();
}

bool TVARNOL_SynLuaThread::handshake(const TLuaUploadTimeouts &t, QString *error)
{
    // The key is checked before anything is read or sent: a bad key never reaches the wire.
    if (COMMKEY.size() != 8) {
        *error = getmsgstr(QStringLiteral("msg_sharkfalse"));
        return false;
    }
    const SockRead challenge = m_connection->readExactly(8, t.readtimeout);
    QByteArray answer;
    if (!challenge.ok() || !encryptstr(challenge.data, COMMKEY, answer)) {
        *error = getmsgstr(QStringLiteral("msg_sharkfalse")) + QLatin1Char(' ') + challenge.text;
        return false;
    }
    const SockResult w = m_connection->writeAll(answer, t.readtimeout);
    if (!w.ok()) {
        *error = getmsgstr(QStringLiteral("msg_sharkfalse"));
        return false;
    }
    // A device that disagrees closes the connection; one that agrees stays silent and open.
    // Nothing goes out before it had the read time-out to close.
    const SockResult kept = m_connection->waitForDisconnect(t.readtimeout);
    if (kept.error != SockError::Timeout) {
        if (kept.error != SockError::Cancelled)
            *error = getmsgstr(QStringLiteral("msg_sharkfalse"));
        return false;
    }
    return true;
}

bool TVARNOL_SynLuaThread::uploadOne(size_t index)
{
    const Tluaprogobj &vm = GVMdata[index];
    const bool last = index + 1 == GVMdata.size();
    TLuaProtHead head;
    newcmd01head(head, progmode);
    // The payload is shared by every device's thread and read where it is, without taking a
    // reference on it (a hundred threads would contend for its count); only the head is this
    // thread's own.
    QByteArray ownPayload;
    const bool shared = GVMpayloads && index < GVMpayloads->size();
    if (!shared)
        ownPayload = luauploadpayload(COMMlibcode, vm.luadata);
    const QByteArray &payload = shared ? (*GVMpayloads)[index] : ownPayload;
    Syndatastring = luaprotframehead(head, payload.size());

    const TLuaUploadTimeouts &t = m_timeouts;
    const QString host = Avarnol_workinfo.Rhost;
    // A port past 65535 (the project's first port plus the VM's index) is refused, never cut.
    QString portRefusal;
    const std::optional<quint16> port = portOf(qint64(vm.progport), PortZero::Refused, &portRefusal);
    const QString portText = QString::number(vm.progport);

    // The connection of the previous VM was closed at its end, which clears a pending cancel,
    // so the stop flag is looked at after it.
    if (m_stop)
        return false;
    postStep(step_startcnttoplc, formatMsg(m_texts.startcnttoplc, {host, portText}));
    m_messages.flush();
    const SockResult c = port ? m_connection->connect(host, *port, t.progtimeout)
                              : SockResult::failure(SockError::InvalidArgument, portRefusal);
    QString error;
    bool connected = c.ok();
    if (!connected)
        error = c.text;
    if (connected)
        postStep(step_cntplcok, m_texts.cntplcok);
    if (connected && CRYCOMM) {
        m_messages.flush();
        connected = handshake(t, &error);
    }
    if (!connected) {
        if (!m_stop)
            postStep(step_cntplcfalse, getmsgstr(QStringLiteral("msg_cntplcfalse"), {host, portText, error}));
        m_connection->close();
        return false;
    }
    if (m_stop) {
        m_connection->close();
        return false;
    }

    postStep(step_startsyntoplc, m_texts.startsyntoplc);
    m_messages.flush();
    const SockResult w = m_connection->writeAll(Syndatastring, payload, t.readtimeout);
    if (!w.ok()) {
        if (!m_stop)
            postFatal(w.text);
        return false;
    }
    if (Avarnol_workinfo.QuerySleep > 0 && m_connection->waitForCancel(Avarnol_workinfo.QuerySleep))
        return false;
    const SockRead reply = m_connection->readExactly(kLuaProtHeadSize, t.readtimeout);
    if (!reply.ok()) {
        if (!m_stop)
            postFatal(reply.text);
        return false;
    }
    TLuaProtHead ack;
    luaprotheadfrombytes(reply.data, ack);
    if (ack.cmd1 != LUACMD_UPLOADACK) {
        postFatal(kNoAckText);
        return false;
    }
    m_messages.add(Asyndataw, msg_luaack, 0, 0);
    postStep(step_synsuccess, formatMsg(m_texts.synsuccess, {QString::number(Syndatastring.size() + payload.size())}));
    // The device takes a breath after each VM before the next connection or the reset.
    if (m_connection->waitForCancel(1))
        return false;

    if (last) {
        QString resetError;
        if (sendresetcmd(*m_connection, &StopVMstring, &resetError, t.readtimeout) != 1) {
            m_connection->close();
            if (!m_stop)
                postFatal(kResetFailedText + resetError);
            return false;
        }
        postStep(step_resetsent, kResetSentText);
    }
    m_connection->close();
    return true;
}
