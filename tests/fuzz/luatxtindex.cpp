// The index file of a project text export: any bytes parse; an index written for the parsed
// name and VM count parses back to that name, count and file names.
#include <algorithm>
#include <cstdint>

#include <QByteArray>

#include "core/helpers/ansicodec.h"
#include "lua/luatxtexport.h"
#include "tests/fuzz/fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const TLuaTxtIndex index = luaparsetxtindex(bytes);
    FUZZ_CHECK(index.hasVm.size() == 8 && index.vmnames.size() == 8);
    FUZZ_CHECK(index.hasLuaname || index.luaname.isEmpty());
    FUZZ_CHECK(index.hasCommlib || index.commlib.isEmpty());

    const QString name = index.luaname;
    // Names the index form can carry: one line without control characters (tab and page break
    // aside), no surrounding blanks, held by the code page.
    const bool control = std::any_of(name.begin(), name.end(), [](QChar c) {
        return c.unicode() < 0x20 && c != u'\t' && c != u'\f';
    });
    const bool plain = !name.isEmpty() && name == name.trimmed() && !control
                       && AnsiCodec::decode(AnsiCodec::encode(name)) == name;
    if (plain && index.vmcount >= 1 && index.vmcount <= 8) {
        const TLuaTxtIndex back = luaparsetxtindex(luatxtindexbytes(name, index.vmcount));
        FUZZ_CHECK(back.luaname == name);
        FUZZ_CHECK(back.vmcount == index.vmcount);
        for (int i = 0; i < 8; ++i) {
            FUZZ_CHECK(back.hasVm[i] == (i < index.vmcount));
            if (i < index.vmcount)
                FUZZ_CHECK(back.vmnames[i] == name + QString::number(i));
        }
        FUZZ_CHECK(back.commlib == name + QStringLiteral("commlib"));
    }
    return 0;
}
