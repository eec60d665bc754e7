// The Lua editors' highlighter and colour files: the input is the highlighter bytes, a NUL,
// then the colour scheme bytes. Any input gives a look or a reason; a valid look only holds
// keyword sets and styles the lexer knows, and reading it again gives the same.
#include <cstdint>

#include <QByteArray>

#include "lua/gui/luaeditor.h"
#include "tests/fuzz/fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype cut = bytes.indexOf('\0');
    const QByteArray hl = cut < 0 ? bytes : bytes.left(cut);
    const QByteArray colors = cut < 0 ? QByteArray() : bytes.mid(cut + 1);
    const TLuaEditorLook look = parseLuaEditorLook(hl, colors);
    FUZZ_CHECK(look.valid == look.error.isEmpty());
    if (look.valid) {
        for (auto it = look.keywordSets.begin(); it != look.keywordSets.end(); ++it)
            FUZZ_CHECK(it.key() >= 1 && it.key() <= 9);
        for (auto it = look.styles.begin(); it != look.styles.end(); ++it)
            FUZZ_CHECK(it.key() >= 0 && it.key() <= 127);
    }
    const TLuaEditorLook again = parseLuaEditorLook(hl, colors);
    FUZZ_CHECK(again.valid == look.valid && again.error == look.error);
    FUZZ_CHECK(again.keywordSets == look.keywordSets && again.styles.keys() == look.styles.keys());
    return 0;
}
