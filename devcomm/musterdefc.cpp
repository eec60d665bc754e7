#include "devcomm/musterdefc.h"

#include <algorithm>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "core/helpers/ansicodec.h"

namespace {

// The one place where discovery texts meet the ANSI code page.
QByteArray ansiEncode(const QString &text)
{
    return AnsiCodec::encode(text);
}

QString ansiDecode(const QByteArray &bytes)
{
    return AnsiCodec::decode(bytes);
}

void putU32(QByteArray &out, int offset, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out[offset + i] = char((v >> (8 * i)) & 0xff);
}

quint32 getU32(const QByteArray &in, int offset)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(in[offset + i])) << (8 * i);
    return v;
}

void putBytes(QByteArray &out, int offset, const QByteArray &field, int width)
{
    const int n = int(std::min<qsizetype>(field.size(), width));
    for (int i = 0; i < n; ++i)
        out[offset + i] = field[i];
}

// A zero-padded text field up to its first zero byte.
QByteArray getText(const QByteArray &in, int offset, int width)
{
    QByteArray field = in.mid(offset, width);
    const qsizetype zero = field.indexOf('\0');
    if (zero >= 0)
        field.truncate(zero);
    return field;
}

enum Offset {
    OFS_XID = 0,
    OFS_MSGTYPE = 4,
    OFS_VER = 5,
    OFS_HOSTNAME = 6,
    OFS_MAC = 18,
    OFS_IP = 24,
    OFS_MASK = 28,
    OFS_GATEWAY = 32,
    OFS_DEVMODEL = 36,
    OFS_WORKMODEL = 40,
    OFS_PORTNUM = 44,
    OFS_FIRSTPORT = 48,
    OFS_FIRMWARE = 52,
    OFS_CFGPWD = 76,
    OFS_MAPIP = 88,
    OFS_MAPPORT = 216,
};
static_assert(OFS_MAPPORT + 4 * MUSTER_MAPCOUNT == MUSTER_RECORD_SIZE);

bool decimalOctet(const QString &part, int &value)
{
    if (part.isEmpty() || part.size() > 3)
        return false;
    for (QChar c : part)
        if (c < u'0' || c > u'9')
            return false;
    value = part.toInt();
    return value <= 255;
}

} // namespace

QByteArray musterToBytes(const TMusterCmdInfo &rec)
{
    QByteArray out(MUSTER_RECORD_SIZE, '\0');
    putU32(out, OFS_XID, rec.xid);
    out[OFS_MSGTYPE] = char(rec.msg_type);
    out[OFS_VER] = char(rec.muster_ver);
    putBytes(out, OFS_HOSTNAME, rec.net_hostname, MUSTER_HOSTNAME_SIZE);
    putBytes(out, OFS_MAC, rec.net_mac, MUSTER_MAC_SIZE);
    putU32(out, OFS_IP, rec.net_ip_addr);
    putU32(out, OFS_MASK, rec.net_ip_mask);
    putU32(out, OFS_GATEWAY, rec.net_gateway);
    putU32(out, OFS_DEVMODEL, rec.devmodel);
    putU32(out, OFS_WORKMODEL, rec.workmodel);
    putU32(out, OFS_PORTNUM, rec.portnum);
    putU32(out, OFS_FIRSTPORT, rec.firstport);
    putBytes(out, OFS_FIRMWARE, rec.firmware, MUSTER_FIRMWARE_SIZE);
    putBytes(out, OFS_CFGPWD, rec.cfgpwd, MUSTER_CFGPWD_SIZE);
    for (int i = 0; i < MUSTER_MAPCOUNT; ++i) {
        putU32(out, OFS_MAPIP + 4 * i, rec.mapip[i]);
        putU32(out, OFS_MAPPORT + 4 * i, rec.mapport[i]);
    }
    return out;
}

bool musterFromBytes(const QByteArray &bytes, TMusterCmdInfo &rec)
{
    if (bytes.size() != MUSTER_RECORD_SIZE)
        return false;
    TMusterCmdInfo r;
    r.xid = getU32(bytes, OFS_XID);
    r.msg_type = quint8(bytes[OFS_MSGTYPE]);
    r.muster_ver = quint8(bytes[OFS_VER]);
    r.net_hostname = getText(bytes, OFS_HOSTNAME, MUSTER_HOSTNAME_SIZE);
    r.net_mac = bytes.mid(OFS_MAC, MUSTER_MAC_SIZE);
    r.net_ip_addr = getU32(bytes, OFS_IP);
    r.net_ip_mask = getU32(bytes, OFS_MASK);
    r.net_gateway = getU32(bytes, OFS_GATEWAY);
    r.devmodel = getU32(bytes, OFS_DEVMODEL);
    r.workmodel = getU32(bytes, OFS_WORKMODEL);
    r.portnum = getU32(bytes, OFS_PORTNUM);
    r.firstport = getU32(bytes, OFS_FIRSTPORT);
    r.firmware = getText(bytes, OFS_FIRMWARE, MUSTER_FIRMWARE_SIZE);
    r.cfgpwd = getText(bytes, OFS_CFGPWD, MUSTER_CFGPWD_SIZE);
    for (int i = 0; i < MUSTER_MAPCOUNT; ++i) {
        r.mapip[i] = getU32(bytes, OFS_MAPIP + 4 * i);
        r.mapport[i] = getU32(bytes, OFS_MAPPORT + 4 * i);
    }
    rec = r;
    return true;
}

QByteArray musterTextBytes(const QString &text, int width)
{
    // Cut between characters: half a double-byte character would reach the device as a
    // different (or no) character.
    QByteArray out;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray one = ansiEncode(text.mid(i, n));
        if (out.size() + one.size() > width)
            break;
        out += one;
        i += n;
    }
    return out;
}

QString musterBytesText(const QByteArray &bytes)
{
    QByteArray field = bytes;
    const qsizetype zero = field.indexOf('\0');
    if (zero >= 0)
        field.truncate(zero);
    return ansiDecode(field);
}

bool musterIPFromText(const QString &text, quint32 &value)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    quint32 v = 0;
    for (int i = 0; i < 4; ++i) {
        int octet = 0;
        if (!decimalOctet(parts[i], octet))
            return false;
        v |= quint32(octet) << (8 * i);
    }
    value = v;
    return true;
}

bool CheckIPStr(const QString &text, TCheckIPType kind)
{
    quint32 v = 0;
    if (!musterIPFromText(text, v))
        return false;
    if (kind != cipt_mask)
        return true;
    // Network order: the first octet is the most significant.
    const quint32 host = (v & 0xff) << 24 | (v >> 8 & 0xff) << 16 | (v >> 16 & 0xff) << 8 | v >> 24;
    const quint32 inverted = ~host;
    return (inverted & (inverted + 1)) == 0;
}

bool CnvLongwordtoIP(quint32 value, QString &text)
{
    text = QString::asprintf("%u.%u.%u.%u", value & 0xff, value >> 8 & 0xff, value >> 16 & 0xff, value >> 24 & 0xff);
    return true;
}

bool CnvStrtoMAC(const QByteArray &bytes, QString &text)
{
    if (bytes.size() < MUSTER_MAC_SIZE) {
        text.clear();
        return false;
    }
    const auto b = [&](int i) { return unsigned(quint8(bytes[i])); };
    text = QString::asprintf("%2.2X-%2.2X-%2.2X-%2.2X-%2.2X-%2.2X", b(0), b(1), b(2), b(3), b(4), b(5));
    return true;
}

bool CnvLongwordtoworkmodel(quint32 workmodel, QString &text)
{
    switch (workmodel) {
    case 1: text = QStringLiteral("Server"); break;
    case 2: text = QStringLiteral("Client"); break;
    case 3:
    case 4: text = QStringLiteral("UDP_BC"); break;
    default: text = QStringLiteral("Unknown"); break;
    }
    return true;
}

bool CnvLongwordtoBRMMWorkmodel(quint32 workmodel, TRunMode &mode)
{
    switch (workmodel) {
    case 1: mode = rm_master; break;
    case 2: mode = rm_slave; break;
    case 3:
    case 4: mode = rm_udpb; break;
    default: mode = rm_none; break;
    }
    return true;
}

bool CnvLongwordtoDeviceNetWorkmod(quint32 workmodel, TDevNetworkmod &mode)
{
    switch (workmodel) {
    case 1: mode = dnm_client; break;
    case 2: mode = dnm_server; break;
    case 3: mode = dnm_udpbc; break;
    case 4: mode = dnm_udpp2p; break;
    default: mode = dnm_unknow; break;
    }
    return true;
}

bool getselfip(QStringList &list)
{
    list.clear();
    ifaddrs *addrs = nullptr;
    if (getifaddrs(&addrs) != 0)
        return false;
    for (ifaddrs *a = addrs; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto *sin = reinterpret_cast<const sockaddr_in *>(a->ifa_addr);
        // s_addr is in network order, which in memory is the written order of the octets.
        const auto *b = reinterpret_cast<const quint8 *>(&sin->sin_addr.s_addr);
        const QString ip = QString::asprintf("%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        if (!list.contains(ip))
            list.append(ip);
    }
    freeifaddrs(addrs);
    return true;
}

bool GetFirstLocalIP(QString &ip)
{
    QStringList list;
    if (!getselfip(list) || list.isEmpty()) {
        ip.clear();
        return false;
    }
    ip = list.first();
    return true;
}

bool getBroadcastByIP(const QString &ip, QString &broadcast)
{
    const QStringList parts = ip.split(u'.');
    if (parts.size() < 4)
        return false;
    int a = 0;
    if (!decimalOctet(parts[0], a))
        return false;
    if (a >= 1 && a <= 126)
        broadcast = parts[0] + QStringLiteral(".255.255.255");
    else if (a >= 128 && a <= 191)
        broadcast = parts[0] + u'.' + parts[1] + QStringLiteral(".255.255");
    else if (a >= 192 && a <= 223)
        broadcast = parts[0] + u'.' + parts[1] + u'.' + parts[2] + QStringLiteral(".255");
    else
        return false;
    return true;
}

QStringList musterConfigTargets(const QStringList &localIps)
{
    QStringList targets;
    for (const QString &ip : localIps) {
        QString bc;
        if (getBroadcastByIP(ip, bc))
            targets.append(bc);
    }
    return targets;
}

QStringList musterSearchTargets(const QStringList &localIps)
{
    QStringList targets = musterConfigTargets(localIps);
    targets.append(QStringLiteral("255.255.255.255"));
    return targets;
}

TMusterCmdInfo musterSearchRecord()
{
    return TMusterCmdInfo{};
}

bool musterConfigRecord(const QByteArray &mac, const TMusterConfigEdits &edits, TMusterCmdInfo &rec)
{
    TMusterCmdInfo r;
    r.msg_type = cmd_MUSTER_CONFIG;
    if (!musterIPFromText(edits.cfg_ip, r.net_ip_addr) || !musterIPFromText(edits.cfg_mask, r.net_ip_mask))
        return false;
    if (!edits.cfg_gateway.isEmpty() && !musterIPFromText(edits.cfg_gateway, r.net_gateway))
        return false;
    r.net_mac = mac.left(MUSTER_MAC_SIZE);
    r.net_mac.append(QByteArray(MUSTER_MAC_SIZE - r.net_mac.size(), '\0'));
    r.net_hostname = musterTextBytes(edits.cfg_hostname, MUSTER_HOSTNAME_SIZE);
    r.cfgpwd = musterTextBytes(edits.cfg_cfgpwd, MUSTER_CFGPWD_SIZE);
    rec = r;
    return true;
}

bool musterAccept(const QByteArray &datagram, const QString &senderIp, const QString &bindingIp,
                  TMusterCmdInfo &rec)
{
    if (senderIp == bindingIp)
        return false;
    TMusterCmdInfo r;
    if (!musterFromBytes(datagram, r))
        return false;
    if (r.msg_type != cmd_MUSTER_ANNOUNCE)
        return false;
    rec = r;
    return true;
}

bool musterNetIntfLines(const TMusterCmdInfo &rec, TDevNetworkmod mode, const QString &firstLocalIp,
                        QStringList &lines)
{
    lines.clear();
    const int ports = int(std::min<quint32>(rec.portnum, MUSTER_MAPCOUNT));
    QString ip;
    switch (mode) {
    case dnm_client:
    case dnm_server:
        for (int i = 0; i < ports; ++i) {
            CnvLongwordtoIP(rec.mapip[i], ip);
            lines.append(QStringLiteral("%1:%2").arg(ip).arg(rec.mapport[i]));
        }
        return true;
    case dnm_udpbc:
        if (firstLocalIp.isEmpty())
            return false;
        lines.append(QStringLiteral("%1:%2;255.255.255.255:%3").arg(firstLocalIp).arg(rec.mapport[0]).arg(rec.mapport[1]));
        return true;
    case dnm_udpp2p: {
        if (firstLocalIp.isEmpty())
            return false;
        QString devIp;
        CnvLongwordtoIP(rec.net_ip_addr, devIp);
        for (int i = 0; i < ports; ++i)
            lines.append(QStringLiteral("%1:%2;%3:%4").arg(firstLocalIp).arg(rec.mapport[i]).arg(devIp).arg(rec.mapip[i]));
        return true;
    }
    case dnm_unknow:
        return true;
    }
    return true;
}

bool musterToNetworkDeviceInfo(const TMusterCmdInfo &rec, const QString &firstLocalIp,
                               TNetworkDeviceInfo &info)
{
    TNetworkDeviceInfo d;
    CnvLongwordtoDeviceNetWorkmod(rec.workmodel, d.ADevNetworkmod);
    CnvLongwordtoIP(rec.net_ip_addr, d.DevIP);
    d.PortCount = qint32(rec.portnum);
    d.firewarename = musterBytesText(rec.firmware.left(MUSTER_FIRMWARE_SIZE));
    QStringList lines;
    if (!musterNetIntfLines(rec, d.ADevNetworkmod, firstLocalIp, lines))
        return false;
    d.netintfcount = qint32(lines.size());
    d.netintflist = lines.join(QStringLiteral("\r\n"));
    info = d;
    return true;
}
