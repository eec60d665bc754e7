// JSON-dialect bodies: a document that parses keeps every scalar as text, writes back as JSON
// that parses to the same document, and a reply carrying it states its own length.
#include <cstdint>

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include "core/helpers/ansicodec.h"
#include "sqlgw/gwframe.h"
#include "tests/fuzz/fuzzcheck.h"

namespace {

bool scalarsAreText(const nlohmann::ordered_json &j)
{
    if (j.is_object() || j.is_array()) {
        for (const auto &v : j)
            if (!scalarsAreText(v))
                return false;
        return true;
    }
    return j.is_string() || j.is_null();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString body = AnsiCodec::decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const auto doc = parseGwJson(body);
    if (!doc)
        return 0;
    FUZZ_CHECK(scalarsAreText(*doc));
    const std::string text = doc->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    const auto back = parseGwJson(QString::fromStdString(text));
    FUZZ_CHECK(back && *back == *doc);
    if (doc->is_object())
        for (auto it = doc->begin(); it != doc->end(); ++it)
            (void)gwJsonText(it.value());
    const QString reply = gwJsonReply(*doc);
    const QByteArray bytes = AnsiCodec::encode(reply);
    FUZZ_CHECK(bytes.startsWith("dbgw;len=") && bytes.mid(9, 6).toInt() == bytes.size() - 15);
    return 0;
}
