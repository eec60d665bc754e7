#include "core/modules/baseModuledistc.h"

#include "core/db/cashDbservice.h"
#include "core/helpers/langtext.h"
#include "core/helpers/namevaluelist.h"
#include "core/modules/basemoduleobjc.h"
#include "core/modules/modulebind_msgc.h"

namespace {

QString paramsText(const QStringList &lines)
{
    return NameValueList(lines).toText();
}

int callAct(TBaseModulesBindClass *binding, void *sender, int act, void *data, int size)
{
    return binding->ConfigModBindObject(sender, act, data, size);
}

// Every refusal tells the operator why, through the record the list then shows.
bool refuse(TModuleHandleInfo &info, const char *key)
{
    info.workstate = getmsgstr(QString::fromLatin1(key));
    return false;
}

// The operator closed the module's settings dialog: told as such, so that the window that asked
// shows no box for what the operator did himself.
bool cancelled(TModuleHandleInfo &info)
{
    info.workstatecode = TBaseModuleDist_class::kCancelledByOperator;
    return refuse(info, "msg_cancelbygui");
}

// Why a start (or a stop) failed, in the module's own words where it has them.
QString failure(TBaseModulesBindClass *binding, const QString &plainKey, const QString &reasonKey)
{
    QString reason = binding->ModuleObj ? binding->ModuleObj->StateText() : QString();
    if (reason.isEmpty()) {
        TModuleObjWorkStateInfo state;
        callAct(binding, binding, MACT_GETWORKSTATE, &state, SIZE_MODOBJWORKSTATE);
        reason = state.StateStr;
    }
    return reason.isEmpty() ? getmsgstr(plainKey) : getmsgstr(reasonKey, {reason});
}

QString startFailure(TBaseModulesBindClass *binding)
{
    return failure(binding, QStringLiteral("msg_stoperrormodulefalse"), QStringLiteral("msg_modstartfailed"));
}

} // namespace

TBaseModuleDist_class::TBaseModuleDist_class() = default;

TBaseModuleDist_class::~TBaseModuleDist_class()
{
    FreeAllModuleBind();
}

bool TBaseModuleDist_class::BindGUIItemModuleObj(const TModuleHandleInfo &info, void *guiItem)
{
    TBaseModulesBindClass *binding = nullptr;
    if (!FindModule(binding, info.mainid))
        return false;
    binding->SetGUILVItem(guiItem);
    binding->DoBindGUIToObj();
    std::lock_guard guard(GNowModuleHandleList_lock);
    if (m_shownMainids.contains(info.mainid)) {
        for (TModuleHandleInfo &shown : GNowModuleHandleList) {
            if (shown.mainid == info.mainid) {
                shown = info;
                return true;
            }
        }
    }
    GNowModuleHandleList.append(info);
    m_shownMainids.insert(info.mainid);
    return true;
}

bool TBaseModuleDist_class::UnBindGUIItemModuleObj(const TModuleHandleInfo &info, void *guiItem)
{
    TBaseModulesBindClass *binding = nullptr;
    if (FindModule(binding, info.mainid) && binding->GetGUIItem() == guiItem) {
        binding->SetGUILVItem(nullptr);
        binding->DoBindGUIToObj();
    }
    return dropShownModule(info.mainid);
}

bool TBaseModuleDist_class::dropShownModule(int mainid)
{
    std::lock_guard guard(GNowModuleHandleList_lock);
    if (!m_shownMainids.remove(mainid))
        return false;
    // Rows are let go in the order they were shown, so the row is found at the front.
    for (qsizetype i = 0; i < GNowModuleHandleList.size(); ++i) {
        if (GNowModuleHandleList[i].mainid == mainid) {
            GNowModuleHandleList.removeAt(i);
            return true;
        }
    }
    return false;
}

bool TBaseModuleDist_class::SynAllGUIAndObj(TSynGUIAndObj mode)
{
    for (TBaseModulesBindClass *binding : snapshot()) {
        quint8 on = mode == sy_gostart ? 1 : 0;
        callAct(binding, this, MACT_GUILINK, &on, SIZE_BYTE);
    }
    return true;
}

void TBaseModuleDist_class::initself() {}

std::vector<TBaseModulesBindClass *> TBaseModuleDist_class::snapshot() const
{
    std::vector<TBaseModulesBindClass *> out;
    std::lock_guard guard(GAllModuleBindList_lock);
    out.reserve(GAllModuleBindList.size());
    for (const TModuleBindEntry &entry : GAllModuleBindList)
        out.push_back(entry.second.get());
    return out;
}

bool TBaseModuleDist_class::FindModule(TBaseModulesBindClass *&binding, int mainid) const
{
    std::lock_guard guard(GAllModuleBindList_lock);
    const int at = positionOf(mainid);
    binding = at < 0 ? nullptr : GAllModuleBindList[size_t(at)].second.get();
    return binding != nullptr;
}

int TBaseModuleDist_class::positionOf(int mainid) const
{
    if (!m_positionsValid) {
        m_positions.clear();
        m_positions.reserve(qsizetype(GAllModuleBindList.size()));
        for (size_t i = 0; i < GAllModuleBindList.size(); ++i) {
            const int key = GAllModuleBindList[i].first.toInt();
            if (!m_positions.contains(key)) // the first binding of a mainid wins
                m_positions.insert(key, int(i));
        }
        m_positionsValid = true;
    }
    return m_positions.value(mainid, -1);
}

bool TBaseModuleDist_class::BuildAllModule(bool reload)
{
    FreeAllModuleBind();
    // No module rows without the database; start-up has told the operator why.
    if (!FCashDbserivce || !FCashDbserivce->SqlConnection().isOpen())
        return false;
    // The service calls into every new module (act 300): it builds into a list of its own, which
    // joins the registry's list afterwards.
    TModuleBindList built;
    FCashDbserivce->DoBuildAllModHandle(built, reload, this, FMsgFrm);
    {
        std::lock_guard guard(GAllModuleBindList_lock);
        for (TModuleBindEntry &entry : built)
            GAllModuleBindList.push_back(std::move(entry));
        bindListChanged();
    }
    return StartAllBindService();
}

bool TBaseModuleDist_class::StartAllBindService()
{
    const std::vector<TBaseModulesBindClass *> bindings = snapshot();
    std::unique_ptr<TInitProgress> progress;
    if (m_progressFactory)
        progress = m_progressFactory(int(bindings.size()));
    for (size_t i = 0; i < bindings.size(); ++i) {
        TBaseModulesBindClass *binding = bindings[i];
        // The kind text, not the settings: these may hold the module's passwords.
        if (progress)
            progress->showItem(int(i), binding->GetBindName(), binding->GModuleHandleInfo.modhandle);
        binding->StartModuleObjService();
    }
    return true;
}

bool TBaseModuleDist_class::AppendModule(TModuleHandleInfo &info, QObject *, bool StartguiCfg)
{
    // Whatever is refused on the way is freed with this binding (and stopped, once started).
    auto binding = std::make_unique<TModulesBind_msg>();
    binding->setBindParent(this);
    if (callAct(binding.get(), this, MACT_BIND_SETHANDLEINFO, &info, SIZE_MODULEHANDLEINFO) != MRES_DONE) {
        if (info.workstate.isEmpty()) // no parent or a bad size: the binding wrote nothing
            refuse(info, "msg_modobjbuilderror");
        return false;
    }
    binding->setMsgFrm(FMsgFrm);

    QStringList lines = binding->GModuleParams;
    if (StartguiCfg && callAct(binding.get(), this, MACT_GUICONFIG, &lines, int(lines.size())) != MRES_DONE)
        return cancelled(info);
    // A module whose start failed is kept with the settings just typed, as an edit keeps them:
    // the record says why, and the operator corrects the one setting and starts it again.
    const bool started = binding->StartModuleObjService();
    info.moduleparams = paramsText(lines);
    binding->GModuleParams = lines;
    binding->GModuleHandleInfo.moduleparams = info.moduleparams;
    if (!started)
        info.workstate = startFailure(binding.get());

    std::lock_guard guard(GAllModuleBindList_lock);
    GAllModuleBindList.emplace_back(QString::number(info.mainid), std::move(binding));
    bindListChanged();
    return true;
}

bool TBaseModuleDist_class::EditModule(TModuleHandleInfo &info, QObject *)
{
    TBaseModulesBindClass *binding = nullptr;
    if (!FindModule(binding, info.mainid))
        return refuse(info, "msg_modulenotbound");
    QStringList lines = binding->GModuleParams;
    if (callAct(binding, this, MACT_GUIEDIT, &lines, SIZE_OBJREF) != MRES_DONE)
        return cancelled(info);
    // The module object is built anew: its links go with the old one and are made again below.
    const QList<TModuleLink> links = takeModuleLinks(info.mainid);
    binding->StopModuleObjService();

    TModuleHandleInfo changed = info;
    changed.moduleparams = paramsText(lines);
    if (callAct(binding, this, MACT_BIND_SETHANDLEINFO, &changed, SIZE_MODULEHANDLEINFO) != MRES_DONE) {
        info.workstate = changed.workstate;
        info.workstatecode = changed.workstatecode;
        return false;
    }
    const bool started = binding->StartModuleObjService();
    binding->GModuleParams = lines;
    BindGUIItemModuleObj(binding->GModuleHandleInfo, binding->GetGUIItem());
    info = binding->GModuleHandleInfo;
    for (const TModuleLink &link : links)
        DoLinkSubToMainModule(link.subMainid, link.mainMainid);
    // The new settings are in force and must be saved; the row shows that the module did not start.
    if (!started)
        info.workstate = startFailure(binding);
    return true;
}

bool TBaseModuleDist_class::DeleteModule(TModuleHandleInfo &info, QObject *)
{
    TBaseModulesBindClass *binding = nullptr;
    if (!FindModule(binding, info.mainid))
        return refuse(info, "msg_modulenotbound");
    TModuleObjWorkStateInfo state;
    callAct(binding, this, MACT_GETWORKSTATE, &state, SIZE_MODOBJWORKSTATE);
    if (state.StateCode < 0) {
        info.workstate = state.StateStr;
        return state.StateStr.isEmpty() ? refuse(info, "msg_modulebusy") : false;
    }
    const QList<TModuleLink> links = takeModuleLinks(info.mainid);
    // Stopped first: a running module would go on writing the rows it is about to remove.
    if (binding->ServiceStarted() && !binding->StopModuleObjService()) {
        // The module stays, and so do its links.
        std::lock_guard guard(GAllModuleBindList_lock);
        GModuleLinkList.append(links);
        info.workstate = failure(binding, QStringLiteral("msg_modstopfailed"), QStringLiteral("msg_modstopfailedwhy"));
        return false;
    }
    callAct(binding, this, MACT_BEFOREDELETE, &state, SIZE_MODOBJWORKSTATE);

    std::unique_ptr<TBaseModulesBindClass> removed;
    {
        std::lock_guard guard(GAllModuleBindList_lock);
        for (auto it = GAllModuleBindList.begin(); it != GAllModuleBindList.end(); ++it) {
            if (it->second.get() == binding) {
                removed = std::move(it->second);
                GAllModuleBindList.erase(it);
                bindListChanged();
                break;
            }
        }
    }
    dropShownModule(info.mainid);
    removed.reset();
    return true;
}

bool TBaseModuleDist_class::QueryModuleData(TModuleHandleInfo &info, QObject *)
{
    TBaseModulesBindClass *binding = nullptr;
    if (!FindModule(binding, info.mainid))
        return refuse(info, "msg_modulenotbound");
    if (callAct(binding, this, MACT_QUERYDATA, FCashDbserivce, SIZE_OBJREF) != MRES_ACCEPTED)
        return refuse(info, "msg_notsupport");
    return true;
}

bool TBaseModuleDist_class::ExecModeExtfunc(TModuleHandleInfo &info, QObject *)
{
    TBaseModulesBindClass *binding = nullptr;
    if (!FindModule(binding, info.mainid))
        return refuse(info, "msg_modulenotbound");
    QStringList lines = binding->GModuleParams;
    TModExtFuncPair pair{this, &lines};
    if (callAct(binding, this, MACT_EXTFUNC, &pair, SIZE_OBJPAIR) != MRES_DONE)
        return refuse(info, "msg_notsupport");
    quint8 done = 1;
    callAct(binding, this, MACT_AFTEREXTFUNC, &done, SIZE_BYTE);
    info.moduleparams = paramsText(lines);
    // The binding keeps the row's lines too: a later edit must start from these, not the old ones.
    binding->GModuleParams = lines;
    binding->GModuleHandleInfo.moduleparams = info.moduleparams;
    return true;
}

bool TBaseModuleDist_class::ExecModeExtctrl(TModuleHandleInfo &info, QObject *)
{
    TBaseModulesBindClass *binding = nullptr;
    if (!FindModule(binding, info.mainid))
        return refuse(info, "msg_modulenotbound");
    TModExtCtrlPair pair{this, FCashDbserivce};
    return callAct(binding, this, MACT_EXTCTRL, &pair, SIZE_OBJPAIR) == MRES_DONE || refuse(info, "msg_notsupport");
}

bool TBaseModuleDist_class::GetModuleExtWorkState(TMEWSFlags &flags, int mainid)
{
    TBaseModulesBindClass *binding = nullptr;
    if (!FindModule(binding, mainid))
        return false;
    return callAct(binding, this, MACT_GETEXTWORKSTATE, &flags, SIZE_MEWSFLAGS) == MRES_DONE;
}

bool TBaseModuleDist_class::GetModuleGUIInfoByMainid(int mainid, TGUIIntfInfo &info)
{
    TBaseModulesBindClass *binding = nullptr;
    if (!FindModule(binding, mainid))
        return false;
    return callAct(binding, this, MACT_GETGUIINFO, &info, SIZE_GUIINTFINFO) == MRES_DONE;
}

bool TBaseModuleDist_class::SetModuleGUIItemindexByMainid(int mainid, const TGUIIntfInfo &info)
{
    TBaseModulesBindClass *binding = nullptr;
    if (!FindModule(binding, mainid))
        return false;
    TGUIIntfInfo copy = info;
    return callAct(binding, this, MACT_SETGUIITEMINDEX, &copy, SIZE_GUIINTFINFO) == MRES_DONE;
}

bool TBaseModuleDist_class::GetModuleStateByMainid(int mainid, TQueryLinkDBDataInfo &odata)
{
    TBaseModulesBindClass *binding = nullptr;
    if (!FindModule(binding, mainid))
        return false;
    TGUIIntfInfo gui;
    TMEWSFlags flags;
    int sortdata = 0;
    if (callAct(binding, this, MACT_GETGUIINFO, &gui, SIZE_GUIINTFINFO) != MRES_DONE)
        return false;
    callAct(binding, this, MACT_GETEXTWORKSTATE, &flags, SIZE_MEWSFLAGS);
    callAct(binding, this, MACT_GETSORTDATA, &sortdata, SIZE_INT);
    odata.ModuleHandleInfo = binding->GModuleHandleInfo;
    odata.WORKSTATE = int(gui.ModuleWorkState);
    odata.QUERYSORTDATA = sortdata;
    odata.QUERYNOTE = gui.rtmsg;
    return true;
}

bool TBaseModuleDist_class::GetModRole(int mainid, TModuleRole &role)
{
    TBaseModulesBindClass *binding = nullptr;
    if (!FindModule(binding, mainid))
        return false;
    return callAct(binding, this, MACT_GETROLE, &role, SIZE_BYTE) == MRES_DONE;
}

int TBaseModuleDist_class::GetErrorModuleList(const QStringList &mainids, QStringList &lines)
{
    int added = 0;
    for (const QString &text : mainids) {
        bool ok = false;
        const int mainid = text.trimmed().toInt(&ok);
        if (!ok)
            continue;
        TMEWSFlags flags;
        if (!GetModuleExtWorkState(flags, mainid))
            continue;
        if (!flags.contains(mews_warning) && !flags.contains(mews_alarmed) && !flags.contains(mews_modstoped))
            continue;
        TGUIIntfInfo gui;
        if (!GetModuleGUIInfoByMainid(mainid, gui))
            continue;
        lines << gui.cfgmsg + QLatin1Char(' ') + gui.rtmsg;
        ++added;
    }
    return added;
}

bool TBaseModuleDist_class::RestModule(int mainid, TRestModuletype kind)
{
    if (kind != rmt_restnetwork)
        return false;
    TBaseModulesBindClass *binding = nullptr;
    if (!FindModule(binding, mainid))
        return false;
    return callAct(binding, this, MACT_RESTNETWORK, nullptr, 0) == MRES_DONE;
}

bool TBaseModuleDist_class::DoLinkSubToMainModule(int subMainid, int mainMainid)
{
    TBaseModulesBindClass *sub = nullptr;
    TBaseModulesBindClass *main = nullptr;
    if (!FindModule(sub, subMainid) || !FindModule(main, mainMainid))
        return false;
    if (callAct(sub, this, MACT_SUBLINKCHECK, main, SIZE_OBJREF) != MRES_DONE)
        return false;
    callAct(sub, this, MACT_SUBLINK, main, SIZE_OBJREF);
    callAct(main, this, MACT_MAINLINK, sub, SIZE_OBJREF);
    std::lock_guard guard(GAllModuleBindList_lock);
    const TModuleLink link{subMainid, mainMainid};
    if (!GModuleLinkList.contains(link))
        GModuleLinkList.append(link);
    return true;
}

bool TBaseModuleDist_class::HasModuleLink(int subMainid, int mainMainid) const
{
    std::lock_guard guard(GAllModuleBindList_lock);
    return GModuleLinkList.contains(TModuleLink{subMainid, mainMainid});
}

QList<TBaseModuleDist_class::TModuleLink> TBaseModuleDist_class::takeModuleLinks(int mainid)
{
    QList<TModuleLink> taken;
    std::lock_guard guard(GAllModuleBindList_lock);
    GModuleLinkList.removeIf([&](const TModuleLink &link) {
        if (link.subMainid != mainid && link.mainMainid != mainid)
            return false;
        taken.append(link);
        return true;
    });
    return taken;
}

void TBaseModuleDist_class::FreeAllModuleBind()
{
    TModuleBindList all;
    {
        std::lock_guard guard(GAllModuleBindList_lock);
        all.swap(GAllModuleBindList);
        bindListChanged();
        GModuleLinkList.clear();
    }
    {
        std::lock_guard guard(GNowModuleHandleList_lock);
        GNowModuleHandleList.clear();
        m_shownMainids.clear();
    }
    for (TModuleBindEntry &entry : all) {
        if (entry.second->ServiceStarted())
            entry.second->StopModuleObjService();
        entry.second.reset();
    }
}

int TBaseModuleDist_class::ModuleCount() const
{
    std::lock_guard guard(GAllModuleBindList_lock);
    return int(GAllModuleBindList.size());
}

QList<int> TBaseModuleDist_class::ModuleMainids() const
{
    QList<int> out;
    std::lock_guard guard(GAllModuleBindList_lock);
    for (const TModuleBindEntry &entry : GAllModuleBindList)
        out.append(entry.first.toInt());
    return out;
}

int TBaseModuleDist_class::ModuleIndexOf(int mainid) const
{
    std::lock_guard guard(GAllModuleBindList_lock);
    return positionOf(mainid);
}

QList<TModuleHandleInfo> TBaseModuleDist_class::NowModuleHandleList() const
{
    std::lock_guard guard(GNowModuleHandleList_lock);
    return GNowModuleHandleList;
}
