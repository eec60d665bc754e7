#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "devcomm/socketresult.h"

class TcpClient;
struct TGWCtrl_Info;

// Modbus TCP towards a valve gateway, which relays each request to the valve whose station
// number is the unit id; unit 253 is the gateway itself.
namespace gwmb {

using Words = std::vector<quint16>;

constexpr quint8 wgw_unitid = 253;
constexpr quint8 FuncReadHolding = 3;
constexpr quint8 FuncWriteSingle = 6;
constexpr int RequestSize = 12;
constexpr int HeaderSize = 6;  // transaction id, protocol id, length

// Valve registers.
constexpr quint16 RegRTemp = 3;         // return-water temperature x10
constexpr quint16 RegOpening = 30;      // opening x10 (percent)
constexpr quint16 RegSetRTemp = 209;    // set return-water temperature x10
constexpr quint16 RegValve204 = 204;    // read each round, not stored
constexpr quint16 RegCommStat = 201;    // communication/control state code
constexpr quint16 RegRegister = 200;    // 1 registers the valve at the gateway, 0 cancels
constexpr quint16 RegParamValue = 500;  // value of an indirect parameter write
constexpr quint16 RegParamTarget = 501; // target number; writing it starts the write
constexpr quint16 RegParamState = 207;  // result of the indirect write: 1 success, 2 failure
constexpr quint16 RegImage = 600;       // parameter image 600..615
constexpr quint16 PollImageCount = 16;
constexpr quint16 WindowImageCount = 12;
// Gateway registers.
constexpr quint16 RegGroupStateBase = 400; // + group
constexpr quint16 RegGwParams = 295;       // 295..307
constexpr quint16 GwParamCount = 13;

// Target numbers of the indirect write (register 501).
enum fmparam_target : quint16 {
    fmt_mode = 15,
    fmt_step = 16,
    fmt_interval = 17,
    fmt_openlimit = 18,
    fmt_closelimit = 19,
    fmt_compensation = 20,
    fmt_deviation = 22,
    fmt_deadzone = 23,
    fmt_group = 24,
    fmt_opening = 30,
    fmt_allmodes = 300,
};

// Results of the operations.
constexpr int MB_OK = 1;
constexpr int MB_WRONGFUNC = -1;  // the reply's function differs (an exception reply)
constexpr int MB_CONN = -2;       // connection failure or time-out
constexpr int MB_MALFORMED = -3;  // the reply does not fit the request
constexpr int MB_SENT = 12;       // a write request went out

// A 12-byte request: function 3 takes a register count (at most 255), function 6 a value.
QByteArray mbRequest(quint8 unit, quint8 function, quint16 address, quint16 countOrValue,
                     quint16 transactionId = 0);

// How many bytes follow the 6-byte header of a reply, or -1 when the header does not belong to
// the request (transaction or protocol id) or cannot hold a unit and function.
int mbReplyBodySize(const QByteArray &request, const QByteArray &header);
// A whole reply (header and body) against its request: MB_OK, MB_WRONGFUNC or MB_MALFORMED
// (wrong transaction or protocol id, unit, or length).
int mbCheckReply(const QByteArray &request, const QByteArray &reply);
// A function-3 reply: MB_OK with count words, MB_WRONGFUNC, or MB_MALFORMED (also a byte count
// other than 2 x count). words is cleared unless MB_OK.
int mbDecodeRead(const QByteArray &request, const QByteArray &reply, int count, Words &words);

// Why the settings name no gateway to reach (an empty address, a port that is no port in
// 1..65535), or empty when they do.
QString gatewaySettingsRefusal(const TGWCtrl_Info &info);
// Connects client to the gateway of the settings (网关IP:网关端口) within timeoutMs (0 or less:
// no limit). An empty address or a port that is no port in 1..65535 fails without a connect,
// with the operator's text; otherwise the connection's own result. The owning thread.
SockResult connectGateway(TcpClient &client, const TGWCtrl_Info &info, int timeoutMs);

// One exchange on an open connection: sends the request, reads the header and the body it
// announces (each within TCPIP通讯超时). A failure of the connection, or a header that is not
// the request's (its body is then not read), closes the connection: the stream position is
// lost and a late answer must not be taken for the next request's. error receives the
// connection's text. Any thread owning the client.
int mbtransceive(const QByteArray &request, QByteArray &reply, TcpClient &client, const TGWCtrl_Info &info,
                 QString *error = nullptr);
int mbreadregs(quint8 unit, quint16 address, quint16 count, TcpClient &client, const TGWCtrl_Info &info,
               Words &words, QString *error = nullptr);
// Function 6 on the shared client, connecting it first when it is not; the echo is not read.
// MB_SENT or MB_CONN.
int mbwritereg(quint8 unit, quint16 address, quint16 value, const TGWCtrl_Info &info, int timeoutMs,
               TcpClient &client, QString *error = nullptr);
// The indirect parameter write: 500 := value, its echo, 501 := target, its echo. Each echo must
// equal its request: an exception reply gives MB_WRONGFUNC, another reply MB_MALFORMED, an echo
// that does not come MB_CONN, and nothing is written after it. MB_SENT, or that first failure
// with its text in error (the reply's, or the connection's own).
int writefmparam(quint8 unit, quint16 target, quint16 value, const TGWCtrl_Info &info, int timeoutMs,
                 TcpClient &client, QString *error = nullptr);
// Reads the result register up to 6 times: 1 gives MB_OK, 2 gives -1; other values wait
// pauseMs and try again, -1 after the 6th. A read failure ends it with its result. wait is the
// pause (tests count it); by default the client's cancellable wait.
int waitfmparamstate(quint8 unit, quint16 reg, const TGWCtrl_Info &info, int pauseMs, TcpClient &client,
                     Words &words, QString *error = nullptr, const std::function<void(int)> &wait = {});
// The operator's text for a write whose reply is not its echo: the exception code and its name,
// or the reply's bytes.
QString mbWriteRefusal(quint16 address, const QByteArray &request, const QByteArray &reply);
// A one-shot function-6 write on a fresh connection; the echo must equal the request
// byte for byte: MB_OK, MB_MALFORMED (error: mbWriteRefusal) or MB_CONN.
int wgwwriteregonce(quint8 unit, quint16 address, quint16 value, const TGWCtrl_Info &info,
                    QString *error = nullptr);
int wgwwriteparam(quint8 unit, quint16 address, quint16 value, const TGWCtrl_Info &info,
                  QString *error = nullptr);
// The same on client, which is connected afresh (an open socket is closed first) and left to
// the caller: another thread can end the write with the client's cancel, which also refuses
// every later write on it.
int wgwwriteregonce(quint8 unit, quint16 address, quint16 value, const TGWCtrl_Info &info, TcpClient &client,
                    QString *error = nullptr);
int wgwwriteparam(quint8 unit, quint16 address, quint16 value, const TGWCtrl_Info &info, TcpClient &client,
                  QString *error = nullptr);
// The gateway parameter block 295..307.
int wgwreadparams(quint8 unit, TcpClient &client, const TGWCtrl_Info &info, Words &words,
                  QString *error = nullptr);

} // namespace gwmb
