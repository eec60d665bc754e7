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
    const auto text = [&](const char *name) { return in.text(name); };
    const auto opt = [&](const char *name, int def) { return in.opt(name, def); };
    // A required value that is not an integer stops the reading there.
    const auto req = [&](const char *name, int &field) { return in.req(name, field); };

    if (!req("MAINID", info.Mainid) || !req("PARENTID", info.Parentid))
        return 0;
    info.ServerListIP = text("ServerListIP");
    if (!req("ServerListPort", info.ServerListPort))
        return 0;
    info.CommProt = opt("CommProt", 0);
    if (!req("Mastertmo", info.Mastertmo))
        return 0;
    info.加密方式 = opt("encrymode", 0);
    info.MastertmoCntDisc = opt("MastertmoCntDisc", 50);
    info.MasterRTUPort = opt("MasterRTUPort", 9696);
    if (!req("Slavetmo", info.TCPIP通讯超时))
        return 0;
    info.MirrowMemo = text("ModMemo");
    info.Imgindex = opt("IMGINDEX", 1);
    info.WorkState = -1;
    info.TransMode = opt("TransMode", 0);
    info.SlaveSersh = opt("SlaveSersh", 1);
    info.SlaveSershtmo = opt("SlaveSershtmo", 1000);

    info.SlaveSerSHkey = linkKeyFromSetting(text("SlaveSershKey"), defaultKeyHex);

    info.数据库类型 = text("SqlType");
    info.数据库IP = text("SqlServerIP");
    if (!req("SqlServerPort", info.数据库端口))
        return 0;
    info.数据库用户名 = text("sqluser");
    info.数据库口令 = text("sqlpwd");
    info.数据库名称 = text("dbname");
    info.数据库隔离级别 = opt("DBIsolation", 0);
    info.重置数据库连接阀值 = opt("resetcntcount", 1000);
    return 1;
}

int trtdbinfotots(const TTrtdb_Info &info, NameValueList &lines)
{
    const TSettingsLines out(lines);
    const auto put = [&](const char *name, const QString &value) { out.put(name, value); };
    const auto num = [&](const char *name, int value) { out.num(name, value); };
    num("MAINID", info.Mainid);
    num("PARENTID", info.Parentid);
    put("ServerListIP", info.ServerListIP);
    num("ServerListPort", info.ServerListPort);
    num("CommProt", info.CommProt);
    num("Mastertmo", info.Mastertmo);
    num("MastertmoCntDisc", info.MastertmoCntDisc);
    num("encrymode", info.加密方式);
    num("MasterRTUPort", info.MasterRTUPort);
    num("Slavetmo", info.TCPIP通讯超时);
    put("ModMemo", info.MirrowMemo);
    num("TransMode", info.TransMode);
    num("SlaveSersh", info.SlaveSersh);
    num("SlaveSershtmo", info.SlaveSershtmo);
    put("SlaveSershKey", linkKeyToHex(info.SlaveSerSHkey));
    put("SqlType", info.数据库类型);
    put("SqlServerIP", info.数据库IP);
    num("SqlServerPort", info.数据库端口);
    put("sqluser", info.数据库用户名);
    put("sqlpwd", info.数据库口令);
    put("dbname", info.数据库名称);
    num("DBIsolation", info.数据库隔离级别);
    num("resetcntcount", info.重置数据库连接阀值);
    return 1;
}
