#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QString>

#include "devcomm/tcpclient.h"

// A simulated field device of the database gateway: frames its requests with the 32-byte
// header, speaks the XOR link cipher when asked, answers the connect challenge and reads whole
// replies. Written from the protocol description, independent of the gateway's own code.
class GwDevice
{
public:
    using Key = std::array<std::uint8_t, 8>;
    explicit GwDevice(bool cipher = false, Key key = {0xA7, 0xE2, 0x09, 0x3C, 0xF5, 0xD8, 0x1B, 0x6E});

    // Connects; with the cipher on also runs the challenge (answerRight false answers wrongly,
    // handshake false leaves the challenge unanswered). False when any step fails.
    bool connect(quint16 port, bool handshake = true, bool answerRight = true);
    // The challenge bytes the gateway sent and the echo it gave back.
    QByteArray challenge() const { return m_challenge; }
    QByteArray echo() const { return m_echo; }

    // A text ("sqlgw") or JSON ("dbgw") request: header and body as the device writes them.
    bool sendText(const QString &uid, const QString &body) { return send(false, uid, body); }
    bool sendJson(const QString &uid, const QString &body) { return send(true, uid, body); }
    bool send(bool json, const QString &uid, const QString &body);
    // Any 32 header bytes and a body, enciphered as a request is.
    bool sendRaw(const QByteArray &head, const QByteArray &body);

    // One whole reply, deciphered; nothing on time-out or when the gateway closed.
    std::optional<QString> reply(int timeoutMs = 10000);
    // True when the gateway ended the connection within the time.
    bool closedByGateway(int timeoutMs = 10000);
    void close()
    {
        m_client.close();
        m_raw.clear();
    }
    TcpClient &client() { return m_client; }

    static QByteArray xorCipher(QByteArray data, const Key &key, int start);

private:
    std::optional<QByteArray> readPlain(qsizetype n, int timeoutMs);

    bool m_cipher;
    Key m_key;
    TcpClient m_client;
    int m_readPos = 0;
    QByteArray m_raw; // received, not yet taken
    QByteArray m_challenge, m_echo;
};
