// The remote-service heads as they come off a connection: the first byte picks the device head
// (58 characters) or the console head (18); a head that parses writes back as one that parses
// to the same fields, and no declared length passes the cap.
#include <cstdint>

#include <QByteArray>

#include "core/helpers/ansicodec.h"
#include "rservice/rsframe.h"
#include "tests/fuzz/fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool console = data[0] & 1;
    const QByteArray head(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    T远程服务数据帧 f;
    if (console) {
        if (!rsParseConsoleHead(head, f).isEmpty())
            return 0;
        FUZZ_CHECK(head.size() == RS_CONSOLE_HEAD_SIZE);
        FUZZ_CHECK(f.json数据字节 >= 0 && f.json数据字节 <= RS_MAX_JSON_BYTES);
        FUZZ_CHECK(f.连接类型 == RS_CONN_CONSOLE && f.devuid.isEmpty());
        return 0;
    }
    if (!rsParseDeviceHead(head, f).isEmpty())
        return 0;
    FUZZ_CHECK(head.size() == RS_DEVICE_HEAD_SIZE);
    FUZZ_CHECK(f.json数据字节 >= 0 && f.json数据字节 <= RS_MAX_JSON_BYTES);
    FUZZ_CHECK(f.附件数据字节 >= 0 && f.命令ID >= 0 && f.命令ID <= 9999);
    // A device id that survives the code page writes back into an equal head.
    if (AnsiCodec::encode(f.devuid) != head.mid(18, 16))
        return 0;
    const QByteArray again = rsBuildFrame(quint16(head.mid(9, 4).toUInt(nullptr, 16)), f.命令ID, f.devuid,
                                          QByteArray(f.json数据字节, ' '), f.附件数据字节)
                                 .left(RS_DEVICE_HEAD_SIZE);
    T远程服务数据帧 g;
    FUZZ_CHECK(rsParseDeviceHead(again, g).isEmpty());
    FUZZ_CHECK(g.命令ID == f.命令ID && g.devuid == f.devuid && g.json数据字节 == f.json数据字节
               && g.附件数据字节 == f.附件数据字节);
    return 0;
}
