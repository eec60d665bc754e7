#include "core/types/typedefvclc.h"

#include <array>

#include <QDir>

#include "core/helpers/namevaluelist.h"

namespace {

constexpr std::array<const char *, kModuleTypeCount> kKindTexts = {
    nullptr,         "MT_BRMTONET", "MT_OZT",       "SHARE_HWCOM", nullptr,      "MT_BRMLINK",
    "MT_HWCOMTONET", "MT_DRVTCPIP", "MT_MBUNIT",    "MT_VARNOL",   "MT_CONV",    "MT_MBTCPDATA",
    "MT_QIX",        "MT_LUAIDE",   "MT_VOSK",      "MT_MIRROW",   "MT_TRTDB",   "MT_GWCTRL",
    "MT_RSERVICE",
};

QString g_programFolder;

QString withSlash(QString dir)
{
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

} // namespace

bool strtomoduletype(const QString &text, TModuletype &kind)
{
    for (int i = 0; i < kModuleTypeCount; ++i) {
        if (kKindTexts[i] && text == QLatin1String(kKindTexts[i])) {
            kind = TModuletype(i);
            return true;
        }
    }
    kind = mt_none;
    return false;
}

QString moduletypetostr(TModuletype kind)
{
    if (kind < 0 || kind >= kModuleTypeCount || !kKindTexts[kind])
        return {};
    return QLatin1String(kKindTexts[kind]);
}

QString devicetexttokindtext(const QString &deviceText)
{
    return deviceText.indexOf(QLatin1String("OZT")) >= 1 ? QStringLiteral("MT_OZT") : QStringLiteral("MT_BRMTONET");
}

QString datetimetext(const QDateTime &when, bool withTime)
{
    return when.toString(withTime ? QStringLiteral("MM/dd/yyyy hh:mm:ss") : QStringLiteral("MM/dd/yyyy"));
}

bool TTreeNodeDataClass::LoadFromOtherNodeData(const TTreeNodeDataClass &source)
{
    NodeDataInfo = source.NodeDataInfo;
    ParentNodeName = source.ParentNodeName;
    DeviceObj = source.DeviceObj;
    return true;
}

void TLVNodeDataClass::LoadModuleInfo(const TModuleHandleInfo &source)
{
    ModuleInfo = source;
    NameValueList params = NameValueList::fromText(ModuleInfo.moduleparams);
    params.setValue(QStringLiteral("IMGINDEX"), QString::number(ModuleInfo.imgindex));
    // Rows are written with CRLF; a text that holds bare LF breaks only keeps them.
    const QString &text = ModuleInfo.moduleparams;
    const bool bareLf = text.contains(QLatin1Char('\n')) && !text.contains(QStringLiteral("\r\n"));
    ModuleInfo.moduleparams = params.toText(bareLf ? QStringLiteral("\n") : QStringLiteral("\r\n"));
}

void initProgramFolders(const QString &programDir)
{
    g_programFolder = withSlash(QDir::cleanPath(programDir));
}

QString programFolder() { return g_programFolder; }
QString rfmFolder() { return g_programFolder + QStringLiteral("rfm/"); }
QString iconFolder() { return g_programFolder + QStringLiteral("icon/"); }
QString mediaFolder() { return g_programFolder + QStringLiteral("media/"); }
