#include "tools/upload/packagecoding.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include "core/helpers/ansicodec.h"
#include "core/helpers/inifile.h"
#include "core/helpers/strhelpers.h"

QString packageKeySetting(IniFile &ini)
{
    return ini.readStringWB(QString::fromLatin1(kPackageKeySection), QString::fromLatin1(kPackageKeyName),
                            QString::fromLatin1(kDefaultPackageKey));
}

void doency_xorv2(std::span<std::uint8_t> data, std::span<const std::uint8_t> key)
{
    std::uint8_t keyXor = 0;
    for (std::uint8_t k : key)
        keyXor ^= k;
    const std::size_t n = key.size();
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(data[i] ^ keyXor ^ std::uint8_t((n + i) % 256));
}

void doency_xorv2(QByteArray &data, const QByteArray &key)
{
    doency_xorv2(std::span(reinterpret_cast<std::uint8_t *>(data.data()), std::size_t(data.size())),
                 std::span(reinterpret_cast<const std::uint8_t *>(key.constData()), std::size_t(key.size())));
}

HexConversion convstrtohexbyte(const QString &hex, std::span<std::uint8_t> buf)
{
    if (hex.size() % 2 != 0)
        return {-1, QString::fromLatin1(kHexLengthError)};
    const qsizetype count = hex.size() / 2;
    if (std::size_t(count) > buf.size())
        return {-1, QStringLiteral("Hex buffer too small.")};
    for (qsizetype i = 0; i < count; ++i) {
        const int hi = hexDigit(hex.at(2 * i));
        const int lo = hexDigit(hex.at(2 * i + 1));
        if (hi < 0 || lo < 0)
            return {-1, QStringLiteral("'$%1' is not a valid hex byte.").arg(hex.mid(2 * i, 2))};
        buf[std::size_t(i)] = std::uint8_t(hi * 16 + lo);
    }
    return {int(count), {}};
}

HexBytes convstrtohex(const QString &hex)
{
    QByteArray bytes(hex.size() / 2, '\0');
    const HexConversion r = convstrtohexbyte(
        hex, std::span(reinterpret_cast<std::uint8_t *>(bytes.data()), std::size_t(bytes.size())));
    if (!r.ok())
        return {{}, r.error};
    return {bytes, {}};
}

int 加密字符串(const QByteArray &data, const QString &hexKey, QByteArray &result)
{
    if (data.isEmpty())
        return 1;
    if (hexKey.size() % 2 != 0)
        return -1;
    const HexBytes key = convstrtohex(hexKey);
    if (!key.ok() || key.bytes.isEmpty())
        return -1;
    QByteArray coded = data;
    doency_xorv2(coded, key.bytes);
    result = coded;
    return int(data.size());
}

// Refuses the key before touching any data, so that a bad key is reported and not taken for
// an empty file.
static QString keyError(const QString &hexKey)
{
    const HexBytes key = convstrtohex(hexKey);
    if (!key.ok())
        return key.error;
    if (key.bytes.isEmpty())
        return QStringLiteral("The key is empty.");
    return {};
}

DecodedFile 解密文件(const QString &fileName, const QString &hexKey)
{
    DecodedFile out;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("Cannot open %1: %2").arg(fileName, file.errorString());
        return out;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        out.error = QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString());
        return out;
    }
    if (const QString e = keyError(hexKey); !e.isEmpty()) {
        out.error = e;
        return out;
    }
    加密字符串(data, hexKey, out.text);
    out.answer = 1;
    return out;
}

// A text file is ANSI unless it starts with a Unicode byte-order mark; either way the package
// holds ANSI text without a mark.
QByteArray ansiText(const QByteArray &file)
{
    const auto encoding = QStringConverter::encodingForData(file);
    if (!encoding)
        return file;
    QStringDecoder decode(*encoding);
    QString text = decode(file);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return AnsiCodec::encode(text);
}

QByteArray joinedTextLines(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 16 + 2);
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != '\r' && text[end] != '\n')
            ++end;
        out.append(text.constData() + start, end - start);
        out.append("\r\n");
        if (end < n && text[end] == '\r' && end + 1 < n && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return out;
}

bool 加密文件(const QString &source, const QString &target, const QString &hexKey, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (const QString e = keyError(hexKey); !e.isEmpty())
        return fail(e);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot open %1: %2").arg(source, in.errorString()));
    QByteArray data = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return fail(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));
    data = joinedTextLines(ansiText(data));
    QByteArray coded;
    加密字符串(data, hexKey, coded);

    // QSaveFile replaces the target only once the new content is complete.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()));
    out.write(coded);
    if (!out.commit())
        return fail(QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()));
    return true;
}
