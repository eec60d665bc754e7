// A project package file as it arrives: any bytes give a result, never a crash, and a package
// that reads is one the writer writes back to the same content.
#include <cstdint>

#include <QString>

#include "tests/fuzz/fuzzfiles.h"
#include "tools/upload/projectpackage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString path = fuzzScratchPath(QStringLiteral("fuzz.pkg"));
    static const QString again = fuzzScratchPath(QStringLiteral("again.pkg"));
    fuzzWriteFile(path, data, size);
    const PackageReadResult read = readPackage(path);
    FUZZ_CHECK(read.ok() == read.errorText.isEmpty());
    if (!read.ok())
        return 0;
    const LuaPackage &p = read.package;
    FUZZ_CHECK(!p.vms.isEmpty());

    // The writer refuses names it could not read back (case twins, line breaks); what it
    // writes reads as the same package.
    const PackageWriteResult written = writePackage(again, p);
    if (!written.ok())
        return 0;
    const PackageReadResult back = readPackage(again);
    FUZZ_CHECK(back.ok());
    FUZZ_CHECK(back.package.luaName == p.luaName && back.package.commLibName == p.commLibName);
    FUZZ_CHECK(back.package.commLibCode == p.commLibCode && back.package.vms == p.vms);
    return 0;
}
