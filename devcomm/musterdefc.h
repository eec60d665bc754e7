#pragma once

#include <array>
#include <cstdint>

#include <QByteArray>
#include <QString>
#include <QStringList>

// The discovery record and its rules. Pure functions: any thread may call them; failures are
// answered by the result (false), never by an exception.

constexpr quint16 cfg_musterport_def = 6799;
constexpr quint16 telnetport_def = 23;

// Message number of an accepted announcement handed to the discovery window.
constexpr int WM_MUSTER_ADDDEV = 0x1789;

constexpr int MUSTER_RECORD_SIZE = 344;
constexpr int MUSTER_HOSTNAME_SIZE = 12;
constexpr int MUSTER_MAC_SIZE = 6;
constexpr int MUSTER_FIRMWARE_SIZE = 24;
constexpr int MUSTER_CFGPWD_SIZE = 12;
constexpr int MUSTER_MAPCOUNT = 32;
// The window accepts at most this many characters for host name and password.
constexpr int MUSTER_EDIT_MAXCHARS = 8;

enum TMusterMsgType : std::uint8_t {
    cmd_MUSTER_REQUEST = 0,
    cmd_MUSTER_RESPOND = 1,
    cmd_MUSTER_ANNOUNCE = 2,
    cmd_MUSTER_CONFIG = 3,
};

enum TCheckIPType { cipt_ip, cipt_ipwithallip, cipt_mask, cipt_mulip, cipt_allip };
enum TRunMode { rm_none, rm_master, rm_slave, rm_udpb };
enum TDevNetworkmod : std::uint8_t { dnm_client, dnm_server, dnm_udpbc, dnm_udpp2p, dnm_unknow };
enum TActMuster { am_none, am_exit, am_mapseldev };

// The 344-byte discovery record. IPv4 fields hold the address bytes in written order: the
// first octet is the lowest byte (as it is at the lowest offset on the wire). Text fields hold
// the raw ANSI bytes as they travel, without the zero padding.
struct TMusterCmdInfo
{
    quint32 xid = 0;
    quint8 msg_type = cmd_MUSTER_REQUEST;
    quint8 muster_ver = 0;
    QByteArray net_hostname;  // at most 12 bytes on the wire
    QByteArray net_mac = QByteArray(MUSTER_MAC_SIZE, '\0');
    quint32 net_ip_addr = 0;
    quint32 net_ip_mask = 0;
    quint32 net_gateway = 0;
    quint32 devmodel = 0;
    quint32 workmodel = 0;
    quint32 portnum = 0;
    quint32 firstport = 0;
    QByteArray firmware;      // at most 24 bytes
    QByteArray cfgpwd;        // at most 12 bytes
    std::array<quint32, MUSTER_MAPCOUNT> mapip{};
    std::array<quint32, MUSTER_MAPCOUNT> mapport{};

    bool operator==(const TMusterCmdInfo &) const = default;
};

// Field by field, little-endian, text fields zero-padded and cut to their width: always 344 bytes.
QByteArray musterToBytes(const TMusterCmdInfo &rec);
// Exactly 344 bytes, else false. Text fields end at their first zero byte.
bool musterFromBytes(const QByteArray &bytes, TMusterCmdInfo &rec);

// Text <-> the bytes of a text field: ANSI code page, cut to at most width bytes between
// characters.
QByteArray musterTextBytes(const QString &text, int width);
QString musterBytesText(const QByteArray &bytes);

// Strict dotted IPv4 text (four decimal parts 0..255) to the record's form.
bool musterIPFromText(const QString &text, quint32 &value);
// The address checks of the window's edits. cipt_mask also needs contiguous one bits;
// the other kinds check the dotted form.
bool CheckIPStr(const QString &text, TCheckIPType kind);

bool CnvLongwordtoIP(quint32 value, QString &text);
bool CnvStrtoMAC(const QByteArray &bytes, QString &text);
bool CnvLongwordtoworkmodel(quint32 workmodel, QString &text);
bool CnvLongwordtoBRMMWorkmodel(quint32 workmodel, TRunMode &mode);
bool CnvLongwordtoDeviceNetWorkmod(quint32 workmodel, TDevNetworkmod &mode);

// Local IPv4 addresses of the interfaces that are up, loopback excluded, in the system's order.
// False (and an empty list) when the lookup fails.
bool getselfip(QStringList &list);
bool GetFirstLocalIP(QString &ip);

// Classful broadcast address of a local address; false means no datagram for that address.
bool getBroadcastByIP(const QString &ip, QString &broadcast);

// Destinations of a search: each local address's broadcast, then "255.255.255.255".
QStringList musterSearchTargets(const QStringList &localIps);
// Destinations of a configuration command: each local address's broadcast only.
QStringList musterConfigTargets(const QStringList &localIps);

TMusterCmdInfo musterSearchRecord();

// What the window's configuration edits hold.
struct TMusterConfigEdits
{
    QString cfg_ip;
    QString cfg_mask;
    QString cfg_gateway;  // empty: no gateway
    QString cfg_hostname;
    QString cfg_cfgpwd;
};
// False when an address text does not convert (the record is then left as it was).
bool musterConfigRecord(const QByteArray &mac, const TMusterConfigEdits &edits, TMusterCmdInfo &rec);

// The receive filter: true and the record for an announcement worth a look.
bool musterAccept(const QByteArray &datagram, const QString &senderIp, const QString &bindingIp,
                  TMusterCmdInfo &rec);

// What a chosen device hands to the subsystem that asked for it.
struct TNetworkDeviceInfo
{
    TDevNetworkmod ADevNetworkmod = dnm_unknow;
    QString DevIP;
    qint32 PortCount = 0;
    QString firewarename;
    qint32 netintfcount = 0;
    QString netintflist;  // lines separated by CR LF
};

class TNetworkDeviceInfoClass
{
public:
    TNetworkDeviceInfo DeviceInfo;
};

// Connection lines of a device by its work mode. firstLocalIp empty means there is none, which
// fails both UDP modes. Entries are read for at most 32 ports.
bool musterNetIntfLines(const TMusterCmdInfo &rec, TDevNetworkmod mode, const QString &firstLocalIp,
                        QStringList &lines);
bool musterToNetworkDeviceInfo(const TMusterCmdInfo &rec, const QString &firstLocalIp,
                               TNetworkDeviceInfo &info);
