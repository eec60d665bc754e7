#include "core/helpers/strhelpers.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QStringList>
#include <QUuid>

#include "core/helpers/inifile.h"

namespace {

const QString kHashPrefix = QStringLiteral("pbkdf2$");
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// A stored value is outside input: a huge iteration count must not stall the password check.
constexpr int kMaxIterations = 10'000'000;

QByteArray xorWithKey(const QByteArray &data, const QByteArray &key)
{
    QByteArray out = data;
    if (key.isEmpty())
        return out;
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = char(out[i] ^ key[i % key.size()]);
    return out;
}

// HMAC-SHA256 with the pads prepared once; PBKDF2 calls it for every iteration.
class HmacSha256
{
public:
    explicit HmacSha256(const QByteArray &key)
    {
        constexpr int block = 64;
        QByteArray k = key.size() > block ? QCryptographicHash::hash(key, QCryptographicHash::Sha256) : key;
        k.resize(block, '\0');
        m_inner = k;
        m_outer = k;
        for (int i = 0; i < block; ++i) {
            m_inner[i] = char(m_inner[i] ^ 0x36);
            m_outer[i] = char(m_outer[i] ^ 0x5c);
        }
    }

    QByteArray mac(const QByteArray &message)
    {
        m_innerHash.reset();
        m_innerHash.addData(m_inner);
        m_innerHash.addData(message);
        m_outerHash.reset();
        m_outerHash.addData(m_outer);
        m_outerHash.addData(m_innerHash.resultView());
        return m_outerHash.result();
    }

private:
    QByteArray m_inner;
    QByteArray m_outer;
    QCryptographicHash m_innerHash{QCryptographicHash::Sha256};
    QCryptographicHash m_outerHash{QCryptographicHash::Sha256};
};

} // namespace

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

QString bytesToHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QByteArray hexToBytes(const QString &hex, bool *ok)
{
    if (ok)
        *ok = false;
    if (hex.size() % 2 != 0)
        return {};
    QByteArray out;
    out.reserve(hex.size() / 2);
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        const int hi = hexDigit(hex.at(i));
        const int lo = hexDigit(hex.at(i + 1));
        if (hi < 0 || lo < 0)
            return {};
        out.append(char(hi * 16 + lo));
    }
    if (ok)
        *ok = true;
    return out;
}

QString xorhexstr(const QString &text, const QString &key)
{
    return bytesToHex(xorWithKey(text.toUtf8(), key.toUtf8()));
}

QString unxorhexstr(const QString &hex, const QString &key, bool *ok)
{
    bool hexOk = false;
    const QByteArray bytes = hexToBytes(hex, &hexOk);
    if (ok)
        *ok = hexOk;
    return hexOk ? QString::fromUtf8(xorWithKey(bytes, key.toUtf8())) : QString();
}

QString scramblerKey(const IniFile &ini)
{
    return ini.readString(QStringLiteral("SerCfg"), QStringLiteral("pwdkey"), QString::fromLatin1(kDefaultScramblerKey));
}

QString defaultOperatorPassword(const IniFile &ini)
{
    return ini.readString(QStringLiteral("SerCfg"), QStringLiteral("defaultpwd"),
                          QString::fromLatin1(kDefaultOperatorPassword));
}

QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int keyLength)
{
    if (iterations < 1 || keyLength < 1)
        return {};
    HmacSha256 hmac(password);
    QByteArray out;
    out.reserve(keyLength);
    for (quint32 block = 1; out.size() < keyLength; ++block) {
        QByteArray msg = salt;
        msg.append(char(block >> 24)).append(char(block >> 16)).append(char(block >> 8)).append(char(block));
        QByteArray u = hmac.mac(msg);
        QByteArray t = u;
        for (int i = 1; i < iterations; ++i) {
            u = hmac.mac(u);
            for (int b = 0; b < t.size(); ++b)
                t[b] = char(t[b] ^ u[b]);
        }
        out.append(t);
    }
    out.truncate(keyLength);
    return out;
}

QString hashPassword(const QString &plain, int iterations)
{
    if (iterations < 1)
        iterations = kPasswordHashIterations;
    QByteArray salt(kSaltBytes, '\0');
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const QByteArray hash = pbkdf2Sha256(plain.toUtf8(), salt, iterations, kHashBytes);
    return kHashPrefix + QString::number(iterations) + QLatin1Char('$') + QString::fromLatin1(salt.toBase64())
        + QLatin1Char('$') + QString::fromLatin1(hash.toBase64());
}

bool isHashedPassword(const QString &stored)
{
    return stored.startsWith(kHashPrefix);
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    // Runs over the longer input whatever the contents, so only the lengths leak.
    const qsizetype n = std::max(a.size(), b.size());
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= unsigned(x ^ y);
    }
    return diff == 0;
}

PasswordCheck checkPassword(const QString &stored, const QString &typed, const QString &key)
{
    PasswordCheck result;
    if (stored.isEmpty()) {
        result.matched = typed.isEmpty();
        return result;
    }
    if (isHashedPassword(stored)) {
        const QStringList parts = stored.split(QLatin1Char('$'));
        if (parts.size() != 4)
            return result;
        bool ok = false;
        const int iterations = parts[1].toInt(&ok);
        if (!ok || iterations < 1 || iterations > kMaxIterations)
            return result;
        const auto strict = QByteArray::AbortOnBase64DecodingErrors;
        const auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), strict);
        const auto hash = QByteArray::fromBase64Encoding(parts[3].toLatin1(), strict);
        if (!salt || !hash || hash.decoded.size() < 16 || hash.decoded.size() > 64)
            return result;
        const QByteArray typedHash =
            pbkdf2Sha256(typed.toUtf8(), salt.decoded, iterations, int(hash.decoded.size()));
        result.matched = constantTimeEquals(typedHash, hash.decoded);
        return result;
    }
    bool ok = false;
    const QByteArray scrambled = hexToBytes(stored, &ok);
    if (!ok)
        return result;
    result.matched = constantTimeEquals(xorWithKey(scrambled, key.toUtf8()), typed.toUtf8());
    result.restoreHashed = result.matched;
    return result;
}

bool checkPassword(const QString &stored, const QString &typed, const QString &key, bool *needsRehash)
{
    const PasswordCheck c = checkPassword(stored, typed, key);
    if (needsRehash)
        *needsRehash = c.restoreHashed;
    return c.matched;
}

bool checkPassword(const QString &stored, const QString &typed, bool *needsRehash)
{
    return checkPassword(stored, typed, QString::fromLatin1(kDefaultScramblerKey), needsRehash);
}

QString NewGuidStr()
{
    const QUuid id = QUuid::createUuid();
    return id.isNull() ? QString() : id.toString(QUuid::WithBraces).toUpper();
}
