#include "trtodbdef.h"

#include "core/helpers/inifile.h"
#include "core/helpers/namevaluelist.h"
#include "core/helpers/strhelpers.h"

QString linkCipherDefaultKey(const IniFile &ini)
{
    const QString key = ini.readString(QStringLiteral("SerCfg"), QStringLiteral("sqlgwkey"));
    return key.isEmpty() ? QString::fromLatin1(kDefaultLinkKey) : key;
}

int strtointdef_comm(const QString &text, int def, bool *parsed)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (parsed)
        *parsed = ok;
    return ok ? v : def;
}

void setlistvalue_comm(NameValueList &lines, const QString &name, const QString &value)
{
    if (value.isEmpty())
        lines.remove(name);
    else
        lines.setValue(name, value);
}

bool linkKeyFromHex(const QString &hex, TLinkKey &key)
{
    bool ok = false;
    const QByteArray bytes = hexToBytes(hex, &ok);
    if (!ok || bytes.size() != int(key.size()))
        return false;
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = std::uint8_t(bytes[int(i)]);
    return true;
}

// A shorter key text fills the first bytes and leaves zeros behind it. A longer one is refused
// rather than cut: a key that silently lost digits would not be the key the operator typed.
static bool keyTextToKey(const QString &hex, TLinkKey &key)
{
    bool ok = false;
    const QByteArray bytes = hexToBytes(hex, &ok);
    if (!ok || bytes.size() > int(key.size()))
        return false;
    key.fill(0);
    for (int i = 0; i < bytes.size(); ++i)
        key[size_t(i)] = std::uint8_t(bytes[i]);
    return true;
}

QString linkKeyToHex(const TLinkKey &key)
{
    return bytesToHex(QByteArray(reinterpret_cast<const char *>(key.data()), int(key.size())));
}

TLinkKey linkKeyFromSetting(const QString &text, const QString &defaultKeyHex)
{
    TLinkKey key{};
    const QString keyText = text.isEmpty() ? defaultKeyHex : text;
    if (!keyTextToKey(keyText, key) && !keyTextToKey(defaultKeyHex, key))
        keyTextToKey(QString::fromLatin1(kDefaultLinkKey), key);
    return key;
}

QString TSettingsLines::text(const char *name) const
{
    return m_in->value(QString::fromLatin1(name));
}

int TSettingsLines::opt(const char *name, int def) const
{
    return strtointdef_comm(text(name), def);
}

bool TSettingsLines::req(const char *name, int &field) const
{
    bool ok = false;
    const int v = strtointdef_comm(text(name), 0, &ok);
    if (ok)
        field = v;
    return ok;
}

void TSettingsLines::put(const char *name, const QString &value) const
{
    if (m_out)
        setlistvalue_comm(*m_out, QString::fromLatin1(name), value);
}

int tstotrtdbinfo(const NameValueList &lines, TTrtdb_Info &info, const QString &defaultKeyHex)
{
    const TSettingsLines in(lines);
    if (!readServerLinkSettings(in, info))
        return 0;
    info.MirrowMemo = in.text("ModMemo");
    readServerCipherSettings(in, info, defaultKeyHex);
    info.数据库IP = in.text("SqlServerIP");
    if (!in.req("SqlServerPort", info.数据库端口))
        return 0;
    readServerDbSettings(in, info);
    return 1;
}

int trtdbinfotots(const TTrtdb_Info &info, NameValueList &lines)
{
    const TSettingsLines out(lines);
    writeServerLinkSettings(out, info);
    out.put("ModMemo", info.MirrowMemo);
    writeServerCipherSettings(out, info);
    out.put("SqlServerIP", info.数据库IP);
    out.num("SqlServerPort", info.数据库端口);
    writeServerDbSettings(out, info);
    return 1;
}
