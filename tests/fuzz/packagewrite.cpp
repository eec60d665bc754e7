// Packages built from the input: whatever the writer accepts, the reader gives back as it was.
#include <cstdint>

#include <QByteArray>
#include <QList>
#include <QString>

#include "core/helpers/ansicodec.h"
#include "tests/fuzz/fuzzfiles.h"
#include "tools/upload/projectpackage.h"

namespace {

// A name as the packing tool would take it: text the ANSI code page holds.
bool ansiName(const QByteArray &bytes, QString &name)
{
    name = AnsiCodec::decode(bytes);
    return AnsiCodec::encode(name) == bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString path = fuzzScratchPath(QStringLiteral("fuzz.pkg"));

    // Fields separated by NUL bytes: project name, Common Lib name and code, then VM name and
    // code pairs. The key is the default one or, after a 0xFF byte first, the next field.
    QList<QByteArray> fields = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0');
    QString hexKey = QString::fromLatin1(kDefaultPackageKey);
    if (!fields.isEmpty() && fields.first().startsWith('\xff')) {
        hexKey = QString::fromLatin1(fields.takeFirst().mid(1).toHex());
    }
    if (fields.size() < 5)
        return 0;
    LuaPackage p;
    if (!ansiName(fields[0], p.luaName) || !ansiName(fields[1], p.commLibName))
        return 0;
    p.commLibCode = fields[2];
    for (qsizetype i = 3; i + 1 < fields.size(); i += 2) {
        LuaPackageVm vm;
        if (!ansiName(fields[i], vm.name))
            return 0;
        vm.code = fields[i + 1];
        p.vms.append(vm);
    }
    if (fields.size() % 2 == 0) {
        p.indexFileName = QStringLiteral("index.idx");
        p.indexText = fields.last();
    }

    const PackageWriteResult written = writePackage(path, p, hexKey);
    if (!written.ok()) {
        FUZZ_CHECK(!written.errorText.isEmpty());
        return 0;
    }
    const PackageReadResult read = readPackage(path, hexKey);
    FUZZ_CHECK(read.ok());
    FUZZ_CHECK(read.package.luaName == p.luaName);
    FUZZ_CHECK(read.package.commLibName == p.commLibName);
    FUZZ_CHECK(read.package.commLibCode == p.commLibCode);
    FUZZ_CHECK(read.package.vms == p.vms);
    return 0;
}
