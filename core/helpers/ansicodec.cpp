#include "core/helpers/ansicodec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <iconv.h>

#include "core/helpers/inifile.h"

namespace {

std::mutex g_codePageMutex;
QString g_codePage = QStringLiteral("CP936");

// One converter per direction and code page, kept per thread: an iconv_t is not thread-safe,
// and opening one for every short wire text would cost more than the conversion.
class Converter
{
public:
    Converter() = default;
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    ~Converter() { close(); }

    iconv_t get(const QByteArray &to, const QByteArray &from)
    {
        if (to.trimmed().isEmpty() || from.trimmed().isEmpty())
            return iconv_t(-1); // iconv would take "" as the locale's charset
        if (m_cd != iconv_t(-1) && m_to == to && m_from == from) {
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
            return m_cd;
        }
        close();
        m_cd = iconv_open(to.constData(), from.constData());
        if (m_cd != iconv_t(-1)) {
            m_to = to;
            m_from = from;
            m_asciiAsIs = convertsAsciiAsIs();
        }
        return m_cd;
    }

    // True when the open converter turns every ASCII character into the same single byte, as
    // the usual ANSI code pages do (not UTF-16, UTF-7 or EBCDIC): ASCII text then needs no
    // conversion at all.
    bool asciiAsIs() const { return m_cd != iconv_t(-1) && m_asciiAsIs; }

private:
    void close()
    {
        if (m_cd != iconv_t(-1))
            iconv_close(m_cd);
        m_cd = iconv_t(-1);
    }

    bool convertsAsciiAsIs()
    {
        char ascii[128];
        for (int c = 0; c < 128; ++c)
            ascii[c] = char(c);
        char out[512];
        char *in = ascii;
        size_t inLeft = sizeof ascii;
        char *dst = out;
        size_t dstLeft = sizeof out;
        const bool whole = iconv(m_cd, &in, &inLeft, &dst, &dstLeft) != size_t(-1)
                           && iconv(m_cd, nullptr, nullptr, &dst, &dstLeft) != size_t(-1);
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        return whole && inLeft == 0 && size_t(dst - out) == sizeof ascii && std::equal(ascii, ascii + sizeof ascii, out);
    }

    iconv_t m_cd = iconv_t(-1);
    QByteArray m_to;
    QByteArray m_from;
    bool m_asciiAsIs = false;
};

thread_local Converter t_encoder;
thread_local Converter t_decoder;

bool isAscii(const QString &text)
{
    // Four characters at a time: a program text is many kilobytes.
    const ushort *c = text.utf16();
    const qsizetype n = text.size();
    quint64 any = 0;
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        quint64 four;
        std::memcpy(&four, c + i, sizeof four);
        any |= four;
    }
    for (; i < n; ++i)
        any |= c[i];
    return (any & 0xFF80FF80FF80FF80ULL) == 0;
}

// Length of the UTF-8 sequence that starts with lead (the input is valid UTF-8 from QString).
int utf8Length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// Runs the whole input through cd. A character that cannot be converted becomes '?' in the
// output and is skipped by skipLength(first byte) bytes; a truncated tail becomes one '?'.
template<typename Skip>
QByteArray convert(iconv_t cd, const QByteArray &input, Skip skipLength)
{
    QByteArray out;
    out.resize(input.size() * 2 + 16);
    char *in = const_cast<char *>(input.constData());
    size_t inLeft = size_t(input.size());
    char *dst = out.data();
    size_t dstLeft = size_t(out.size());
    auto putQuestion = [&] {
        if (dstLeft == 0) {
            const qsizetype used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = size_t(out.size() - used);
        }
        *dst++ = '?';
        --dstLeft;
    };
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &dstLeft) != size_t(-1))
            break;
        if (errno == E2BIG) {
            const qsizetype used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = size_t(out.size() - used);
        } else if (errno == EILSEQ) {
            putQuestion();
            const size_t skip = std::min<size_t>(inLeft, size_t(skipLength(static_cast<unsigned char>(*in))));
            in += skip;
            inLeft -= skip;
        } else { // EINVAL: incomplete sequence at the end
            putQuestion();
            break;
        }
    }
    // Flush a stateful encoding's shift sequence.
    for (;;) {
        if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) != size_t(-1) || errno != E2BIG)
            break;
        const qsizetype used = dst - out.data();
        out.resize(out.size() * 2);
        dst = out.data() + used;
        dstLeft = size_t(out.size() - used);
    }
    out.resize(dst - out.data());
    return out;
}

bool knownCodePage(const QByteArray &cp)
{
    if (cp.isEmpty())
        return false;
    iconv_t cd = iconv_open("UTF-8", cp.constData());
    if (cd == iconv_t(-1))
        return false;
    iconv_close(cd);
    return true;
}

} // namespace

namespace AnsiCodec {

bool setCodePage(const QString &codePage)
{
    const QString cp = codePage.trimmed();
    if (!knownCodePage(cp.toLatin1()))
        return false;
    std::lock_guard lock(g_codePageMutex);
    g_codePage = cp;
    return true;
}

QString codePage()
{
    std::lock_guard lock(g_codePageMutex);
    return g_codePage;
}

bool setCodePageFromIni(const IniFile &ini)
{
    return setCodePage(ini.readString(QStringLiteral("GlobalCfg"), QStringLiteral("codepage"), QStringLiteral("CP936")));
}

QByteArray encode(const QString &text)
{
    return encode(text, codePage());
}

QString decode(const QByteArray &bytes)
{
    return decode(bytes, codePage());
}

QByteArray encode(const QString &text, const QString &codePage, bool *ok)
{
    iconv_t cd = t_encoder.get(codePage.toLatin1(), QByteArrayLiteral("UTF-8"));
    if (ok)
        *ok = cd != iconv_t(-1);
    if (cd == iconv_t(-1))
        return {};
    // Program texts are mostly ASCII, and a program upload converts many kilobytes of them.
    if (t_encoder.asciiAsIs() && isAscii(text))
        return text.toLatin1();
    return convert(cd, text.toUtf8(), utf8Length);
}

QString decode(const QByteArray &bytes, const QString &codePage, bool *ok)
{
    iconv_t cd = t_decoder.get(QByteArrayLiteral("UTF-8"), codePage.toLatin1());
    if (ok)
        *ok = cd != iconv_t(-1);
    if (cd == iconv_t(-1))
        return {};
    return QString::fromUtf8(convert(cd, bytes, [](unsigned char) { return 1; }));
}

bool decodesWhole(const QByteArray &bytes, const QString &codePage)
{
    iconv_t cd = t_decoder.get(QByteArrayLiteral("UTF-8"), codePage.toLatin1());
    if (cd == iconv_t(-1))
        return false;
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char buffer[1024];
    while (inLeft > 0) {
        char *dst = buffer;
        size_t dstLeft = sizeof buffer;
        if (iconv(cd, &in, &inLeft, &dst, &dstLeft) == size_t(-1) && errno != E2BIG)
            return false; // a byte that does not decode, or a cut character at the end
    }
    return true;
}

} // namespace AnsiCodec
