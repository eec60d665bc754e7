// Received bytes of a debug or upload link: the frames cut out and the point where the stream
// turns bad are the same whether the bytes come at once, in pieces or byte by byte; no payload
// is longer than the limit allows; dispatching the frames into a text pool is safe.
#include <cstdint>

#include <QByteArray>
#include <QList>

#include "core/helpers/ansicodec.h"
#include "lua/luadatapoll.h"
#include "lua/luaprot_global.h"
#include "tests/fuzz/fuzzcheck.h"

namespace {

struct Cut {
    QList<TLuaFrameReader::Frame> frames;
    bool bad = false;
    qsizetype buffered = 0;
};

Cut cut(const QByteArray &bytes, qsizetype step)
{
    Cut c;
    TLuaFrameReader reader;
    for (qsizetype i = 0; i < bytes.size(); i += step) {
        reader.feed(bytes.mid(i, step));
        TLuaFrameReader::Frame f;
        while (reader.next(f))
            c.frames.append(f);
    }
    c.bad = reader.isBad();
    c.buffered = reader.buffered();
    return c;
}

bool same(const Cut &a, const Cut &b)
{
    if (a.bad != b.bad || a.frames.size() != b.frames.size())
        return false;
    if (!a.bad && a.buffered != b.buffered)
        return false;
    for (qsizetype i = 0; i < a.frames.size(); ++i) {
        if (!(a.frames[i].head == b.frames[i].head) || a.frames[i].payload != b.frames[i].payload)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const Cut whole = cut(bytes, qMax<qsizetype>(1, bytes.size()));
    FUZZ_CHECK(same(whole, cut(bytes, 1)));
    FUZZ_CHECK(same(whole, cut(bytes, 7)));
    FUZZ_CHECK(same(whole, cut(bytes, 18)));
    qsizetype used = 0;
    for (const auto &f : whole.frames) {
        int len = -1;
        FUZZ_CHECK(checkluaprothead(f.head, len) == f.payload.size());
        FUZZ_CHECK(f.payload.size() <= 16364);
        used += kLuaProtHeadSize + f.payload.size();
    }
    if (!whole.bad)
        FUZZ_CHECK(used + whole.buffered == bytes.size());

    static TluaDataPoll pool;
    for (const auto &f : whole.frames) {
        TLuaProtAll frame;
        frame.Prothead = f.head;
        frame.rawdata = AnsiCodec::decode(f.payload);
        const int r = proccmdframe(frame, pool);
        const bool known = f.head.cmd1 == 0x79 || f.head.cmd1 == 0x7A || f.head.cmd1 == 0x7B;
        FUZZ_CHECK(r == (known ? 0 : -1));
    }
    return 0;
}
