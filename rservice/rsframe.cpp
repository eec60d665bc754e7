#include "rservice/rsframe.h"

#include <QList>
#include <QRandomGenerator>

#include "core/helpers/ansicodec.h"
#include "devcomm/tcpclient.h"

namespace {

const QString kHeadError = QStringLiteral("报文头错误");
const QString kNotRservice = QStringLiteral("not RService data");
const QString kConsoleHeadError = QStringLiteral("控制台数据报文头错误");
const QString kNotConsole = QStringLiteral("不是控制台调试信息数据");
const QString kJsonParseError = QStringLiteral("JOSN数据解析失败");
const QString kJsonFormatError = QStringLiteral("JOSN数据格式错误");
constexpr int kWriteTimeoutMs = 10000;

// A field of decimal digits only; -1 otherwise.
qint64 digits(const QByteArray &field)
{
    if (field.isEmpty())
        return -1;
    qint64 v = 0;
    for (char c : field) {
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

QString lengthError(qint64 length)
{
    return QStringLiteral("JSON length %1 over the limit of %2 bytes").arg(length).arg(RS_MAX_JSON_BYTES);
}

// Printing and copying a parsed value recurse once per level: a body nested deeper than any
// device writes is refused before it is parsed, so it cannot exhaust a session's small stack.
constexpr int kMaxJsonDepth = 64;

bool nestedTooDeep(const QByteArray &text)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxJsonDepth)
                return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

[[noreturn]] void throwRead(const SockRead &r)
{
    throw RsError(r.text.isEmpty() ? QStringLiteral("read failed") : r.text);
}

void readBody(TcpClient &client, T远程服务数据帧 &frame, int timeoutMs, bool keepObject)
{
    if (frame.json数据字节 <= 0)
        return;
    QByteArray body;
    rs_readansichars(client, frame.json数据字节, 0, body, timeoutMs);
    if (const QString err = rsTakeBody(body, frame); !err.isEmpty())
        throw RsError(err);
    if (!keepObject)
        frame.JSON数据类.reset();
}

int readDeviceFrame(TcpClient &client, T远程服务数据帧 &frame, int timeoutMs, bool keepObject)
{
    QByteArray head;
    rs_readansichars(client, RS_DEVICE_HEAD_SIZE, 0, head, timeoutMs);
    if (const QString err = rsParseDeviceHead(head, frame); !err.isEmpty())
        throw RsError(err);
    readBody(client, frame, timeoutMs, keepObject);
    return RS_DEVICE_HEAD_SIZE + frame.json数据字节;
}

} // namespace

void rs_initframe(T远程服务数据帧 &frame)
{
    frame = T远程服务数据帧{};
}

void rs_freeframe(T远程服务数据帧 &frame)
{
    frame = T远程服务数据帧{};
}

void 复制外部远程服务数据帧(T远程服务数据帧 &dest, const T远程服务数据帧 &src)
{
    dest = src;
    dest.JSON数据类.reset();
    if (!src.JSON字符串.isEmpty()) {
        RsJson obj;
        if (rsParseJsonObject(AnsiCodec::encode(src.JSON字符串), obj).isEmpty())
            dest.JSON数据类 = std::move(obj);
    }
}

QString rsParseDeviceHead(const QByteArray &head, T远程服务数据帧 &frame)
{
    const QList<QByteArray> parts = head.split(';');
    if (head.size() != RS_DEVICE_HEAD_SIZE || parts.size() != 7)
        return kHeadError;
    if (parts[0] != "rservice" || parts[1].size() != 8 || parts[2].size() != 16 || parts[3].size() != 8
        || parts[4].size() != 8 || parts[5].size() != 4)
        return kNotRservice;
    const qint64 cmd = digits(parts[1].mid(4, 4));
    const qint64 jsonLen = digits(parts[3]);
    const qint64 attLen = digits(parts[4]);
    if (cmd < 0 || jsonLen < 0 || attLen < 0)
        return kNotRservice;
    if (jsonLen > RS_MAX_JSON_BYTES)
        return lengthError(jsonLen);
    frame.命令ID = qint32(cmd);
    frame.devuid = AnsiCodec::decode(parts[2]);
    frame.json数据字节 = qint32(jsonLen);
    frame.附件数据字节 = qint32(attLen);
    frame.附加参数 = AnsiCodec::decode(parts[5]);
    frame.json数据.clear();
    frame.附件数据.clear();
    frame.原始数据 = head;
    frame.JSON数据类.reset();
    frame.JSON字符串.clear();
    frame.连接类型 = 0;
    return {};
}

QString rsParseConsoleHead(const QByteArray &head, T远程服务数据帧 &frame)
{
    const QList<QByteArray> parts = head.split(';');
    if (head.size() != RS_CONSOLE_HEAD_SIZE || parts.size() != 3)
        return kConsoleHeadError;
    if (parts[0].size() != 8 || parts[1].size() != 8)
        return kNotConsole;
    const qint64 jsonLen = digits(parts[1]);
    if (jsonLen < 0)
        return kNotConsole;
    if (jsonLen > RS_MAX_JSON_BYTES)
        return lengthError(jsonLen);
    frame.devuid.clear();
    frame.json数据字节 = qint32(jsonLen);
    frame.命令ID = qint32(digits(parts[1].right(4)));
    frame.附件数据字节 = 0;
    frame.连接类型 = RS_CONN_CONSOLE;
    frame.原始数据 = head;
    frame.JSON数据类.reset();
    frame.JSON字符串.clear();
    return {};
}

QString rsParseJsonObject(const QByteArray &ansiBody, RsJson &out)
{
    const QByteArray utf8 = AnsiCodec::decode(ansiBody).toUtf8();
    if (nestedTooDeep(utf8))
        return kJsonParseError;
    RsJson parsed = RsJson::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (!parsed.is_object())
        return kJsonParseError;
    out = std::move(parsed);
    return {};
}

QString rsTakeBody(const QByteArray &ansiBody, T远程服务数据帧 &frame)
{
    RsJson obj;
    if (QString err = rsParseJsonObject(ansiBody, obj); !err.isEmpty())
        return err;
    frame.JSON字符串 = AnsiCodec::decode(ansiBody);
    bool ok = true;
    const qint64 type = rsJsonInt(obj, "type", 0, &ok);
    if (frame.连接类型 != RS_CONN_CONSOLE)
        frame.连接类型 = ok ? qint32(type) : -1;
    frame.JSON数据类 = std::move(obj);
    return {};
}

QString rsTakeRequestKeys(T远程服务数据帧 &frame)
{
    if (!frame.JSON数据类)
        return kJsonParseError;
    const RsJson &obj = *frame.JSON数据类;
    if (!rsJsonHas(obj, "cmd"))
        return kJsonFormatError;
    frame.JSON_CMD = rsJsonText(obj, "cmd");
    frame.用户名 = rsJsonText(obj, "username");
    frame.用户密码 = rsJsonText(obj, "userpwd");
    frame.报文序列号 = qint32(rsJsonInt(obj, "transid", 0));
    return {};
}

bool rsJsonHas(const RsJson &obj, const char *key)
{
    return obj.is_object() && obj.contains(key) && !obj[key].is_null();
}

QString rsJsonText(const RsJson &obj, const char *key, const QString &def)
{
    if (!rsJsonHas(obj, key))
        return def;
    const RsJson &v = obj[key];
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump(-1, ' ', false, RsJson::error_handler_t::replace));
}

qint64 rsJsonInt(const RsJson &obj, const char *key, qint64 def, bool *ok)
{
    if (ok)
        *ok = true;
    if (!rsJsonHas(obj, key))
        return def;
    bool good = false;
    const qint64 v = rsJsonText(obj, key).trimmed().toLongLong(&good);
    if (!good) {
        if (ok)
            *ok = false;
        return def;
    }
    return v;
}

double rsJsonDouble(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? v : 0.0;
}

QByteArray rsBuildFrame(quint16 seq, int cmdId, const QString &devuid, const QByteArray &jsonAnsi,
                        qsizetype attachmentBytes)
{
    QByteArray out = "rservice;";
    out += QByteArray::number(seq, 16).toUpper().rightJustified(4, '0');
    out += QByteArray::number(cmdId).rightJustified(4, '0');
    out += ';';
    out += AnsiCodec::encode(devuid);
    out += ';';
    out += QByteArray::number(jsonAnsi.size()).rightJustified(8, '0');
    out += ';';
    out += QByteArray::number(attachmentBytes).rightJustified(8, '0');
    out += ";0000;";
    out += jsonAnsi;
    return out;
}

QByteArray rsBuildMacFrame(const QString &devuid, const QString &mac)
{
    QByteArray out = "rservice;88888888;";
    out += AnsiCodec::encode(devuid);
    out += ";00000048;00000000;0000;";
    out += AnsiCodec::encode(QStringLiteral("{\"cmd\":\"savemac_reboot\",\"newmac\":\"%1\"}").arg(mac));
    return out;
}

quint16 rsNextSequence()
{
    return quint16(QRandomGenerator::global()->bounded(1, 65534));
}

QString rsKeepaliveJson() { return QStringLiteral("{\"cmd\":\"keepalive\"}"); }
QString rsReportinfoJson() { return QStringLiteral("{\"cmd\":\"reportinfo\"}"); }
QString rsStartDbgMsgJson(int port) { return QStringLiteral("{\"cmd\":\"startsenddbgmsg\", \"port\":%1}").arg(port); }
QString rsStopDbgMsgJson() { return QStringLiteral("{\"cmd\":\"stopsenddbgmsg\"}"); }
QString rsStartTelnetJson(int port) { return QStringLiteral("{\"cmd\":\"startrstelnet\", \"port\":%1}").arg(port); }

QString rsSetParamJson(const QString &jd, const QString &wd, const QString &devname, const QString &devparam)
{
    RsJson o;
    o["cmd"] = "setparam";
    o["jd"] = jd.toStdString();
    o["wd"] = wd.toStdString();
    o["devname"] = devname.toStdString();
    o["devparam"] = devparam.toStdString();
    return QString::fromStdString(o.dump());
}

QString rsTransVmCodeJson(int vmindex, int codevercnt, int codegrp)
{
    return QStringLiteral("{\"cmd\":\"transvmcode\",\"vmindex\":%1,\"codevercnt\":%2,\"codegrp\":%3}")
        .arg(vmindex)
        .arg(codevercnt)
        .arg(codegrp);
}

QString rsSaveVmCodeRebootJson(int vmcount, int codevercnt, int codegrp)
{
    return QStringLiteral("{\"cmd\":\"savevmcode_reboot\",\"vmcount\":%1,\"codevercnt\":%2,\"codegrp\":%3}")
        .arg(vmcount)
        .arg(codevercnt)
        .arg(codegrp);
}

int rs_sendframe(TcpClient &client, const QString &devuid, int cmdId, const QString &json,
                 const QByteArray &attachment)
{
    const QByteArray frame = rsBuildFrame(rsNextSequence(), cmdId, devuid, AnsiCodec::encode(json), attachment.size());
    auto lock = client.lockWrites();
    if (SockResult r = client.writeAll(frame, kWriteTimeoutMs); !r)
        throw RsError(r.text);
    if (!attachment.isEmpty())
        if (SockResult r = client.writeAll(attachment, kWriteTimeoutMs); !r)
            throw RsError(r.text);
    return 1;
}

int rs_readansichars(TcpClient &client, int count, int skip, QByteArray &out, int timeoutMs)
{
    if (count <= 0)
        return 0;
    SockRead r = client.readExactly(count, timeoutMs <= 0 ? -1 : timeoutMs);
    if (!r)
        throwRead(r);
    if (skip != 1)
        out = std::move(r.data);
    return count;
}

int rs_readframeheadv2(TcpClient &client, T远程服务数据帧 &frame, int timeoutMs)
{
    return readDeviceFrame(client, frame, timeoutMs, true);
}

int rs_readframehead(TcpClient &client, T远程服务数据帧 &frame, int timeoutMs)
{
    return readDeviceFrame(client, frame, timeoutMs, false);
}

int rs_readconsolehead(TcpClient &client, T远程服务数据帧 &frame, int timeoutMs)
{
    QByteArray head;
    rs_readansichars(client, RS_CONSOLE_HEAD_SIZE, 0, head, timeoutMs);
    if (const QString err = rsParseConsoleHead(head, frame); !err.isEmpty())
        throw RsError(err);
    readBody(client, frame, timeoutMs, true);
    return RS_CONSOLE_HEAD_SIZE + frame.json数据字节;
}

int rs_readjsonbody(TcpClient &client, T远程服务数据帧 &frame, int timeoutMs)
{
    if (frame.json数据字节 <= 0)
        return 0;
    readBody(client, frame, timeoutMs, true);
    if (const QString err = rsTakeRequestKeys(frame); !err.isEmpty())
        throw RsError(err);
    return frame.json数据字节;
}

void rs_queryframectx(TcpClient &client, const QString &devuid, int cmdId, const QString &json,
                      const QByteArray &attachment, T远程服务数据帧 &reply, int timeoutMs)
{
    const int wait = reply.轮询超时 != 0 ? reply.轮询超时 : (timeoutMs > 0 ? timeoutMs : RS_DEFAULT_REPLY_TIMEOUT_MS);
    auto lock = client.lockWrites();
    rs_sendframe(client, devuid, cmdId, json, attachment);
    rs_readframeheadv2(client, reply, wait);
}
