// The 18-byte head of the programming link: any 18 bytes decode, re-encode to the same bytes,
// and the length check accepts exactly rawsize 14..16378.
#include <cstdint>

#include <QByteArray>

#include "lua/luaprot_global.h"
#include "tests/fuzz/fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TLuaProtHead head;
    const bool decoded = luaprotheadfrombytes(bytes, head);
    FUZZ_CHECK(decoded == (bytes.size() >= kLuaProtHeadSize));
    if (!decoded)
        return 0;
    FUZZ_CHECK(luaprotheadbytes(head) == bytes.left(kLuaProtHeadSize));
    int len = -7;
    const int r = checkluaprothead(head, len);
    const bool inRange = head.rawsize >= 14 && head.rawsize <= 16378;
    FUZZ_CHECK((r >= 0) == inRange);
    FUZZ_CHECK(inRange ? (r == len && quint32(len) == head.rawsize - 14) : len == -7);
    // A frame built from the head carries the payload's length on top of the head's rawsize.
    QByteArray frame;
    const QByteArray payload = bytes.mid(kLuaProtHeadSize);
    FUZZ_CHECK(buildluaprot(head, payload, frame) == kLuaProtHeadSize + payload.size());
    TLuaProtHead back;
    FUZZ_CHECK(luaprotheadfrombytes(frame, back));
    FUZZ_CHECK(back.rawsize == head.rawsize + quint32(payload.size()));
    FUZZ_CHECK(frame.mid(kLuaProtHeadSize) == payload);
    return 0;
}
