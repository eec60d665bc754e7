// A controller module's name=value settings read into its work record: any text is read or
// refused with the setting that failed, a refusal leaves the record as it was, and what is
// read agrees with the text.
#include <cstdint>

#include <QByteArray>

#include "core/helpers/namevaluelist.h"
#include "lua/module_varnol_utils.h"
#include "tests/fuzz/fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const NameValueList list = NameValueList::fromText(text);
    TVARNOL_WorkInfo info;
    info.VARNOLComm_WorkInfo.VARNOLMemo = QStringLiteral("untouched");
    QString why;
    const bool ok = readVarnolWorkInfo(list, info, &why);
    if (!ok) {
        FUZZ_CHECK(!why.isEmpty());
        FUZZ_CHECK(info.VARNOLComm_WorkInfo.VARNOLMemo == QStringLiteral("untouched"));
        return 0;
    }
    FUZZ_CHECK(why.isEmpty());
    FUZZ_CHECK(info.VARNOLComm_WorkInfo.Mainid == list.value(QStringLiteral("mainid")).trimmed().toInt());
    FUZZ_CHECK(info.VARNOLComm_WorkInfo.VARNOLParams == list.toText());
    if (info.VARNOLComm_WorkInfo.VARNOLWorkMode == iwm_mtcpcli)
        FUZZ_CHECK(!info.TCPIPClient_WorkInfo.Rhost.trimmed().isEmpty());
    TVARNOL_WorkInfo again;
    FUZZ_CHECK(readVarnolWorkInfo(list, again));
    FUZZ_CHECK(again.TCPIPClient_WorkInfo.Rhost == info.TCPIPClient_WorkInfo.Rhost);
    return 0;
}
