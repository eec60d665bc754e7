#pragma once

#include <QByteArray>
#include <QString>

class IniFile;

// Upper-case hex text of bytes, two digits per byte.
QString bytesToHex(const QByteArray &bytes);
// Parses hex text (either case). Odd length or a non-hex digit gives an empty result and
// *ok false.
QByteArray hexToBytes(const QString &hex, bool *ok = nullptr);

// The scrambler that stores the operator password: the UTF-8 bytes of text XORed with the
// key's UTF-8 bytes cyclically, as upper-case hex. An empty key leaves the bytes as they are.
QString xorhexstr(const QString &text, const QString &key);
// Reverses xorhexstr. Bad hex gives an empty text and *ok false.
QString unxorhexstr(const QString &hex, const QString &key, bool *ok = nullptr);

// Settings that used to be built in (section SerCfg; the defaults are the old fixed values).
QString scramblerKey(const IniFile &ini);            // SerCfg/pwdkey, default "47295816402"
QString defaultOperatorPassword(const IniFile &ini); // SerCfg/defaultpwd, default "123"

// Salted PBKDF2-SHA256 as "pbkdf2$<iterations>$<salt hex>$<hash hex>", 16 random salt bytes.
QString hashPassword(const QString &plain);
bool isHashedPassword(const QString &stored);

struct PasswordCheck {
    bool matched = false;
    // True when stored is in the old scrambled form and matched: store hashPassword(typed).
    bool restoreHashed = false;
};
// Compares typed with stored, which is either hashPassword() output or xorhexstr() output
// under key. Comparison is constant-time; a malformed stored value never matches.
PasswordCheck checkPassword(const QString &stored, const QString &typed, const QString &key);

// Length-independent-time comparison of two byte strings.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

// A new GUID in registry form: braces, upper case ("{XXXXXXXX-XXXX-...}").
QString NewGuidStr();
