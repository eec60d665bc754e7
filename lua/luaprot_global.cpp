#include "lua/luaprot_global.h"

#include <atomic>

#include "core/helpers/ansicodec.h"
#include "core/helpers/strhelpers.h"
#include "core/helpers/winmsg.h"
#include "lua/luadatapoll.h"

namespace {

// One counter for the whole process, shared by every head builder and thread. Atomic so that
// the threads do not race on it; its values carry no meaning for the devices.
std::atomic<quint32> g_cmdid{0};

void put32(char *p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

quint32 get32(const char *p)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(p[i])) << (8 * i);
    return v;
}

int newhead(TLuaProtHead &head, quint8 cmd1, int cmd2)
{
    head = TLuaProtHead{};
    head.cmdid = ++g_cmdid;
    head.rawsize = kLuaProtHeadRawsize;
    head.fcont = 1;
    head.fid = 0;
    head.cmd1 = cmd1;
    head.cmd2 = quint8(cmd2 & 0xFF);
    return 0;
}

bool xorWithKey(QByteArray &bytes, const QString &key)
{
    if (key.size() != 8)
        return false;
    for (const QChar c : key) {
        const char k = char(c.unicode() & 0xFF);
        for (char &b : bytes)
            b = char(b ^ k);
    }
    return true;
}

} // namespace

QByteArray luaprotheadbytes(const TLuaProtHead &head)
{
    QByteArray b(kLuaProtHeadSize, '\0');
    char *p = b.data();
    put32(p, head.cmdid);
    put32(p + 4, head.rawsize);
    p[8] = char(head.fcont);
    p[9] = char(head.fid);
    p[10] = char(head.cmd1);
    p[11] = char(head.cmd2);
    p[12] = char(head.cmd3 & 0xFF);
    p[13] = char(head.cmd3 >> 8);
    put32(p + 14, head.revdata);
    return b;
}

bool luaprotheadfrombytes(QByteArrayView bytes, TLuaProtHead &head)
{
    if (bytes.size() < kLuaProtHeadSize)
        return false;
    const char *p = bytes.data();
    head.cmdid = get32(p);
    head.rawsize = get32(p + 4);
    head.fcont = quint8(p[8]);
    head.fid = quint8(p[9]);
    head.cmd1 = quint8(p[10]);
    head.cmd2 = quint8(p[11]);
    head.cmd3 = quint16(quint8(p[12]) | (quint8(p[13]) << 8));
    head.revdata = get32(p + 14);
    return true;
}

int newcmd01head(TLuaProtHead &head, int cmd2) { return newhead(head, LUACMD_UPLOAD, cmd2); }
int newcmd02head(TLuaProtHead &head) { return newhead(head, LUACMD_HEARTBEAT, 0); }
int newcmd04head(TLuaProtHead &head, int cmd2) { return newhead(head, LUACMD_RESET, cmd2); }
quint32 lastluaprotcmdid() { return g_cmdid.load(); }

qsizetype buildluaprot(const TLuaProtHead &head, const QByteArray &payload, QByteArray &frame)
{
    frame.resize(0);
    frame.append(luaprotframehead(head, payload.size()));
    frame.append(payload);
    return frame.size();
}

QByteArray luaprotframehead(const TLuaProtHead &head, qsizetype payloadSize)
{
    TLuaProtHead h = head;
    h.rawsize += quint32(payloadSize);
    return luaprotheadbytes(h);
}

int checkluaprothead(const TLuaProtHead &head, int &payloadlength)
{
    if (head.rawsize < kLuaProtHeadRawsize || head.rawsize > kLuaProtMaxRawsize)
        return -1;
    payloadlength = int(head.rawsize - kLuaProtHeadRawsize);
    return payloadlength;
}

QByteArray luauploadpayload(const QByteArray &commlib, const QString &vmtext)
{
    if (commlib.isEmpty())
        return AnsiCodec::encode(vmtext);
    // The Common Lib exactly as in its editor, one CR LF, then the VM: the VM's first line is
    // the line after the Common Lib editor's last line (Lua IDE error lines count on that).
    const QByteArray vm = AnsiCodec::encode(vmtext);
    QByteArray payload;
    payload.reserve(commlib.size() + 2 + vm.size());
    payload += commlib;
    payload += "\r\n";
    payload += vm;
    return payload;
}

QByteArray luauploadpayload(const QString &commlib, const QString &vmtext)
{
    return luauploadpayload(AnsiCodec::encode(commlib), vmtext);
}

int reccmd79proc(const TLuaProtAll &frame, TluaDataPoll &pool)
{
    const int slot = pool.SetValString(frame.rawdata);
    postWindowMessage(frame.ALuaAllopt.Handle, msg_havenewdbgstr, slot, 0);
    return 0;
}

int cmd7aproc(const TLuaProtAll &frame, TluaDataPoll &pool)
{
    const int slot = pool.SetValString(frame.rawdata);
    postWindowMessage(frame.ALuaAllopt.Handle, msg_luavmerror, slot, frame.Prothead.cmd2);
    return 0;
}

int proccmdframe(const TLuaProtAll &frame, TluaDataPoll &pool)
{
    switch (frame.Prothead.cmd1) {
    case LUACMD_DBGTEXT:
        return reccmd79proc(frame, pool);
    case LUACMD_VMERROR:
    case LUACMD_VMERROR2:
        return cmd7aproc(frame, pool);
    default:
        return -1;
    }
}

bool TLuaFrameReader::checkPending(TLuaProtHead &head, int &payloadlength)
{
    if (m_bad)
        return false;
    if (buffered() < kLuaProtHeadSize)
        return true;
    luaprotheadfrombytes(QByteArrayView(m_buffer).sliced(m_pos, kLuaProtHeadSize), head);
    payloadlength = -1;
    if (checkluaprothead(head, payloadlength) < 0)
        m_bad = true;
    return !m_bad;
}

bool TLuaFrameReader::feed(const QByteArray &bytes)
{
    if (m_bad)
        return false;
    // Drop what was consumed before growing the buffer again.
    if (m_pos > 0 && m_pos >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(bytes);
    // A bad head is found as soon as its 18 bytes are in, not only when a frame is asked for.
    TLuaProtHead head;
    int len = 0;
    return checkPending(head, len);
}

bool TLuaFrameReader::next(Frame &frame)
{
    TLuaProtHead head;
    int len = -1;
    if (!checkPending(head, len) || len < 0 || buffered() < kLuaProtHeadSize + len)
        return false;
    frame.head = head;
    frame.payload = m_buffer.mid(m_pos + kLuaProtHeadSize, len);
    m_pos += kLuaProtHeadSize + len;
    checkPending(head, len);
    return true;
}

void TLuaFrameReader::reset()
{
    m_buffer.clear();
    m_pos = 0;
    m_bad = false;
}

bool encryptstr(const QByteArray &data, const QString &key, QByteArray &answer)
{
    QByteArray out = data;
    if (!xorWithKey(out, key))
        return false;
    answer = out;
    return true;
}

bool decryptstr(const QString &hexpairs, const QString &key, QByteArray &data)
{
    QString hex = hexpairs;
    if (hex.startsWith(QLatin1Char('$')))
        hex.remove(0, 1);
    bool ok = false;
    QByteArray bytes = hexToBytes(hex, &ok);
    if (!ok || !xorWithKey(bytes, key))
        return false;
    data = bytes;
    return true;
}

void Tluaprogobj::cpyfromobj(const Tluaprogobj &other)
{
    luaname = other.luaname;
    vmindex = other.vmindex;
    progport = other.progport;
    debugport = other.debugport;
    luadata = other.luadata;
}

void 复制代码至传输线程(const TluaprogobjList &source, TluaprogobjList &dest)
{
    dest.reserve(dest.size() + source.size());
    for (const Tluaprogobj &obj : source) {
        Tluaprogobj copy;
        copy.cpyfromobj(obj);
        dest.push_back(copy);
    }
}

void 清空代码缓冲池(TluaprogobjList &list) { list.clear(); }

void cpynetprogstruct(T网络编程结构 &dest, const T网络编程结构 &src)
{
    dest.客户端lua代码版本 = src.客户端lua代码版本;
    dest.客户端lua代码分组 = src.客户端lua代码分组;
    dest.本机lua代码版本 = src.本机lua代码版本;
    dest.本机lua代码分组 = src.本机lua代码分组;
    dest.虚拟机数量 = src.虚拟机数量;
    dest.VM代码.clear();
    for (const QString &code : src.VM代码)
        dest.VM代码.append(code);
    dest.CommonLib代码 = src.CommonLib代码;
    dest.启用编程 = src.启用编程;
    dest.目标设备devuid = src.目标设备devuid;
    dest.代码名称 = src.代码名称;
    dest.CodeID = src.CodeID;
    dest.IDE实时编程 = src.IDE实时编程;
}
