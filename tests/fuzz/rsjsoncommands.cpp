// The JSON a controller answers with: a report (1002) is read into the session's record or
// refused with its text; a console body gets the device id and keeps its debug text.
#include <cstdint>

#include <QByteArray>

#include "rservice/rserviceserver.h"
#include "tests/fuzz/fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    RsJson obj;
    if (!rsParseJsonObject(body, obj).isEmpty())
        return 0;
    RsReport r;
    const QString err = rsReadReport(obj, QStringLiteral("DEV0000000000001"), r);
    if (err.isEmpty()) {
        FUZZ_CHECK(r.devuid == QStringLiteral("DEV0000000000001"));
        FUZZ_CHECK(rsJsonHas(obj, "fwver") || r.fwver == QString::fromUtf8(kRsUnknownFw));
    } else {
        FUZZ_CHECK(err == QStringLiteral("Client Info data error"));
    }
    QString text;
    if (rsConsoleText(obj, QStringLiteral("DEV0000000000001"), text).isEmpty()) {
        RsJson shown = RsJson::parse(text.toStdString(), nullptr, false);
        FUZZ_CHECK(shown.is_object() && rsJsonHas(shown, "dbmsg"));
        FUZZ_CHECK(rsJsonText(shown, "devuid") == QStringLiteral("DEV0000000000001"));
    } else {
        FUZZ_CHECK(!rsJsonHas(obj, "dbmsg"));
    }
    return 0;
}
