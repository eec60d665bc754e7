#pragma once

#include <cstdint>
#include <span>

#include <QByteArray>
#include <QString>

class IniFile;

// Scrambling of the code files of a project package, shared by the packing and upload tools.
// Pure functions: any thread may call them; failures come back as results, nothing throws.

// Key both tools start with; the operator may type any even-length hex text instead.
inline constexpr char kDefaultPackageKey[] = "C4A17F09E3B25D68";
// Where a tool keeps the key it starts with (its ini file), default kDefaultPackageKey.
inline constexpr char kPackageKeySection[] = "PACKAGE";
inline constexpr char kPackageKeyName[] = "packagekey";

// The key a tool starts with; a missing setting is written back with the default.
QString packageKeySetting(IniFile &ini);

inline constexpr char kHexLengthError[] = "Hex str Length error.";

// Codes data in place with the key bytes. Coding twice with the same key restores the data.
void doency_xorv2(std::span<std::uint8_t> data, std::span<const std::uint8_t> key);
void doency_xorv2(QByteArray &data, const QByteArray &key);

struct HexConversion {
    int count = 0;   // bytes written; -1 on error
    QString error;   // empty on success
    bool ok() const { return error.isEmpty(); }
};

// Hex text, two digits per byte, into buf (which must hold hex.size() / 2 bytes).
// Odd length gives kHexLengthError; a pair that is not hexadecimal names that pair.
HexConversion convstrtohexbyte(const QString &hex, std::span<std::uint8_t> buf);

struct HexBytes {
    QByteArray bytes;
    QString error;
    bool ok() const { return error.isEmpty(); }
};
HexBytes convstrtohex(const QString &hex);

// Codes data with a hex key into result. Answers 1 for empty data (result untouched), -1 when
// the key is of odd length, not hexadecimal or empty (result untouched), else the data length.
int 加密字符串(const QByteArray &data, const QString &hexKey, QByteArray &result);

struct DecodedFile {
    int answer = -1;    // 1 decoded, -1 failed
    QByteArray text;    // decoded bytes (ANSI text as stored)
    QString error;
};

// Reads a coded file whole and decodes it. A missing or unreadable file, or a key that is
// refused, answers -1 with the reason.
DecodedFile 解密文件(const QString &fileName, const QString &hexKey = QString::fromLatin1(kDefaultPackageKey));

// The lines of a text, joined with CRLF behind each line, as the packing tool stores code files.
QByteArray joinedTextLines(const QByteArray &text);

// Codes the text file source (its lines joined as above) into target, replacing an existing
// target. False with the reason in *error when the key is refused or a file fails; the target
// is then left as it was.
bool 加密文件(const QString &source, const QString &target,
              const QString &hexKey = QString::fromLatin1(kDefaultPackageKey), QString *error = nullptr);
