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

void TVARNOL_SynLuaThread::post(QObject *target, int msg, qintptr wParam, qintptr lParam)
{
    m_outgoing.push_back({target, msg, wParam, lParam, false});
}

void TVARNOL_SynLuaThread::postText(QObject *target, int msg, QString text, qintptr lParam)
{
    m_outgoing.push_back({target, msg, 0, lParam, true});
    m_outTexts.push_back(std::move(text));
}

void TVARNOL_SynLuaThread::handOver(bool atOnce)
{
    m_outSlots.assign(m_outTexts.size(), 0);
    if (编程消息池 && !m_outTexts.empty())
        编程消息池->SetValStrings(m_outTexts, m_outSlots);
    size_t text = 0;
    for (const Outgoing &m : m_outgoing)
        m_messages.add(m.target, m.msg, m.text ? m_outSlots[text++] : m.wParam, m.lParam);
    m_outgoing.clear();
    m_outTexts.clear();  // the slots' earlier texts, freed outside the pool's lock
    if (atOnce)
        m_messages.flushNow();
    else
        m_messages.flush();
}

void TVARNOL_SynLuaThread::postStep(int step, QString text)
{
    postText(Asyndataw, msg_plcnetmsg, std::move(text), step);
}

void TVARNOL_SynLuaThread::postFatal(QString text)
{
    postText(mainfrmw, msg_cantconnectplc, std::move(text), 0);
}

void TVARNOL_SynLuaThread::run()
{
    bool ok = true;
    // The flow's threads read the shared programs where they are: a copy would count references
    // on the same texts from every thread at once.
    m_programs = GVMdata.empty() && GVMpayloads ? &GVMpayloads->programs() : &GVMdata;
    m_timeouts = ini ? readLuaUploadTimeouts(*ini) : TLuaUploadTimeouts{};
    // The thread's own copies: the language table's texts are shared by every thread, and each
    // step message would count a reference on them, a hundred threads on the same counters.
    const auto own = [](const QString &text) { return QString(text.constData(), text.size()); };
    m_texts = {own(getmsgstr(QStringLiteral("msg_startcnttoplc"))), own(getmsgstr(QStringLiteral("msg_cntplcok"))),
               own(getmsgstr(QStringLiteral("msg_startsyntoplc"))), own(getmsgstr(QStringLiteral("msg_synsuccess")))};
    // Made here rather than by the windows' thread, which starts one upload thread after the
    // other: the connection's set-up does not hold back the start of the next device. A stop
    // before this point is seen by the stop flag.
    {
        auto connection = std::make_unique<TcpClient>();
        std::lock_guard lock(m_clientMutex);
        m_connection = std::move(connection);
    }
    try {
        for (size_t i = 0; i < m_programs->size() && ok; ++i)
            ok = uploadOne(i);
    } catch (const std::exception &e) {
        postFatal(QString::fromLocal8Bit(e.what()));
        ok = false;
    }
    m_connection->close();
    清空代码缓冲池(GVMdata);
    if (ok && !m_stop) {
        post(Asyndataw, msg_plcnetmsg, 0, step_allvmdone);
        post(mainfrmw, msg_synfina, 0, 0);
    }
    m_succeeded = ok && !m_stop;
    // Finished before the end message, so its handler sees this thread as ended.
    m_finished = true;
    post(mainfrmw, msg_luasynthend, qintptr(Tagdevid), m_succeeded ? 0 : 1);
    handOver(true);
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
    const Tluaprogobj &vm = (*m_programs)[index];
    const bool last = index + 1 == m_programs->size();
    TLuaProtHead head;
    newcmd01head(head, progmode);
    // The payload is shared by every device's thread; only the head is this thread's own.
    QByteArray ownPayload;
    const bool shared = GVMpayloads && index < GVMpayloads->size();
    if (!shared)
        ownPayload = luauploadpayload(COMMlibcode, vm.luadata);
    const QByteArray &payload = shared ? GVMpayloads->at(index) : ownPayload;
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
    handOver();
    const SockResult c = port ? m_connection->connect(host, *port, t.progtimeout)
                              : SockResult::failure(SockError::InvalidArgument, portRefusal);
    QString error;
    bool connected = c.ok();
    if (!connected)
        error = c.text;
    if (connected)
        postStep(step_cntplcok, m_texts.cntplcok);
    if (connected && CRYCOMM) {
        handOver();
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
    handOver();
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
    post(Asyndataw, msg_luaack, 0, 0);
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
