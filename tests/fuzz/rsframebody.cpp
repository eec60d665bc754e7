// A remote-service JSON body: it parses into an object or is refused with a text; an object
// prints back into a text that parses into the same object, and the request keys never throw.
#include <cstdint>

#include <QByteArray>

#include "core/helpers/ansicodec.h"
#include "rservice/rsframe.h"
#include "tests/fuzz/fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    T远程服务数据帧 f;
    const QString err = rsTakeBody(body, f);
    FUZZ_CHECK(err.isEmpty() == bool(f.JSON数据类));
    if (!err.isEmpty())
        return 0;
    FUZZ_CHECK(f.JSON数据类->is_object());
    const std::string printed = f.JSON数据类->dump(-1, ' ', false, RsJson::error_handler_t::replace);
    RsJson back = RsJson::parse(printed, nullptr, false);
    FUZZ_CHECK(back.is_object() && back.size() == f.JSON数据类->size());
    T远程服务数据帧 copy;
    复制外部远程服务数据帧(copy, f);
    FUZZ_CHECK(copy.JSON数据类 && copy.JSON数据类->size() == f.JSON数据类->size());
    rsTakeRequestKeys(f);
    for (const char *key : {"type", "cmd", "user", "transid"}) {
        rsJsonText(*f.JSON数据类, key);
        rsJsonInt(*f.JSON数据类, key, 0);
    }
    return 0;
}
