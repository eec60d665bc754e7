#pragma once

#include <QByteArray>
#include <QString>

class IniFile;

// The value of one hex digit (either case), or -1.
int hexDigit(QChar c);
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
// Read without writing the default back, so the key does not land in brimlo.ini by itself.
inline constexpr char kDefaultScramblerKey[] = "47295816402";
inline constexpr char kDefaultOperatorPassword[] = "123";
QString scramblerKey(const IniFile &ini);            // SerCfg/pwdkey, default "47295816402"
QString defaultOperatorPassword(const IniFile &ini); // SerCfg/defaultpwd, default "123"

// PBKDF2 with HMAC-SHA256 (RFC 8018). Empty for iterations < 1 or keyLength < 1.
QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int keyLength);

inline constexpr int kPasswordHashIterations = 100000;
// Salted PBKDF2-SHA256 of the UTF-8 password as
// "pbkdf2$<iterations>$<salt base64>$<hash base64>", 16 random salt bytes, 32 hash bytes.
QString hashPassword(const QString &plain, int iterations = kPasswordHashIterations);
bool isHashedPassword(const QString &stored);

struct PasswordCheck {
    bool matched = false;
    // True when stored is in the old scrambled form and matched: store hashPassword(typed).
    bool restoreHashed = false;
};
// Compares typed with stored, which is either hashPassword() output or xorhexstr() output
// under key. Comparison is constant-time; a malformed stored value never matches. An empty
// stored value (no password set) matches only an empty typed text and asks for no re-store.
PasswordCheck checkPassword(const QString &stored, const QString &typed, const QString &key);
// The same as a Boolean; *needsRehash (may be null) is PasswordCheck::restoreHashed.
bool checkPassword(const QString &stored, const QString &typed, const QString &key, bool *needsRehash);
// The same with the default scrambler key.
bool checkPassword(const QString &stored, const QString &typed, bool *needsRehash);

// Length-independent-time comparison of two byte strings.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

// A new GUID in registry form: braces, upper case ("{XXXXXXXX-XXXX-...}").
QString NewGuidStr();
