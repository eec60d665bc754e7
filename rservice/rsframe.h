#pragma once

#include <optional>
#include <stdexcept>

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

class TcpClient;

// Key order is part of several frames, hence ordered_json.
using RsJson = nlohmann::ordered_json;

// Connection types: the `type` key of a connection's first frame.
constexpr int RS_CONN_DEVICE = 0;
constexpr int RS_CONN_CONSOLE = 1;
constexpr int RS_CONN_TELNET = 2;

constexpr int RS_CMD_LOGIN = 1;
constexpr int RS_CMD_KEEPALIVE = 1001;
constexpr int RS_CMD_REPORTINFO = 1002;
constexpr int RS_CMD_STARTSENDDBGMSG = 1003;
constexpr int RS_CMD_STOPSENDDBGMSG = 1004;
constexpr int RS_CMD_STARTRSTELNET = 1005;
constexpr int RS_CMD_SETPARAM = 1007;
constexpr int RS_CMD_TRANSVMCODE = 1010;
constexpr int RS_CMD_SAVEVMCODE_REBOOT = 1011;

constexpr int RS_DEVICE_HEAD_SIZE = 58;
constexpr int RS_CONSOLE_HEAD_SIZE = 18;
// A declared JSON length above this ends the session before anything is read: no buffer is
// sized by what a peer declares. Reports are far smaller.
constexpr int RS_MAX_JSON_BYTES = 256 * 1024;
// Reply time-out where a record leaves it at 0 (no limit would let a silent device hang its thread).
constexpr int RS_DEFAULT_REPLY_TIMEOUT_MS = 5000;

// One received or sent frame.
struct T远程服务数据帧
{
    QString devuid;
    qint32 命令ID = 0;
    QString 用户名;
    QString 用户密码;
    qint32 报文序列号 = 0;
    qint32 json数据字节 = 0;
    qint32 附件数据字节 = 0;
    QString 附加参数;
    QByteArray json数据;
    QByteArray 附件数据;
    QByteArray 原始数据;
    QString JSON_CMD;
    std::optional<RsJson> JSON数据类; // empty when the body is empty
    QString JSON字符串;
    qint32 连接类型 = 0;
    qint32 连接后启用发送调试信息 = 0;
    qint32 轮询超时 = 0;
    QString 错误信息;
};

void rs_initframe(T远程服务数据帧 &frame);
void rs_freeframe(T远程服务数据帧 &frame);
// Copies src into dest, the JSON object parsed anew from its text.
void 复制外部远程服务数据帧(T远程服务数据帧 &dest, const T远程服务数据帧 &src);

// A failed read, parse or exchange: thrown inside connection threads only, where it ends the
// connection; text() is the system's message.
class RsError : public std::runtime_error
{
public:
    explicit RsError(const QString &text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {
    }
    const QString &text() const noexcept { return m_text; }

private:
    QString m_text;
};

// ---- Decoders of bytes from outside: never throw, answer an error text (empty: fine).

// The 58-byte device head into frame (devuid, 命令ID, lengths, 附加参数, 原始数据).
QString rsParseDeviceHead(const QByteArray &head, T远程服务数据帧 &frame);
// The 18-byte console head into frame (json数据字节, 命令ID, 连接类型 1).
QString rsParseConsoleHead(const QByteArray &head, T远程服务数据帧 &frame);
// An ANSI body that must be a JSON object.
QString rsParseJsonObject(const QByteArray &ansiBody, RsJson &out);
// A parsed body into the frame: object, text and `type` (0 when absent).
QString rsTakeBody(const QByteArray &ansiBody, T远程服务数据帧 &frame);
// The request keys of an object body: cmd (required), username, userpwd, transid.
QString rsTakeRequestKeys(T远程服务数据帧 &frame);

// A value read as text: strings as they are, numbers in their JSON text, def when absent/null.
QString rsJsonText(const RsJson &obj, const char *key, const QString &def = {});
// A value read as text and converted; ok false when present but not an integer.
qint64 rsJsonInt(const RsJson &obj, const char *key, qint64 def, bool *ok = nullptr);
double rsJsonDouble(const QString &text); // 0 when not a decimal number
bool rsJsonHas(const RsJson &obj, const char *key);

// ---- Writers.

// Header plus JSON as one piece; seq is the sequence number (1..65533 on the wire).
QByteArray rsBuildFrame(quint16 seq, int cmdId, const QString &devuid, const QByteArray &jsonAnsi,
                        qsizetype attachmentBytes = 0);
// The fixed MAC frame: sequence and command fields "8888", JSON length fixed at 48.
QByteArray rsBuildMacFrame(const QString &devuid, const QString &mac);
quint16 rsNextSequence(); // random 1..65533, drawn anew each time

// Command bodies exactly as the devices expect them.
QString rsKeepaliveJson();
QString rsReportinfoJson();
QString rsStartDbgMsgJson(int port);
QString rsStopDbgMsgJson();
QString rsStartTelnetJson(int port);
QString rsSetParamJson(const QString &jd, const QString &wd, const QString &devname, const QString &devparam);
QString rsTransVmCodeJson(int vmindex, int codevercnt, int codegrp);
QString rsSaveVmCodeRebootJson(int vmcount, int codevercnt, int codegrp);

// ---- Connection routines (connection threads; throw RsError).

// Writes one frame (json and attachment as text, sent in the ANSI code page); returns 1.
int rs_sendframe(TcpClient &client, const QString &devuid, int cmdId, const QString &json,
                 const QByteArray &attachment = {});
// Exactly count bytes within timeoutMs (nothing kept when skip is 1); the length read.
int rs_readansichars(TcpClient &client, int count, int skip, QByteArray &out, int timeoutMs);
int rs_readframeheadv2(TcpClient &client, T远程服务数据帧 &frame, int timeoutMs);
// The same checks; keeps no JSON object (the reply to the MAC frame).
int rs_readframehead(TcpClient &client, T远程服务数据帧 &frame, int timeoutMs);
int rs_readconsolehead(TcpClient &client, T远程服务数据帧 &frame, int timeoutMs);
// Reads json数据字节 bytes as a request body and fills the request keys.
int rs_readjsonbody(TcpClient &client, T远程服务数据帧 &frame, int timeoutMs);
// One request and its reply with an explicit time-out (0: the default), no disconnect check.
// The caller holds the connection's exchange lock.
void rs_queryframectx(TcpClient &client, const QString &devuid, int cmdId, const QString &json,
                      const QByteArray &attachment, T远程服务数据帧 &reply, int timeoutMs);
