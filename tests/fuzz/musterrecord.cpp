// The discovery record as it comes off the network: decode, the receive filter and the
// re-encoding must agree with each other for any datagram.
#include <cstdint>
#include <cstring>

#include <QByteArray>
#include <QString>

#include "devcomm/musterdefc.h"
#include "tests/fuzz/fuzzcheck.h"

namespace {

// What encoding a decoded record gives back: the datagram with each text field cleared from
// its first zero byte on (the decoder reads a text field only up to there).
QByteArray canonical(QByteArray bytes)
{
    const struct { int offset, width; } texts[] = {
        {6, MUSTER_HOSTNAME_SIZE}, {52, MUSTER_FIRMWARE_SIZE}, {76, MUSTER_CFGPWD_SIZE}};
    for (const auto &t : texts) {
        const char *field = bytes.constData() + t.offset;
        const void *zero = std::memchr(field, 0, size_t(t.width));
        if (zero) {
            const int from = int(static_cast<const char *>(zero) - field);
            std::memset(bytes.data() + t.offset + from, 0, size_t(t.width - from));
        }
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray datagram(reinterpret_cast<const char *>(data), qsizetype(size));

    TMusterCmdInfo rec;
    const bool decoded = musterFromBytes(datagram, rec);
    FUZZ_CHECK(decoded == (datagram.size() == MUSTER_RECORD_SIZE));

    // Any input also stands for a record of the right size, so the fields get explored.
    QByteArray record = datagram.left(MUSTER_RECORD_SIZE);
    record.append(QByteArray(MUSTER_RECORD_SIZE - record.size(), '\0'));
    FUZZ_CHECK(musterFromBytes(record, rec));
    const QByteArray encoded = musterToBytes(rec);
    FUZZ_CHECK(encoded == canonical(record));
    TMusterCmdInfo again;
    FUZZ_CHECK(musterFromBytes(encoded, again) && again == rec);

    // The filter takes announcements from anyone but ourselves, exactly as decoded.
    TMusterCmdInfo accepted;
    const bool isAnnounce = quint8(record[4]) == cmd_MUSTER_ANNOUNCE;
    FUZZ_CHECK(musterAccept(record, QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.1"), accepted) == isAnnounce);
    if (isAnnounce)
        FUZZ_CHECK(accepted == rec);
    FUZZ_CHECK(!musterAccept(record, QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1"), accepted));
    FUZZ_CHECK(!musterAccept(datagram + 'x', QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.1"), accepted)
               || datagram.size() + 1 == MUSTER_RECORD_SIZE);

    // What the window shows of a device, from the decoded fields.
    QString text;
    FUZZ_CHECK(CnvLongwordtoIP(rec.net_ip_addr, text));
    quint32 ip = 0;
    FUZZ_CHECK(musterIPFromText(text, ip) && ip == rec.net_ip_addr);
    CnvStrtoMAC(rec.net_mac, text);
    CnvLongwordtoworkmodel(rec.workmodel, text);
    TNetworkDeviceInfo info;
    musterToNetworkDeviceInfo(rec, QStringLiteral("10.0.0.1"), info);
    musterToNetworkDeviceInfo(rec, QString(), info);
    musterBytesText(rec.net_hostname);
    musterBytesText(rec.firmware);

    // Address texts typed into the window: what converts prints back to the same address.
    const QString typed = QString::fromLatin1(datagram.left(32));
    if (musterIPFromText(typed, ip)) {
        FUZZ_CHECK(CnvLongwordtoIP(ip, text));
        quint32 back = 0;
        FUZZ_CHECK(musterIPFromText(text, back) && back == ip);
        FUZZ_CHECK(CheckIPStr(typed, cipt_ip));
    }
    for (TCheckIPType kind : {cipt_ip, cipt_ipwithallip, cipt_mask, cipt_mulip, cipt_allip})
        CheckIPStr(typed, kind);
    return 0;
}
