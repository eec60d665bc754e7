#pragma once

#include <array>
#include <cstdint>

#include <QByteArray>
#include <QString>
#include <QStringList>

// What a "dumb" telnet terminal needs of the protocol: negotiation answered and kept off the
// screen, the received text broken into lines, typed keys turned into bytes. No I/O here; each
// object belongs to one thread.

namespace telnet {
inline constexpr std::uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
inline constexpr std::uint8_t OptEcho = 1, OptSuppressGoAhead = 3, OptTerminalType = 24;
inline constexpr std::uint8_t TtypeIs = 0, TtypeSend = 1;
} // namespace telnet

// Splits received bytes into screen bytes and the answers owed to the server. The server may
// echo and suppress go-ahead; we tell our terminal type and suppress go-ahead; every other
// option is refused. An option already in the asked state gets no answer, so no loop starts.
class TelnetNegotiator
{
public:
    explicit TelnetNegotiator(QByteArray terminalType = QByteArrayLiteral("dumb"));

    struct Output {
        QByteArray display;
        QByteArray reply;
    };
    // Sequences may be split across calls at any byte.
    Output feed(const QByteArray &bytes);
    void reset();

    bool remoteEnabled(std::uint8_t option) const { return m_remote[option]; }
    bool localEnabled(std::uint8_t option) const { return m_local[option]; }

private:
    enum class State { Data, Iac, Option, Sub, SubIac };
    void onOption(std::uint8_t command, std::uint8_t option, QByteArray &reply);
    void onSubnegotiation(QByteArray &reply);

    QByteArray m_terminalType;
    State m_state = State::Data;
    std::uint8_t m_command = 0;
    QByteArray m_sub;
    std::array<bool, 256> m_local{};    // options we perform (WILL agreed)
    std::array<bool, 256> m_remote{};   // options the server performs (DO agreed)
};

// The memo's lines as received text builds them: text goes onto the last line, each CR starts
// a new line, an LF right after a CR (also in the next call) is skipped. An LF on its own is no
// line end and is not shown either; nor is a NUL (the pad after a bare CR).
class TelnetScreen
{
public:
    // Applies text; answers the edit for the end of the memo, '\n' where a line begins.
    QString receive(const QString &text);
    void clear();
    const QStringList &lines() const { return m_lines; }

private:
    QStringList m_lines;
};

enum class TelnetCharset {
    Ansi = 0,   // the ANSI code page (AnsiCodec)
    Utf8 = 1,
};

// Received bytes to text. A multi-byte character cut at the end of one read is held back and
// completed by the next.
class TelnetTextDecoder
{
public:
    QString decode(const QByteArray &bytes, TelnetCharset charset);
    void reset() { m_pending.clear(); }

private:
    QByteArray m_pending;
};

// Typed text as sent: CR goes out as LF, an IAC byte is doubled.
QByteArray telnetKeyBytes(const QString &typed, TelnetCharset charset);
