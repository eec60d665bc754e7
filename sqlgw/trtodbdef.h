#pragma once

#include <array>
#include <cstdint>

#include <QString>

class IniFile;
class NameValueList;

// The link cipher's key when a module's settings give none (or a text that is not hex).
inline constexpr char kDefaultLinkKey[] = "A7E2093CF5D81B6E";
// The setting that replaces the built-in key: SerCfg/sqlgwkey, default kDefaultLinkKey, not
// written back.
QString linkCipherDefaultKey(const IniFile &ini);

using TLinkKey = std::array<std::uint8_t, 8>;

// Settings of a server module (database gateway; the valve gateway's record is a variant).
struct TTrtdb_Info
{
    int Mainid = 0;
    int Parentid = 0;
    QString ServerListIP;
    int ServerListPort = 0;
    int TCPIP通讯超时 = 0;
    int CommProt = 0;
    int 加密方式 = 0;
    int Mastertmo = 0;
    int MastertmoCntDisc = 0;
    int MasterRTUPort = 0;
    QString MirrowMemo;
    int WorkState = 0;
    int Imgindex = 0;
    int TransMode = 0;
    int SlaveSersh = 0;
    TLinkKey SlaveSerSHkey{};
    int SlaveSershtmo = 0;
    QString 数据库类型;
    QString 数据库IP;
    int 数据库端口 = 0;
    QString 数据库用户名;
    QString 数据库口令;
    QString 数据库名称;
    int 数据库隔离级别 = 0;
    int 重置数据库连接阀值 = 0;

    bool operator==(const TTrtdb_Info &) const = default;
};

// Text to integer; *parsed tells whether the whole text was an integer (def is given otherwise).
int strtointdef_comm(const QString &text, int def, bool *parsed = nullptr);
// Sets one name=value line, adding the name first when absent; an empty value removes the line.
void setlistvalue_comm(NameValueList &lines, const QString &name, const QString &value);

// 16 hex digits to the 8 key bytes. Odd length, a non-hex digit or a length other than 16
// gives false and leaves key alone.
bool linkKeyFromHex(const QString &hex, TLinkKey &key);
QString linkKeyToHex(const TLinkKey &key);
// The key field from its settings text: an empty text takes defaultKeyHex; a text that is not
// hex (or longer than 8 bytes) takes defaultKeyHex, and that failing the built-in key.
TLinkKey linkKeyFromSetting(const QString &text, const QString &defaultKeyHex);

// Reading and writing the name=value lines of a server-module record (this one and the valve
// gateway's variant), so both treat their keys alike.
class TSettingsLines
{
public:
    explicit TSettingsLines(const NameValueList &lines) : m_in(&lines) {}
    explicit TSettingsLines(NameValueList &lines) : m_in(&lines), m_out(&lines) {}

    QString text(const char *name) const;
    int opt(const char *name, int def) const;
    // A required integer: false (field unchanged) when the text is not one.
    bool req(const char *name, int &field) const;
    // Through setlistvalue_comm; only on the writing form.
    void put(const char *name, const QString &value) const;
    void num(const char *name, int value) const { put(name, QString::number(value)); }

private:
    const NameValueList *m_in;
    NameValueList *m_out = nullptr;
};

// The keys both server-module records share, in the order they are read and written. A reader
// answers false at a required value that is not an integer, the record filled up to it.
template <class Info>
bool readServerLinkSettings(const TSettingsLines &in, Info &info)
{
    if (!in.req("MAINID", info.Mainid) || !in.req("PARENTID", info.Parentid))
        return false;
    info.ServerListIP = in.text("ServerListIP");
    if (!in.req("ServerListPort", info.ServerListPort))
        return false;
    info.CommProt = in.opt("CommProt", 0);
    if (!in.req("Mastertmo", info.Mastertmo))
        return false;
    info.加密方式 = in.opt("encrymode", 0);
    info.MastertmoCntDisc = in.opt("MastertmoCntDisc", 50);
    info.MasterRTUPort = in.opt("MasterRTUPort", 9696);
    return in.req("Slavetmo", info.TCPIP通讯超时);
}

template <class Info>
void readServerCipherSettings(const TSettingsLines &in, Info &info, const QString &defaultKeyHex)
{
    info.Imgindex = in.opt("IMGINDEX", 1);
    info.WorkState = -1;
    info.TransMode = in.opt("TransMode", 0);
    info.SlaveSersh = in.opt("SlaveSersh", 1);
    info.SlaveSershtmo = in.opt("SlaveSershtmo", 1000);
    info.SlaveSerSHkey = linkKeyFromSetting(in.text("SlaveSershKey"), defaultKeyHex);
    info.数据库类型 = in.text("SqlType");
}

template <class Info>
void readServerDbSettings(const TSettingsLines &in, Info &info)
{
    info.数据库用户名 = in.text("sqluser");
    info.数据库口令 = in.text("sqlpwd");
    info.数据库名称 = in.text("dbname");
    info.数据库隔离级别 = in.opt("DBIsolation", 0);
    info.重置数据库连接阀值 = in.opt("resetcntcount", 1000);
}

template <class Info>
void writeServerLinkSettings(const TSettingsLines &out, const Info &info)
{
    out.num("MAINID", info.Mainid);
    out.num("PARENTID", info.Parentid);
    out.put("ServerListIP", info.ServerListIP);
    out.num("ServerListPort", info.ServerListPort);
    out.num("CommProt", info.CommProt);
    out.num("Mastertmo", info.Mastertmo);
    out.num("MastertmoCntDisc", info.MastertmoCntDisc);
    out.num("encrymode", info.加密方式);
    out.num("MasterRTUPort", info.MasterRTUPort);
    out.num("Slavetmo", info.TCPIP通讯超时);
}

template <class Info>
void writeServerCipherSettings(const TSettingsLines &out, const Info &info)
{
    out.num("TransMode", info.TransMode);
    out.num("SlaveSersh", info.SlaveSersh);
    out.num("SlaveSershtmo", info.SlaveSershtmo);
    out.put("SlaveSershKey", linkKeyToHex(info.SlaveSerSHkey));
    out.put("SqlType", info.数据库类型);
}

template <class Info>
void writeServerDbSettings(const TSettingsLines &out, const Info &info)
{
    out.put("sqluser", info.数据库用户名);
    out.put("sqlpwd", info.数据库口令);
    out.put("dbname", info.数据库名称);
    out.num("DBIsolation", info.数据库隔离级别);
    out.num("resetcntcount", info.重置数据库连接阀值);
}

// Fills info from the lines: 1 when every required value was an integer, else 0 with the record
// filled only up to the missing field. defaultKeyHex stands in for an empty or bad key text
// (the setting of linkCipherDefaultKey).
int tstotrtdbinfo(const NameValueList &lines, TTrtdb_Info &info,
                  const QString &defaultKeyHex = QString::fromLatin1(kDefaultLinkKey));
// Writes the record's keys into lines (adding or replacing each); always 1.
int trtdbinfotots(const TTrtdb_Info &info, NameValueList &lines);
