#pragma once

#include <cstdint>

#include <QDateTime>
#include <QString>

class TBaseModulesObjClass;

// Module kinds; the text of each kind is what a MODULE row holds in module_handle.
enum TModuletype : int {
    mt_none = 0,
    mt_brmnet = 1,
    mt_ozt = 2,
    mt_sharehwcom = 3,
    mt_uartsms = 4,
    mt_brmlink = 5,
    mt_hwcomnet = 6,
    mt_drvtcpip = 7,
    mt_mbunit = 8,
    mt_varnol = 9,
    mt_mbconv = 10,
    mt_mbtcpdata = 11,
    mt_qix = 12,
    mt_luaide = 13,
    mt_vosk = 14,
    mt_mirrow = 15,
    mt_trtdb = 16,
    mt_gwctrl = 17,
    mt_rservice = 18,
};
constexpr int kModuleTypeCount = 19;

enum TModuleWorkState : std::uint8_t { mws_ok, mws_warning, mws_stoped, mws_stoperror, mws_alarm };

enum TModuleExtWorkState : int {
    mews_none,
    mews_allowclose,
    mews_notallowclose,
    mews_warning,
    mews_alarmnormal,
    mews_alarmed,
    mews_in1off,
    mews_in2off,
    mews_modstoped,
};

// Set of TModuleExtWorkState, two bytes wide as it travels in TGUIIntfInfo.
class TMEWSFlags
{
public:
    constexpr TMEWSFlags() = default;
    constexpr TMEWSFlags(std::initializer_list<TModuleExtWorkState> states)
    {
        for (auto s : states)
            m_bits |= bit(s);
    }
    constexpr bool contains(TModuleExtWorkState s) const { return (m_bits & bit(s)) != 0; }
    constexpr void include(TModuleExtWorkState s) { m_bits |= bit(s); }
    constexpr void exclude(TModuleExtWorkState s) { m_bits &= std::uint16_t(~bit(s)); }
    constexpr std::uint16_t bits() const { return m_bits; }
    static constexpr TMEWSFlags fromBits(std::uint16_t bits)
    {
        TMEWSFlags f;
        f.m_bits = bits;
        return f;
    }
    constexpr bool operator==(const TMEWSFlags &) const = default;

private:
    static constexpr std::uint16_t bit(TModuleExtWorkState s) { return std::uint16_t(1u << int(s)); }
    std::uint16_t m_bits = 0;
};

enum TModuleRole : std::uint8_t { mr_none, mr_main, mr_sub };
enum TRestModuletype : int { rmt_restnetwork, rmt_rebuildall };
enum TModuleGuiItemType : int { ogit_lv };
enum TModuleObjWorkState : int { mows_ok, mows_errror };

// One module row as the framework sees it; passed with act codes 300 and 206.
struct TModuleHandleInfo
{
    int mainid = 0;
    QString modname;
    QString modhandle;
    int parentid = 0;
    QString displayname;
    QString workstate;
    int workstatecode = 0;
    QString displaycfg;
    QString fulltextsearch;
    QString moduleparams;
    int imgindex = 0;
    int dpucount = 0;
    QString modinfo;
    QString iconfile;
    int SORTID = 0;
    int USECOUNT = 0;
    bool OnlyErrormodule = false;
    QString ByNode;
};

// What a module shows in its list row and hands to the main window through the state pool.
struct TGUIIntfInfo
{
    int Mainid = 0;
    TModuleWorkState ModuleWorkState = mws_ok;
    QString modulename;
    QString cfgmsg;
    QString cymsg;
    QString modnote;
    QString rtmsg;
    QString extmsg;
    TBaseModulesObjClass *ModuleObject = nullptr;
    QString FullTextSearch;
    int ImgIndex = 0;
    int MsgType = 0;
    int msgPoolIndex = -1; // the module's state pool slot, -1 = none
    int GUIItemIndex = 0;
    QString ByNode;
    TMEWSFlags MEWSFlags;
};

struct TModuleObjWorkStateInfo
{
    TModuleObjWorkState WorkState = mows_ok;
    int StateCode = 0; // negative refuses deletion
    QString StateStr;
};

// The state that is written back to a module row.
struct TQueryLinkDBDataInfo
{
    TModuleHandleInfo ModuleHandleInfo;
    int WORKSTATE = 0;
    int QUERYSORTDATA = 0;
    QString QUERYNOTE;
};

// One management-tree node.
struct TNodeDataInfo
{
    int MainID = 0;
    QString NodeName;
    QString NodeBigCat;
    QString NodeData;
    QString NodeLeveCode;
    int ParentID = 0;
    int Sortid = 0;
    QString Fulltextsearch;
    QString NodeAuth;
    QString NodePwd;
    QString Iconfile;
};

// One resource or list row.
struct TLVNodeDataInfo
{
    int MainID = 0;
    QString RESNAME;
    QString RESINFO;
    QString RESTYPE;
    QString ICONFILE;
    int PARENTID = 0;
    QString FULLTEXTSEARCH;
    int SORTID = 0;
    QString ParentName;
};

// Data carried by a management-tree node. DeviceObj is not owned.
class TTreeNodeDataClass
{
public:
    TNodeDataInfo NodeDataInfo;
    QString ParentNodeName;
    void *DeviceObj = nullptr;

    bool LoadFromOtherNodeData(const TTreeNodeDataClass &source);
};

// Data carried by a module-list item. DeviceObj is not owned.
class TLVNodeDataClass
{
public:
    TLVNodeDataInfo LVNodeData;
    TModuleHandleInfo ModuleInfo;
    QString ParentNodeName;
    void *DeviceObj = nullptr;

    // Copies the module record and stamps "IMGINDEX=<image index>" into its parameter lines.
    void LoadModuleInfo(const TModuleHandleInfo &source);
};

// Message types of TGUIIntfInfo.MsgType.
constexpr int MSGTYPE_EVENT = 415;
constexpr int MSGTYPE_RTSTATE = 416;
constexpr int MSGTYPE_MAINFRM = 2503;

// Data sizes that tag which record an act's data block points to.
constexpr int SIZE_MODULEHANDLEINFO = 128;
constexpr int SIZE_GUIINTFINFO = 95;
constexpr int SIZE_MODOBJWORKSTATE = 13;
constexpr int SIZE_OBJREF = 8;
constexpr int SIZE_OBJPAIR = 16;
constexpr int SIZE_MEWSFLAGS = 2;
constexpr int SIZE_INT = 4;
constexpr int SIZE_BYTE = 1;

// Act codes shared by module objects, bindings and device threads.
constexpr int MACT_SETCFGLIST = 202;
constexpr int MRES_ACCEPTED = 204;
constexpr int MRES_CANCELLED = 205;
constexpr int MACT_SETHANDLEINFO = 206;
constexpr int MACT_GUICONFIG = 207;
constexpr int MACT_GUIEDIT = 208;
constexpr int MACT_TELNET = 209;
constexpr int MACT_TRACKLOCK = 211;
constexpr int MACT_BIND_SETHANDLEINFO = 300;
constexpr int MACT_BIND_START = 301;
constexpr int MACT_GETWORKSTATE = 302;
constexpr int MACT_QUERYDATA = 303;
constexpr int MACT_SETDBSERVICE = 304;
constexpr int MACT_EXTFUNC = 307;
constexpr int MACT_EXTCTRL = 309;
constexpr int MACT_SUBLINK = 316;
constexpr int MACT_GETROLE = 320;
constexpr int MACT_SUBLINKCHECK = 321;
constexpr int MACT_MAINLINK = 326;
constexpr int MACT_BEFOREDELETE = 332;
constexpr int MACT_AFTEREXTFUNC = 333;
constexpr int MACT_CYCLE = 400;
constexpr int MACT_NEEDUPDATEGUI = 403;
constexpr int MACT_GETGUIINFO = 405;
constexpr int MACT_GETCYMSG = 406;
constexpr int MACT_GETCFGMSG = 407;
constexpr int MACT_GETRTMSG = 408;
constexpr int MACT_GUILINK = 410;
constexpr int MACT_GETSORTDATA = 412;
constexpr int MACT_SETGUIITEMINDEX = 417;
constexpr int MACT_GETEXTWORKSTATE = 421;
constexpr int MACT_POSTTOMAINFRM = 423;
constexpr int MACT_RESTNETWORK = 2706;
constexpr int MACT_SETMODFRMOBJ = 3004;
constexpr int MACT_SETMODULEDIST = 5001;

// Answers of act calls.
constexpr int MRES_DONE = 0;
constexpr int MRES_NOTHANDLED = -1;

// Exact, case-sensitive conversion of a kind text; any other text gives false and mt_none.
bool strtomoduletype(const QString &text, TModuletype &kind);
// The text of a kind; empty for kinds without one (mt_none, mt_uartsms).
QString moduletypetostr(TModuletype kind);

// A device-type text from discovery that holds "OZT" from its second character on is an
// "MT_OZT" device; anything else is "MT_BRMTONET".
QString devicetexttokindtext(const QString &deviceText);

// "mm/dd/yyyy hh:mm:ss" with the time, "mm/dd/yyyy" without.
QString datetimetext(const QDateTime &when, bool withTime);

// Folders beside the program, each with a trailing '/'. Set once at start by initProgramFolders.
void initProgramFolders(const QString &programDir);
QString programFolder();
QString rfmFolder();
QString iconFolder();
QString mediaFolder();
