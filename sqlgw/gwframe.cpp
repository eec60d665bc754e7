#include "gwframe.h"

#include <list>
#include <vector>

#include "core/helpers/ansicodec.h"

QStringList splitGwPieces(const QString &text)
{
    QStringList out;
    QString piece;
    bool leading = true;
    const auto flush = [&] {
        if (!piece.isEmpty())
            out.append(piece);
        piece.clear();
        leading = true;
    };
    for (QChar c : text) {
        if (c == u';' || c == u'\r' || c == u'\n') {
            flush();
            continue;
        }
        if (leading && (c == u' ' || c == u'\t'))
            continue;
        leading = false;
        piece += c;
    }
    flush();
    return out;
}

// Decimal digits with an optional sign, nothing else.
static std::optional<qint64> parseWholeInt(const QString &text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qsizetype i = (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < u'0' || text[j] > u'9')
            return std::nullopt;
    return text.toLongLong();
}

std::optional<GwHead> parseGwHead(const QByteArray &head)
{
    if (head.size() != kGwHeadSize)
        return std::nullopt;
    const QStringList pieces = splitGwPieces(QString::fromLatin1(head));
    if (pieces.size() < 3)
        return std::nullopt;
    GwHead h;
    if (pieces[0] == u"sqlgw")
        h.kind = GwKind::Text;
    else if (pieces[0] == u"dbgw")
        h.kind = GwKind::Json;
    else
        return std::nullopt;
    const qsizetype eq = pieces[2].indexOf(u'=');
    if (eq < 0 || pieces[2].left(eq) != u"len")
        return std::nullopt;
    const auto len = parseWholeInt(pieces[2].mid(eq + 1));
    if (!len || *len < 0 || *len > kGwMaxBodyLength)
        return std::nullopt;
    h.uid = pieces[1].toLower();
    if (h.uid.size() != 16)
        return std::nullopt;
    h.length = int(*len);
    return h;
}

QByteArray makeGwHead(GwKind kind, const QString &uid, int length)
{
    // Concatenated, not formatted: a UID may hold '%' and must not be read as a placeholder.
    const QString text = kind == GwKind::Text ? QStringLiteral("sqlgw;") + uid + QStringLiteral(";len=") + QString::asprintf("%.5d", length)
                                              : QStringLiteral("dbgw;") + uid + QStringLiteral(";len=") + QString::asprintf("%.6d", length);
    return text.toLatin1();
}

QString GwTextCommand::value(const QString &name, const QString &def) const
{
    for (const auto &[n, v] : pairs)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return def;
}

bool GwTextCommand::contains(const QString &name) const
{
    for (const auto &p : pairs)
        if (p.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

GwTextCommand parseGwText(const QString &body)
{
    GwTextCommand cmd;
    for (const QString &piece : splitGwPieces(body)) {
        const qsizetype eq = piece.indexOf(u'=');
        if (eq < 0)
            cmd.pairs.emplace_back(QString(), piece);
        else
            cmd.pairs.emplace_back(piece.left(eq), piece.mid(eq + 1));
    }
    return cmd;
}

namespace {

using ojson = nlohmann::ordered_json;

// Builds the document with every number kept as its text; bounded nesting so that a hostile
// body cannot exhaust a session thread's small stack.
class TextSax
{
public:
    static constexpr size_t kMaxDepth = 64;

    bool null() { return put(ojson(nullptr)); }
    bool boolean(bool v) { return put(ojson(v ? "true" : "false")); }
    bool number_integer(ojson::number_integer_t v) { return put(ojson(std::to_string(v))); }
    bool number_unsigned(ojson::number_unsigned_t v) { return put(ojson(std::to_string(v))); }
    bool number_float(ojson::number_float_t, const ojson::string_t &text) { return put(ojson(text)); }
    bool string(ojson::string_t &v) { return put(ojson(v)); }
    bool binary(ojson::binary_t &) { return false; }
    bool start_object(std::size_t) { return open(ojson::object()); }
    bool key(ojson::string_t &k)
    {
        m_key = k;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(ojson::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

    ojson root;

private:
    ojson *place(ojson v)
    {
        if (m_stack.empty()) {
            root = std::move(v);
            return &root;
        }
        ojson &top = *m_stack.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        // A repeated key keeps its first value, as the name lookups elsewhere do.
        if (top.contains(m_key))
            return nullptr;
        top[m_key] = std::move(v);
        return &top[m_key];
    }
    bool put(ojson v)
    {
        place(std::move(v));
        return true;
    }
    bool open(ojson v)
    {
        if (m_stack.size() >= kMaxDepth)
            return false;
        ojson *p = place(std::move(v));
        if (!p) {
            m_dummy.push_back(ojson());
            p = &m_dummy.back();
            *p = m_stack.back()->is_array() ? ojson::array() : ojson::object();
        }
        m_stack.push_back(p);
        return true;
    }
    bool close()
    {
        m_stack.pop_back();
        return true;
    }

    std::vector<ojson *> m_stack;
    std::list<ojson> m_dummy; // stable addresses for the ignored duplicates
    ojson::string_t m_key;
};

} // namespace

std::optional<nlohmann::ordered_json> parseGwJson(const QString &body)
{
    const QByteArray utf8 = body.toUtf8();
    TextSax sax;
    if (!ojson::sax_parse(utf8.constBegin(), utf8.constEnd(), &sax))
        return std::nullopt;
    return std::move(sax.root);
}

QString gwJsonText(const nlohmann::ordered_json &value)
{
    if (value.is_null())
        return QStringLiteral("null");
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, ojson::error_handler_t::replace));
}

QString gwTextReply(const QString &uid, const QString &code)
{
    return QStringLiteral("sqlgw;") + uid + u';' + code + u';';
}

QString gwTextLenReply(const QString &uid, const QString &code, const QString &payload)
{
    const QString tail = u';' + payload;
    const qsizetype n = AnsiCodec::encode(tail).size();
    return QStringLiteral("sqlgw;") + uid + u';' + code + QStringLiteral(";len=") + QString::asprintf("%.5d", int(n)) + tail;
}

QString gwJsonReply(const nlohmann::ordered_json &reply)
{
    const QString json = QString::fromStdString(reply.dump(-1, ' ', false, ojson::error_handler_t::replace));
    const qsizetype m = AnsiCodec::encode(json).size();
    return QStringLiteral("dbgw;len=") + QString::asprintf("%.6d", int(m)) + json;
}
