#pragma once

#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QDateTime>

class QObject;
class TluaDataPoll;

// Frame head of the programming and debug link: 18 bytes on the wire, little endian.
struct TLuaProtHead {
    quint32 cmdid = 0;
    quint32 rawsize = 0;  // 14 + payload length: the head counts as 14
    quint8 fcont = 0;
    quint8 fid = 0;
    quint8 cmd1 = 0;
    quint8 cmd2 = 0;
    quint16 cmd3 = 0;
    quint32 revdata = 0;

    bool operator==(const TLuaProtHead &) const = default;
};

inline constexpr int kLuaProtHeadSize = 18;
inline constexpr quint32 kLuaProtHeadRawsize = 14;
inline constexpr quint32 kLuaProtMaxRawsize = 16378;  // largest rawsize a receiver accepts

// Command codes (cmd1).
inline constexpr quint8 LUACMD_UPLOAD = 0x01;
inline constexpr quint8 LUACMD_HEARTBEAT = 0x02;
inline constexpr quint8 LUACMD_RESET = 0x04;
inline constexpr quint8 LUACMD_DBGTEXT = 0x79;
inline constexpr quint8 LUACMD_VMERROR = 0x7A;
inline constexpr quint8 LUACMD_VMERROR2 = 0x7B;  // also the acknowledgement of an upload
inline constexpr quint8 LUACMD_UPLOADACK = LUACMD_VMERROR2;

// The 18 head bytes.
QByteArray luaprotheadbytes(const TLuaProtHead &head);
// Reads a head from the first 18 bytes; false when fewer arrived.
bool luaprotheadfrombytes(QByteArrayView bytes, TLuaProtHead &head);

// Head builders: zero the head, take the next process-wide cmdid (first frame 1), rawsize 14,
// fcont 1. Any thread may call them. Result 0.
int newcmd01head(TLuaProtHead &head, int cmd2);  // upload, cmd2 = program mode
int newcmd02head(TLuaProtHead &head);            // heartbeat
int newcmd04head(TLuaProtHead &head, int cmd2);  // reset
// The cmdid the next builder will take minus one (the last one taken).
quint32 lastluaprotcmdid();

// Head plus payload into frame, rawsize raised by the payload length; answers the frame length.
qsizetype buildluaprot(const TLuaProtHead &head, const QByteArray &payload, QByteArray &frame);
// The 18 head bytes of that frame alone, for sending a large payload after them as it is.
QByteArray luaprotframehead(const TLuaProtHead &head, qsizetype payloadSize);
// A received head is valid when 14 <= rawsize <= 16378: sets and answers the payload length;
// otherwise answers -1 and leaves payloadlength alone.
int checkluaprothead(const TLuaProtHead &head, int &payloadlength);

// Upload payload in the ANSI code page: the Common Lib (already in the code page) as it is, CR LF,
// then the VM text; the VM text alone when the Common Lib is empty.
QByteArray luauploadpayload(const QByteArray &commlib, const QString &vmtext);
// The same with the Common Lib as editor text.
QByteArray luauploadpayload(const QString &commlib, const QString &vmtext);

struct TLuaAllopt {
    QObject *Handle = nullptr;  // the window the receiver posts to
};

// One received frame: head, payload as text, and where to post it.
struct TLuaProtAll {
    TLuaProtHead Prothead;
    QString rawdata;
    TLuaAllopt ALuaAllopt;
};

// Dispatches a received frame by cmd1: 0x79 to reccmd79proc, 0x7A/0x7B to cmd7aproc; -1 (and
// nothing done) for any other code.
int proccmdframe(const TLuaProtAll &frame, TluaDataPoll &pool);
// Store the text in the pool, post msg_havenewdbgstr (slot, 0) / msg_luavmerror (slot, cmd2).
int reccmd79proc(const TLuaProtAll &frame, TluaDataPoll &pool);
int cmd7aproc(const TLuaProtAll &frame, TluaDataPoll &pool);

// Accumulates the bytes of a link and cuts them into frames. A head whose rawsize is outside
// 14..16378 makes the stream bad: nothing after it is trusted and the link must be dropped.
// The payload is held only once its head was checked, so no peer-declared size is allocated
// beyond 16364 bytes.
class TLuaFrameReader
{
public:
    struct Frame {
        TLuaProtHead head;
        QByteArray payload;
    };
    // Adds bytes; answers false once the stream is bad (then and later).
    bool feed(const QByteArray &bytes);
    // The next complete frame; false when none is complete yet.
    bool next(Frame &frame);
    bool isBad() const { return m_bad; }
    qsizetype buffered() const { return m_buffer.size() - m_pos; }
    void reset();

private:
    // Checks the head at the read position once its 18 bytes are in; false when the stream is bad.
    bool checkPending(TLuaProtHead &head, int &payloadlength);

    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_bad = false;
};

// The handshake answer: each challenge byte XORed with the low byte of every key character in
// turn. The key must be exactly 8 characters; otherwise false and answer is left alone.
bool encryptstr(const QByteArray &data, const QString &key, QByteArray &answer);
// The companion on hex text ("$" prefix allowed on the whole text): the pairs decoded to bytes
// and XORed the same way, so decryptstr(hex of encryptstr(x)) gives x. False for bad hex or a
// key that is not 8 characters.
bool decryptstr(const QString &hexpairs, const QString &key, QByteArray &data);

// One VM program on its way to a device.
class Tluaprogobj
{
public:
    QString luaname;     // project name
    int vmindex = 0;     // 0-based
    int progport = 0;    // TCP port of this VM's upload connection
    int debugport = 0;   // the device's debug port
    QString luadata;     // the VM's program text

    void cpyfromobj(const Tluaprogobj &other);
    bool operator==(const Tluaprogobj &) const = default;
};
using TluaprogobjList = std::vector<Tluaprogobj>;

// Copies every object of source onto the end of dest.
void 复制代码至传输线程(const TluaprogobjList &source, TluaprogobjList &dest);
void 清空代码缓冲池(TluaprogobjList &list);

// A project's header.
struct TLuaCodeInfo {
    QString luacodename;
    int codeid = 0;
    QString luacodememo;
    int LuaVmcount = 1;  // 1..8
    QDateTime LuaLastmod;
    int LuaType = 0;
    QString LuaCodeCat;
    int Progmode = 1;    // cmd2 of the upload frames
    int savetype = 0;
    QString cont;        // name of the database connection in use
    QString srvdevuid;   // srv mode only
    int srvdevmainid = 0;
    int srvcodeid = 0;
};

inline constexpr int kLuaMaxVmCount = 8;

// A server-driven programming job handed to the remote service.
struct T网络编程结构 {
    int 客户端lua代码版本 = 0;
    int 客户端lua代码分组 = 0;
    int 本机lua代码版本 = 0;
    int 本机lua代码分组 = 0;
    int 虚拟机数量 = 0;
    QStringList VM代码;
    QByteArray CommonLib代码;
    bool 启用编程 = false;
    QString 目标设备devuid;
    QString 代码名称;
    int CodeID = 0;
    bool IDE实时编程 = false;

    bool operator==(const T网络编程结构 &) const = default;
};

void cpynetprogstruct(T网络编程结构 &dest, const T网络编程结构 &src);
