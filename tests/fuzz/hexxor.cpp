// Hex key texts and the XOR codings of stored passwords and package files: what converts
// converts back, and coding twice gives the input again.
#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QString>

#include "core/helpers/strhelpers.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tools/upload/packagecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString latin = QString::fromLatin1(bytes);

    // Typed hex text: both converters agree, and what converts prints back (upper case).
    bool ok = false;
    const QByteArray parsed = hexToBytes(latin, &ok);
    const HexBytes converted = convstrtohex(latin);
    FUZZ_CHECK(ok == converted.ok());
    if (ok) {
        FUZZ_CHECK(parsed == converted.bytes);
        FUZZ_CHECK(bytesToHex(parsed) == latin.toUpper());
    } else {
        FUZZ_CHECK(parsed.isEmpty() && !converted.error.isEmpty());
    }
    bool backOk = false;
    FUZZ_CHECK(hexToBytes(bytesToHex(bytes), &backOk) == bytes && backOk);
    std::vector<std::uint8_t> exact(std::size_t(latin.size() / 2));
    const HexConversion into = convstrtohexbyte(latin, exact);
    FUZZ_CHECK(into.ok() == ok && (!ok || into.count == parsed.size()));
    exact.resize(exact.size() / 2);
    FUZZ_CHECK(convstrtohexbyte(latin, exact).ok() == latin.isEmpty());

    // The stored password form: input split into text and key.
    const qsizetype half = bytes.size() / 2;
    const QString text = QString::fromUtf8(bytes.left(half));
    const QString key = QString::fromUtf8(bytes.mid(half));
    const QString scrambled = xorhexstr(text, key);
    FUZZ_CHECK(unxorhexstr(scrambled, key, &backOk) == text && backOk);
    // (Hashed forms are left out: their iteration count makes each check slow on purpose.)
    if (!isHashedPassword(latin)) {
        checkPassword(latin, text, key);
        FUZZ_CHECK(checkPassword(scrambled, text, key).matched);
    }

    // Package coding with the input's second half as key.
    QByteArray coded = bytes;
    doency_xorv2(coded, bytes.mid(half));
    doency_xorv2(coded, bytes.mid(half));
    FUZZ_CHECK(coded == bytes);
    const QString hexKey = bytesToHex(bytes.mid(half));
    QByteArray once;
    const int answer = 加密字符串(bytes.left(half), hexKey, once);
    if (half == 0) {
        FUZZ_CHECK(answer == 1);
    } else if (hexKey.isEmpty()) {
        FUZZ_CHECK(answer == -1);
    } else {
        FUZZ_CHECK(answer == half && once.size() == half);
        QByteArray twice;
        FUZZ_CHECK(加密字符串(once, hexKey, twice) == half && twice == bytes.left(half));
    }
    // Typed key text: refused keys leave the result alone.
    QByteArray result = bytes;
    const int expected = bytes.isEmpty() ? 1 : converted.ok() && !latin.isEmpty() ? int(bytes.size()) : -1;
    FUZZ_CHECK(加密字符串(bytes, latin, result) == expected);
    FUZZ_CHECK(expected == int(bytes.size()) || result == bytes);
    joinedTextLines(bytes);
    return 0;
}
