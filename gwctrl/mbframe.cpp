#include "gwctrl/mbframe.h"

#include "core/helpers/langtext.h"
#include "core/helpers/portrange.h"
#include "devcomm/tcpclient.h"
#include "gwctrl/gwctrldef.h"

namespace gwmb {

namespace {

// A time-out of 0 in the settings means no limit.
int waitMs(int ms)
{
    return ms > 0 ? ms : -1;
}

quint16 be16(const QByteArray &b, int at)
{
    return quint16((quint8(b[at]) << 8) | quint8(b[at + 1]));
}

void setText(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Reads the header and the body it announces. A header that does not belong to the request
// is not read past: its body size cannot be trusted.
int readReply(const QByteArray &request, QByteArray &reply, TcpClient &client, int timeoutMs, QString *error)
{
    reply.clear();
    SockRead head = client.readExactly(HeaderSize, timeoutMs);
    if (!head) {
        setText(error, head.text);
        return MB_CONN;
    }
    const int body = mbReplyBodySize(request, head.data);
    if (body < 0) {
        reply = head.data;
        setText(error, QStringLiteral("reply header does not match the request"));
        return MB_MALFORMED;
    }
    SockRead rest = client.readExactly(body, timeoutMs);
    reply = head.data + rest.data;
    if (!rest) {
        setText(error, rest.text);
        return MB_CONN;
    }
    return MB_OK;
}

} // namespace

QString gatewaySettingsRefusal(const TGWCtrl_Info &info)
{
    if (info.网关IP.trimmed().isEmpty())
        return getmsgstr(QStringLiteral("msg_gwhostisnull"));
    QString refusal;
    portOf(info.网关端口, PortZero::Refused, &refusal);
    return refusal;
}

SockResult connectGateway(TcpClient &client, const TGWCtrl_Info &info, int timeoutMs)
{
    if (const QString refusal = gatewaySettingsRefusal(info); !refusal.isEmpty())
        return SockResult::failure(SockError::InvalidArgument, refusal);
    return client.connect(info.网关IP.trimmed(), quint16(info.网关端口), waitMs(timeoutMs));
}

QByteArray mbRequest(quint8 unit, quint8 function, quint16 address, quint16 countOrValue, quint16 transactionId)
{
    QByteArray r(RequestSize, '\0');
    r[0] = char(transactionId >> 8);
    r[1] = char(transactionId & 0xff);
    r[5] = 6;
    r[6] = char(unit);
    r[7] = char(function);
    r[8] = char(address >> 8);
    r[9] = char(address & 0xff);
    if (function == FuncReadHolding) {
        r[10] = 0;
        r[11] = char(countOrValue > 255 ? 255 : countOrValue);
    } else {
        r[10] = char(countOrValue >> 8);
        r[11] = char(countOrValue & 0xff);
    }
    return r;
}

int mbReplyBodySize(const QByteArray &request, const QByteArray &header)
{
    if (request.size() < 8 || header.size() < HeaderSize)
        return -1;
    // Transaction and protocol id must echo the request's; byte 4 (length high) is not used.
    if (header.left(4) != request.left(4))
        return -1;
    const int body = quint8(header[5]);
    return body < 2 ? -1 : body;
}

int mbCheckReply(const QByteArray &request, const QByteArray &reply)
{
    const int body = mbReplyBodySize(request, reply);
    if (body < 0 || reply.size() != HeaderSize + body)
        return MB_MALFORMED;
    if (reply[6] != request[6])
        return MB_MALFORMED;
    return reply[7] == request[7] ? MB_OK : MB_WRONGFUNC;
}

int mbDecodeRead(const QByteArray &request, const QByteArray &reply, int count, Words &words)
{
    words.clear();
    const int check = mbCheckReply(request, reply);
    if (check != MB_OK)
        return check;
    if (quint8(reply[7]) != FuncReadHolding || reply.size() < 9)
        return MB_MALFORMED;
    const int bytes = quint8(reply[8]);
    if (bytes != 2 * count || reply.size() != 9 + bytes)
        return MB_MALFORMED;
    words.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        words.push_back(be16(reply, 9 + 2 * i));
    return MB_OK;
}

int mbtransceive(const QByteArray &request, QByteArray &reply, TcpClient &client, const TGWCtrl_Info &info,
                 QString *error)
{
    const int timeout = waitMs(info.TCPIP通讯超时);
    SockResult sent = client.writeAll(request, timeout);
    if (!sent) {
        setText(error, sent.text);
        client.close();
        return MB_CONN;
    }
    const int read = readReply(request, reply, client, timeout, error);
    if (read != MB_OK) {
        client.close();
        return read;
    }
    // The whole frame was read: whatever it holds, the stream is still in step.
    return mbCheckReply(request, reply);
}

int mbreadregs(quint8 unit, quint16 address, quint16 count, TcpClient &client, const TGWCtrl_Info &info,
               Words &words, QString *error)
{
    words.clear();
    const QByteArray request = mbRequest(unit, FuncReadHolding, address, count);
    QByteArray reply;
    const int r = mbtransceive(request, reply, client, info, error);
    if (r != MB_OK)
        return r;
    return mbDecodeRead(request, reply, count, words);
}

int mbwritereg(quint8 unit, quint16 address, quint16 value, const TGWCtrl_Info &info, int timeoutMs,
               TcpClient &client, QString *error)
{
    const int timeout = waitMs(timeoutMs);
    if (!client.isConnected()) {
        SockResult c = connectGateway(client, info, timeoutMs);
        if (!c) {
            setText(error, c.text);
            return MB_CONN;
        }
    }
    SockResult sent = client.writeAll(mbRequest(unit, FuncWriteSingle, address, value), timeout);
    if (!sent) {
        setText(error, sent.text);
        return MB_CONN;
    }
    return MB_SENT;
}

QString mbWriteRefusal(quint16 address, const QByteArray &request, const QByteArray &reply)
{
    const QString reg = QString::number(address);
    if (reply.size() >= 9 && reply[6] == request[6] && quint8(reply[7]) == (quint8(request[7]) | 0x80)) {
        const int code = quint8(reply[8]);
        const QStringList names = getmsgstr(QStringLiteral("mb_exceptnames")).split(u';');
        const QString name = code >= 1 && code <= names.size() ? names.at(code - 1) : QString();
        return getmsgstr(QStringLiteral("msg_mbexception"), {reg, QString::number(code), name});
    }
    return getmsgstr(QStringLiteral("msg_mbechodiffers"), {reg, QString::fromLatin1(reply.toHex(' '))});
}

int writefmparam(quint8 unit, quint16 target, quint16 value, const TGWCtrl_Info &info, int timeoutMs,
                 TcpClient &client, QString *error)
{
    const int timeout = waitMs(timeoutMs);
    int r = 0;
    for (const auto &[reg, v] : {std::pair{RegParamValue, value}, std::pair{RegParamTarget, target}}) {
        r = mbwritereg(unit, reg, v, info, timeoutMs, client, error);
        if (r <= 0)
            return r;
        // Only a write the gateway took is followed by the next one: the target number starts
        // the write, so it must not go out after the value was refused.
        const QByteArray request = mbRequest(unit, FuncWriteSingle, reg, v);
        QByteArray echo;
        const int e = readReply(request, echo, client, timeout, error);
        if (e != MB_OK) {
            client.close();
            return e;
        }
        if (echo != request) {
            setText(error, mbWriteRefusal(reg, request, echo));
            return mbCheckReply(request, echo) == MB_WRONGFUNC ? MB_WRONGFUNC : MB_MALFORMED;
        }
    }
    return r;
}

int waitfmparamstate(quint8 unit, quint16 reg, const TGWCtrl_Info &info, int pauseMs, TcpClient &client,
                     Words &words, QString *error, const std::function<void(int)> &wait)
{
    for (int attempt = 0; attempt < 6; ++attempt) {
        const int r = mbreadregs(unit, reg, 1, client, info, words, error);
        if (r == MB_CONN)
            return r;
        if (r == MB_OK && words.front() == 1)
            return MB_OK;
        if (r == MB_OK && words.front() == 2)
            return -1;
        if (wait)
            wait(pauseMs);
        else if (client.waitForCancel(pauseMs))
            return MB_CONN;
    }
    return -1;
}

int wgwwriteregonce(quint8 unit, quint16 address, quint16 value, const TGWCtrl_Info &info, QString *error)
{
    TcpClient client;
    return wgwwriteregonce(unit, address, value, info, client, error);
}

int wgwwriteregonce(quint8 unit, quint16 address, quint16 value, const TGWCtrl_Info &info, TcpClient &client,
                    QString *error)
{
    const int timeout = waitMs(info.TCPIP通讯超时);
    SockResult c = connectGateway(client, info, info.TCPIP通讯超时);
    if (!c) {
        setText(error, c.text);
        return MB_CONN;
    }
    const QByteArray request = mbRequest(unit, FuncWriteSingle, address, value);
    SockResult sent = client.writeAll(request, timeout);
    if (!sent) {
        setText(error, sent.text);
        return MB_CONN;
    }
    QByteArray echo;
    const int r = readReply(request, echo, client, timeout, error);
    if (r == MB_CONN)
        return r;
    if (echo == request)
        return MB_OK;
    setText(error, mbWriteRefusal(address, request, echo));
    return MB_MALFORMED;
}

int wgwwriteparam(quint8 unit, quint16 address, quint16 value, const TGWCtrl_Info &info, QString *error)
{
    return wgwwriteregonce(unit, address, value, info, error);
}

int wgwwriteparam(quint8 unit, quint16 address, quint16 value, const TGWCtrl_Info &info, TcpClient &client,
                  QString *error)
{
    return wgwwriteregonce(unit, address, value, info, client, error);
}

int wgwreadparams(quint8 unit, TcpClient &client, const TGWCtrl_Info &info, Words &words, QString *error)
{
    return mbreadregs(unit, RegGwParams, GwParamCount, client, info, words, error);
}

} // namespace gwmb
