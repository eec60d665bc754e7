#include "gwdevice.h"

#include <chrono>

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// One converter per thread: opening one for every frame would cost the device more than the
// gateway spends on the frame, and many devices run in one benchmark.
QByteArray toAnsi(const QString &text)
{
    thread_local QStringEncoder enc("GBK");
    enc.resetState();
    return enc.encode(text);
}

QString fromAnsi(const QByteArray &bytes)
{
    thread_local QStringDecoder dec("GBK");
    dec.resetState();
    return dec.decode(bytes);
}

} // namespace

GwDevice::GwDevice(bool cipher, Key key)
    : m_cipher(cipher), m_key(key)
{
}

QByteArray GwDevice::xorCipher(QByteArray data, const Key &key, int start)
{
    for (int i = 0; i < data.size(); ++i) {
        std::uint8_t b = std::uint8_t(data[i]);
        for (std::uint8_t k : key)
            b ^= k;
        b ^= std::uint8_t((start + i) % 256);
        data[i] = char(b);
    }
    return data;
}

bool GwDevice::connect(quint16 port, bool handshake, bool answerRight)
{
    if (!m_client.connect(QStringLiteral("127.0.0.1"), port, 5000).ok())
        return false;
    if (!m_cipher)
        return true;
    SockRead r = m_client.readExactly(8, 10000);
    if (!r.ok())
        return false;
    m_challenge = r.data;
    if (!handshake)
        return true;
    QByteArray answer = xorCipher(m_challenge, m_key, 0);
    if (!answerRight)
        answer[0] = char(answer[0] ^ 0x55);
    if (!m_client.writeAll(answer, 5000).ok())
        return false;
    SockRead e = m_client.readExactly(8, 10000);
    m_echo = e.data;
    return e.ok() && m_echo == answer;
}

bool GwDevice::send(bool json, const QString &uid, const QString &body)
{
    const QByteArray b = toAnsi(body);
    const QString head = (json ? QStringLiteral("dbgw;") : QStringLiteral("sqlgw;")) + uid + QStringLiteral(";len=")
        + QString::asprintf(json ? "%.6d" : "%.5d", int(b.size()));
    return sendRaw(head.toLatin1(), b);
}

bool GwDevice::sendRaw(const QByteArray &head, const QByteArray &body)
{
    QByteArray frame = head + body;
    if (m_cipher)
        frame = xorCipher(frame, m_key, 0);
    m_readPos = 0; // every reply is enciphered from position 0
    return m_client.writeAll(frame, 5000).ok();
}

std::optional<QByteArray> GwDevice::readPlain(qsizetype n, int timeoutMs)
{
    // Whatever has arrived is buffered, so a reply costs a read or two, not one per field.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_raw.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        SockRead r = m_client.readSome(64 * 1024, int(left));
        if (!r.ok())
            return std::nullopt;
        m_raw += r.data;
    }
    QByteArray d = m_raw.left(n);
    m_raw.remove(0, n);
    if (m_cipher)
        d = xorCipher(d, m_key, m_readPos);
    m_readPos += int(n);
    return d;
}

std::optional<QString> GwDevice::reply(int timeoutMs)
{
    m_readPos = 0;
    auto first = readPlain(9, timeoutMs);
    if (!first)
        return std::nullopt;
    QByteArray all = *first;
    if (all.startsWith("dbgw;len=")) {
        auto digits = readPlain(6, timeoutMs);
        if (!digits)
            return std::nullopt;
        auto json = readPlain(digits->toInt(), timeoutMs);
        if (!json)
            return std::nullopt;
        return fromAnsi(all + *digits + *json);
    }
    // "sqlgw;" + 16 + ";xx" then ";" (short forms), nothing ("qn") or ";len=N;..."
    auto rest = readPlain(25 - 9, timeoutMs);
    if (!rest)
        return std::nullopt;
    all += *rest;
    if (all.endsWith("qn"))
        return fromAnsi(all);
    auto sep = readPlain(1, timeoutMs);
    if (!sep)
        return std::nullopt;
    all += *sep;
    const QByteArray code = all.mid(23, 2);
    if (code != "so" && code != "qo" && code != "po")
        return fromAnsi(all);
    auto len = readPlain(4, timeoutMs); // "len="
    if (!len)
        return std::nullopt;
    all += *len;
    QByteArray digits;
    for (;;) {
        auto c = readPlain(1, timeoutMs);
        if (!c)
            return std::nullopt;
        if (*c == ";") {
            auto payload = readPlain(digits.toInt() - 1, timeoutMs);
            if (!payload)
                return std::nullopt;
            return fromAnsi(all + digits + ';' + *payload);
        }
        digits += *c;
    }
}

bool GwDevice::closedByGateway(int timeoutMs)
{
    return m_client.waitForDisconnect(timeoutMs).error == SockError::PeerClosed;
}
