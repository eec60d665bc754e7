#include "lua/module_varnol_utils.h"

#include "core/helpers/namevaluelist.h"
#include "core/modules/basemoduleobjc.h"
#include "core/types/typedefvclc.h"

namespace {

int intOr(const NameValueList &list, const QString &name, int def)
{
    bool ok = false;
    const int v = list.value(name).trimmed().toInt(&ok);
    return ok ? v : def;
}

std::uint32_t uintOr(const NameValueList &list, const QString &name, std::uint32_t def)
{
    bool ok = false;
    const uint v = list.value(name).trimmed().toUInt(&ok);
    return ok ? v : def;
}

std::uint8_t byteOr(const NameValueList &list, const QString &name, int def)
{
    return std::uint8_t(intOr(list, name, def) & 0xFF);
}

QString textOr(const NameValueList &list, const QString &name, const QString &def)
{
    return list.contains(name) ? list.value(name) : def;
}

bool isTrue(const QString &text)
{
    const QString t = text.trimmed();
    return t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

void readComm(const NameValueList &list, TTCPIPComm_WorkInfo &c)
{
    // The short sleep was for two Windows versions only; every system here takes the long one.
    const int sleep = 50;
    c.NetToObjectSleep = sleep;
    c.ObjectToNetSleep = sleep;
    c.TCPIPTimeout = intOr(list, QStringLiteral("CLI_tcpipcnttmo"), 10);
    c.ConnectMode = intOr(list, QStringLiteral("CLI_tcpipcntmode"), 0);
    c.ReConnectSleep = intOr(list, QStringLiteral("cli_ReConnectSleep"), 2000);
    c.enkeepalive = isTrue(list.value(QStringLiteral("tcp_enablekeepalive")));
    c.keepalivetime = intOr(list, QStringLiteral("keepalivetime"), 2000);
    c.keepaliveinterval = intOr(list, QStringLiteral("keepaliveinterval"), 1000);
    c.NTObuffsize = intOr(list, QStringLiteral("NTObuffsize"), 0x4000);
    c.OTNbuffsize = intOr(list, QStringLiteral("OTNbuffsize"), 0x4000);
    const QString mode = textOr(list, QStringLiteral("tcpipclimode"), QStringLiteral("tcpipcli_Asyc")).trimmed();
    c.TCPIPClientMode =
        (mode == QLatin1String("tcpipcli_Block") || mode == QLatin1String("1")) ? tcpipcli_Block : tcpipcli_Asyc;
}

} // namespace

TVARNOLWorkMode varnolWorkModeFromText(const QString &text)
{
    if (text == QLatin1String("1") || text == QLatin1String("mbtcp_cli"))
        return iwm_mtcpcli;
    if (text == QLatin1String("2") || text == QLatin1String("mtcpsrv"))
        return iwm_mtcpsrv;
    return iwm_none;
}

bool readVarnolWorkInfo(const NameValueList &list, TVARNOL_WorkInfo &info, QString *why)
{
    auto refuse = [&list, why](const char *name) {
        if (why)
            *why = QString::fromLatin1(name) + u'=' + list.value(QString::fromLatin1(name));
        return false;
    };
    TVARNOL_WorkInfo w;
    TVARNOLComm_WorkInfo &v = w.VARNOLComm_WorkInfo;
    v.VARNOLWorkMode = varnolWorkModeFromText(list.value(QStringLiteral("NetWorkMode")).trimmed());
    bool ok = false;
    v.Mainid = list.value(QStringLiteral("mainid")).trimmed().toInt(&ok);
    if (!ok)
        return refuse("mainid");
    v.Parentid = list.value(QStringLiteral("PARENTID")).trimmed().toInt(&ok);
    if (!ok)
        return refuse("PARENTID");
    v.ImgIndex = intOr(list, QStringLiteral("IMGINDEX"), 1);
    v.VARNOLType = textOr(list, QStringLiteral("VARNOLType"), QStringLiteral("No type"));
    v.VARNOLMemo = textOr(list, QStringLiteral("varnolMemo"), QStringLiteral("?"));
    v.QuerySleep = intOr(list, QStringLiteral("QuerySleep"), 10);
    v.cmdtmo = intOr(list, QStringLiteral("cmdtmo"), 50);
    v.VARNOLParams = list.toText();

    TVARNOLDeviceInfo &d = v.VARNOLDeviceInfo;
    d.supportres1 = byteOr(list, QStringLiteral("supportres1"), 255);
    d.supportres2 = byteOr(list, QStringLiteral("supportres2"), 0);
    d.supportres3 = byteOr(list, QStringLiteral("supportres3"), 0);
    d.InputCount = byteOr(list, QStringLiteral("InputCount"), 0);
    d.OutputCount = byteOr(list, QStringLiteral("OutputCount"), 0);
    d.adc_inputcount = byteOr(list, QStringLiteral("adc_inputcount"), 0);
    d.InterSecCount = byteOr(list, QStringLiteral("InterSecCount"), 5);
    d.pwm_outputcount = byteOr(list, QStringLiteral("pwm_outputcount"), 0);
    d.th_inputcount = byteOr(list, QStringLiteral("th_inputcount"), 0);
    d.adc_outputcount = byteOr(list, QStringLiteral("adc_outputcount"), 0);
    d.led_dispcount = byteOr(list, QStringLiteral("led_dispcount"), 0);
    d.varnoltypecode = byteOr(list, QStringLiteral("VARNOLTypeCode"), 0);
    d.flashtype = byteOr(list, QStringLiteral("flashtype"), 0);
    d.flashver1 = byteOr(list, QStringLiteral("flashver1"), 0);
    d.flashver2 = byteOr(list, QStringLiteral("flashver2"), 0);
    d.ExecMode = byteOr(list, QStringLiteral("ExecMode"), 1);
    d.fwver = textOr(list, QStringLiteral("fwver"), QStringLiteral("no fireware"));
    d.max_actitemcount = uintOr(list, QStringLiteral("max_actitemcount"), 0);
    d.progport = uintOr(list, QStringLiteral("progport"), 602);
    d.mbtcpport = uintOr(list, QStringLiteral("mbtcpport"), 502);
    d.emport = uintOr(list, QStringLiteral("emport"), 702);
    d.macaddr = textOr(list, QStringLiteral("macaddr"), QStringLiteral("000000000000"));
    d.luaprogport = uintOr(list, QStringLiteral("luaprogport"), 9100);
    d.luadebugport = uintOr(list, QStringLiteral("luadebugport"), 9000);
    d.luaprotrectmo = uintOr(list, QStringLiteral("luaprotrectmo"), 250);
    d.luaprotrecntsleep = uintOr(list, QStringLiteral("luaprotrecntsleep"), 5000);
    d.心跳包发送周期 = intOr(list, QStringLiteral("心跳包发送周期"), 4000);

    readComm(list, w.TCPIPComm_WorkInfo);

    if (v.VARNOLWorkMode == iwm_mtcpcli) {
        const QString host = list.value(QStringLiteral("Cli_ConnectHost"));
        if (host.trimmed().isEmpty())
            return refuse("Cli_ConnectHost");
        const QString portText = textOr(list, QStringLiteral("Cli_ConnectPort"), QStringLiteral("6020"));
        const int port = portText.trimmed().toInt(&ok);
        if (!ok)
            return refuse("Cli_ConnectPort");
        w.TCPIPClient_WorkInfo.Rhost = host;
        w.TCPIPClient_WorkInfo.RhostPort = port;
    }
    readComm(list, w.TCPIPClient_WorkInfo.NComm);
    info = w;
    return true;
}

std::optional<int> answerVarnolModuleAct(TBaseModulesObjClass &module, int mainid, TModFrmObj *&modFrmObj, int act,
                                         void *withdata, int withdatasize)
{
    auto sized = [&](int want) { return withdatasize == want && withdata; };
    switch (act) {
    case 3009:
        return withdatasize == SIZE_RTDATA ? MRES_DONE : MRES_NOTHANDLED;
    case 3012:
        return withdatasize == SIZE_OBJREF ? MRES_DONE : MRES_NOTHANDLED;
    case MACT_GETSORTDATA:
        if (!sized(SIZE_INT))
            return MRES_NOTHANDLED;
        *static_cast<std::int32_t *>(withdata) = mainid;
        return MRES_DONE;
    case MACT_SETGUIITEMINDEX:
        if (!sized(SIZE_GUIINTFINFO))
            return MRES_NOTHANDLED;
        module.GGUIIntfInfo.GUIItemIndex = static_cast<const TGUIIntfInfo *>(withdata)->GUIItemIndex;
        return MRES_DONE;
    case MACT_GETEXTWORKSTATE:
        if (!sized(SIZE_MEWSFLAGS))
            return MRES_NOTHANDLED;
        *static_cast<TMEWSFlags *>(withdata) = module.GetModuleExtWorkState();
        return MRES_DONE;
    case 422:
        if (!sized(SIZE_BYTE))
            return MRES_NOTHANDLED;
        *static_cast<std::uint8_t *>(withdata) = 1;
        return MRES_DONE;
    case MACT_SETMODFRMOBJ:
        if (withdatasize != SIZE_OBJREF)
            return MRES_NOTHANDLED;
        modFrmObj = static_cast<TModFrmObj *>(withdata);
        return MRES_DONE;
    default:
        return std::nullopt;
    }
}
