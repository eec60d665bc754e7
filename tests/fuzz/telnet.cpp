// Received telnet bytes through negotiation, text decoding and the screen, fed whole, byte by
// byte and in uneven pieces: every way must give the same screen, text and answers.
#include <cstdint>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "tests/fuzz/fuzzcheck.h"
#include "tools/telnet/telnetprotocol.h"

namespace {

struct Session
{
    // The memo starts with its one empty line, as after the first text.
    Session() { screen.receive(QString()); }

    TelnetNegotiator negotiator;
    TelnetTextDecoder decoder;
    TelnetScreen screen;
    QByteArray display;
    QByteArray reply;
    QString text;
    QString edits;

    void feed(const QByteArray &bytes, TelnetCharset charset)
    {
        const TelnetNegotiator::Output out = negotiator.feed(bytes);
        display += out.display;
        reply += out.reply;
        const QString decoded = decoder.decode(out.display, charset);
        text += decoded;
        edits += screen.receive(decoded);
    }

    bool sameAs(const Session &o) const
    {
        for (int option = 0; option < 256; ++option) {
            if (negotiator.localEnabled(std::uint8_t(option)) != o.negotiator.localEnabled(std::uint8_t(option))
                || negotiator.remoteEnabled(std::uint8_t(option)) != o.negotiator.remoteEnabled(std::uint8_t(option)))
                return false;
        }
        return display == o.display && reply == o.reply && text == o.text && edits == o.edits
            && screen.lines() == o.screen.lines();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the charset and the piece lengths; the rest is what the server sent.
    const TelnetCharset charset = data[0] & 1 ? TelnetCharset::Utf8 : TelnetCharset::Ansi;
    std::uint32_t pieces = data[0] | 1u;
    const QByteArray received(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    Session whole;
    whole.feed(received, charset);

    Session bytewise;
    for (char c : received)
        bytewise.feed(QByteArray(1, c), charset);
    FUZZ_CHECK(bytewise.sameAs(whole));

    Session uneven;
    for (qsizetype at = 0; at < received.size();) {
        pieces = pieces * 1103515245u + 12345u;
        const qsizetype len = 1 + qsizetype((pieces >> 16) % 9);
        uneven.feed(received.mid(at, len), charset);
        at += len;
    }
    FUZZ_CHECK(uneven.sameAs(whole));

    // The edits build the screen: a line break where a line begins.
    FUZZ_CHECK(whole.edits == whole.screen.lines().join(u'\n'));

    // Typed text goes out so that the server's negotiation reader gives it back unchanged.
    QString typed = whole.text;
    TelnetNegotiator server;
    const QByteArray keys = telnetKeyBytes(typed, TelnetCharset::Utf8);
    const TelnetNegotiator::Output back = server.feed(keys);
    FUZZ_CHECK(back.reply.isEmpty());
    FUZZ_CHECK(back.display == typed.replace(u'\r', u'\n').toUtf8());
    return 0;
}
