// Gateway frames: a header that parses writes back as one that parses the same; the link
// cipher is its own inverse and gives the same bytes in one piece or in two.
#include <cstdint>

#include <QByteArray>

#include "sqlgw/ency_xor.h"
#include "sqlgw/gwframe.h"
#include "tests/fuzz/fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray head = input.left(kGwHeadSize);
    if (const auto h = parseGwHead(head)) {
        FUZZ_CHECK(h->uid.size() == 16 && h->uid == h->uid.toLower());
        FUZZ_CHECK(h->length >= 0 && h->length <= kGwMaxBodyLength);
        const auto again = parseGwHead(makeGwHead(h->kind, h->uid, h->length));
        if (h->uid.toLatin1().size() == 16 && !h->uid.contains(u';') && h->length <= (h->kind == GwKind::Text ? 99999 : 999999))
            FUZZ_CHECK(again && again->kind == h->kind && again->uid == h->uid && again->length == h->length);
    }

    TLinkKey key{};
    for (size_t i = 0; i < key.size() && i < size; ++i)
        key[i] = data[i];
    const qsizetype start = size ? data[0] * 7 : 0;
    const QByteArray ciphered = ency_xor(input, key, start);
    FUZZ_CHECK(ciphered.size() == input.size());
    FUZZ_CHECK(ency_xor(ciphered, key, start) == input);
    const qsizetype cut = input.size() / 3;
    FUZZ_CHECK(ency_xor(input.left(cut), key, start) + ency_xor(input.mid(cut), key, start + cut) == ciphered);
    return 0;
}
