// Text-dialect bodies: the pairs written back as a body read as the same pairs.
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "core/helpers/ansicodec.h"
#include "sqlgw/gwframe.h"
#include "tests/fuzz/fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString body = AnsiCodec::decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const GwTextCommand cmd = parseGwText(body);
    QString again;
    for (const auto &[name, value] : cmd.pairs) {
        FUZZ_CHECK(!name.contains(u'=') && !name.contains(u';') && !value.contains(u';'));
        again += name + u'=' + value + u';';
    }
    const GwTextCommand back = parseGwText(again);
    FUZZ_CHECK(back.pairs == cmd.pairs);
    return 0;
}
