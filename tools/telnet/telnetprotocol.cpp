#include "tools/telnet/telnetprotocol.h"

#include "core/helpers/ansicodec.h"

using namespace telnet;

namespace {

constexpr qsizetype kMaxSubnegotiation = 1024;

bool weMayPerform(std::uint8_t option)
{
    return option == OptTerminalType || option == OptSuppressGoAhead;
}

bool serverMayPerform(std::uint8_t option)
{
    // Typed keys are not shown locally: the server's echo is what the operator sees.
    return option == OptEcho || option == OptSuppressGoAhead;
}

void append(QByteArray &out, std::initializer_list<std::uint8_t> bytes)
{
    for (std::uint8_t b : bytes)
        out.append(char(b));
}

} // namespace

TelnetNegotiator::TelnetNegotiator(QByteArray terminalType)
    : m_terminalType(std::move(terminalType))
{
}

void TelnetNegotiator::reset()
{
    m_state = State::Data;
    m_command = 0;
    m_sub.clear();
    m_local.fill(false);
    m_remote.fill(false);
}

TelnetNegotiator::Output TelnetNegotiator::feed(const QByteArray &bytes)
{
    Output out;
    out.display.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = std::uint8_t(ch);
        switch (m_state) {
        case State::Data:
            if (b == IAC)
                m_state = State::Iac;
            else
                out.display.append(ch);
            break;
        case State::Iac:
            if (b == IAC) {
                out.display.append(ch);
                m_state = State::Data;
            } else if (b == DO || b == DONT || b == WILL || b == WONT) {
                m_command = b;
                m_state = State::Option;
            } else if (b == SB) {
                m_sub.clear();
                m_state = State::Sub;
            } else {
                m_state = State::Data;   // NOP, GA, data mark and the like: nothing to show
            }
            break;
        case State::Option:
            onOption(m_command, b, out.reply);
            m_state = State::Data;
            break;
        case State::Sub:
            if (b == IAC)
                m_state = State::SubIac;
            else if (m_sub.size() < kMaxSubnegotiation)
                m_sub.append(ch);
            break;
        case State::SubIac:
            if (b == SE) {
                onSubnegotiation(out.reply);
                m_sub.clear();
                m_state = State::Data;
            } else {
                if (b == IAC && m_sub.size() < kMaxSubnegotiation)
                    m_sub.append(ch);
                m_state = State::Sub;
            }
            break;
        }
    }
    return out;
}

void TelnetNegotiator::onOption(std::uint8_t command, std::uint8_t option, QByteArray &reply)
{
    switch (command) {
    case DO:
        if (weMayPerform(option)) {
            if (!m_local[option]) {
                m_local[option] = true;
                append(reply, {IAC, WILL, option});
            }
        } else {
            append(reply, {IAC, WONT, option});
        }
        break;
    case DONT:
        if (m_local[option]) {
            m_local[option] = false;
            append(reply, {IAC, WONT, option});
        }
        break;
    case WILL:
        if (serverMayPerform(option)) {
            if (!m_remote[option]) {
                m_remote[option] = true;
                append(reply, {IAC, DO, option});
            }
        } else {
            append(reply, {IAC, DONT, option});
        }
        break;
    case WONT:
        if (m_remote[option]) {
            m_remote[option] = false;
            append(reply, {IAC, DONT, option});
        }
        break;
    }
}

void TelnetNegotiator::onSubnegotiation(QByteArray &reply)
{
    if (m_sub.size() >= 2 && std::uint8_t(m_sub[0]) == OptTerminalType && std::uint8_t(m_sub[1]) == TtypeSend
        && m_local[OptTerminalType]) {
        append(reply, {IAC, SB, OptTerminalType, TtypeIs});
        reply.append(m_terminalType);
        append(reply, {IAC, SE});
    }
}

QString TelnetScreen::receive(const QString &text)
{
    QString edit;
    if (m_lines.isEmpty())
        m_lines.append(QString());
    for (QChar c : text) {
        // An LF never shows: after a CR it belongs to the line end, on its own it is no line
        // end (only CR is), and the memo line holds no line break.
        if (c == u'\n' || c.isNull())
            continue;
        if (c == u'\r') {
            m_lines.append(QString());
            edit += u'\n';
            continue;
        }
        m_lines.last() += c;
        edit += c;
    }
    return edit;
}

void TelnetScreen::clear()
{
    m_lines.clear();
}

namespace {

// Lead byte of a two-byte character in the double-byte ANSI code pages; 0 for other pages.
bool isDbcsLead(std::uint8_t b, const QString &codePage)
{
    const QString cp = codePage.toUpper();
    if (cp == u"CP932" || cp == u"SHIFT_JIS" || cp == u"SJIS")
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    static const QStringList dbcs{QStringLiteral("CP936"), QStringLiteral("GBK"), QStringLiteral("GB2312"),
                                  QStringLiteral("CP950"), QStringLiteral("BIG5"), QStringLiteral("CP949"),
                                  QStringLiteral("EUC-KR"), QStringLiteral("UHC")};
    return dbcs.contains(cp) && b >= 0x81 && b <= 0xFE;
}

// A double-byte character of the code page: it decodes to one character, not to the '?' that
// stands for bytes the codec could not convert.
bool isValidPair(const QByteArray &pair, const QString &codePage)
{
    const QString text = AnsiCodec::decode(pair, codePage);
    return text.size() == 1 && text != u"?";
}

// How many bytes at the end of data start a character that is not complete yet.
qsizetype incompleteTail(const QByteArray &data, TelnetCharset charset)
{
    if (charset == TelnetCharset::Utf8) {
        for (qsizetype back = 1; back <= 3 && back <= data.size(); ++back) {
            const auto b = std::uint8_t(data[data.size() - back]);
            if ((b & 0xC0) == 0x80)
                continue;   // continuation byte: look further back for the lead
            const int need = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
            return need > back ? back : 0;
        }
        return 0;
    }
    // Walk the characters as the codec does: a lead byte and its trail make one character
    // only when the pair is valid; otherwise the lead alone is one bad character and the trail
    // starts the next one (it may be a lead itself). Taking every lead plus any byte as a pair
    // would end the walk elsewhere than the codec and make the text depend on the read sizes.
    const QString cp = AnsiCodec::codePage();
    qsizetype i = 0;
    while (i < data.size()) {
        if (!isDbcsLead(std::uint8_t(data[i]), cp)) {
            ++i;
            continue;
        }
        if (i + 1 == data.size())
            return 1;
        i += isValidPair(data.mid(i, 2), cp) ? 2 : 1;
    }
    return 0;
}

} // namespace

QString TelnetTextDecoder::decode(const QByteArray &bytes, TelnetCharset charset)
{
    QByteArray data = m_pending + bytes;
    const qsizetype hold = incompleteTail(data, charset);
    m_pending = data.right(hold);
    data.chop(hold);
    return charset == TelnetCharset::Utf8 ? QString::fromUtf8(data) : AnsiCodec::decode(data);
}

QByteArray telnetKeyBytes(const QString &typed, TelnetCharset charset)
{
    QString text = typed;
    text.replace(u'\r', u'\n');
    const QByteArray encoded = charset == TelnetCharset::Utf8 ? text.toUtf8() : AnsiCodec::encode(text);
    QByteArray out;
    out.reserve(encoded.size());
    for (char c : encoded) {
        out.append(c);
        if (std::uint8_t(c) == IAC)
            out.append(c);
    }
    return out;
}
