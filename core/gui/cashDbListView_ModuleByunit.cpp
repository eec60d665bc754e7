#include "cashDbListView_ModuleByunit.h"

#include <exception>

#include <QAction>
#include <QDialog>
#include <QSqlQuery>
#include <QSqlRecord>

#include "core/db/cashDbservice.h"
#include "core/db/dberror.h"
#include "core/gui/baseDbTreeView.h"
#include "core/gui/brimlow.h"
#include "core/gui/manmodw.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "core/modules/Moduledistc.h"
#include "core/modules/basemodulebindc.h"

TCashDbListView_ModulebyUnit::TCashDbListView_ModulebyUnit(QWidget *parent)
    : TBaseDbListView_ByUnit(parent)
    , Gquerymodulew(std::make_unique<Tquerymodulew>(this))
{
    setHeaderLabels({QStringLiteral("模块"), QStringLiteral("实时状态"), QStringLiteral("事件")});
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto action = [this](const QString &text, auto slot) {
        auto *a = new QAction(text, this);
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
        return a;
    };
    act_addmod = action(QStringLiteral("添加模块"), [this] { AddModNode(m_nodeMainid, m_nodeName); });
    act_editmod = action(QStringLiteral("编辑模块"), [this] { EditModNode(m_nodeMainid); });
    act_delmod = action(QStringLiteral("删除模块"), [this] { DelModNode(m_nodeMainid); });
    act_querydata = action(QStringLiteral("查询数据"), [this] { QueryModeData(m_nodeMainid); });
    act_extfunc = action(QStringLiteral("扩展功能"), [this] { ExecModeExtFunc(m_nodeMainid); });
    act_extctrl = action(QStringLiteral("扩展控制"), [this] { ExecModeExtCtrl(m_nodeMainid); });
    act_telnet = action(QStringLiteral("Telnet"), [this] { Man_Telnet(); });
    act_querymod = action(QStringLiteral("查询模块"), [this] { QueryModule(m_guid); });
}

TCashDbListView_ModulebyUnit *TCashDbListView_ModulebyUnit::installInto(Tbrimlow &window, TCashDbserivce *service,
                                                                       TModuleDist *registry, const QString &GGUID)
{
    auto *list = new TCashDbListView_ModulebyUnit;
    list->setCashDbserivce(service);
    list->setModuleDist(registry);
    list->setGGUID(GGUID);
    list->setOnAtfterQuery([](TCashDbListView_ModulebyUnit *sender, TQueryACTMode qam, const QStringList &ids) {
        if (qam != qam_none)
            sender->FillListViewByMainidlist(ids);
    });
    window.setListWidget(list);
    connect(&window, &Tbrimlow::moduleStateChanged, list, &TBaseDbListView_ByUnit::onModuleState);
    connect(&window, &Tbrimlow::servicesDetaching, list, &TBaseDbListView_ByUnit::detachServices);
    // The restart built new bindings: the rows must bind to those.
    connect(&window, &Tbrimlow::modulesRestarted, list, [list] {
        if (list->shownNode() > 0)
            list->ShowModulesOfNode(list->shownNode());
    });
    return list;
}

TCashDbListView_ModulebyUnit::~TCashDbListView_ModulebyUnit() = default;

int TCashDbListView_ModulebyUnit::runDialog(QDialog &dialog)
{
    return m_runDialog ? m_runDialog(dialog) : dialog.exec();
}

QTreeWidgetItem *TCashDbListView_ModulebyUnit::selectedRow() const
{
    QTreeWidgetItem *item = currentItem();
    if (item && item->isSelected())
        return item;
    const QList<QTreeWidgetItem *> rows = selectedRows();
    return rows.isEmpty() ? nullptr : rows.constFirst();
}

void TCashDbListView_ModulebyUnit::showRefusal(const TModuleHandleInfo &info)
{
    // What the operator cancelled himself needs no box.
    if (!info.workstate.isEmpty() && info.workstatecode != TBaseModuleDist_class::kCancelledByOperator)
        prompter().showMessage(info.workstate);
}

TGUIBindModClass *TCashDbListView_ModulebyUnit::selectedModule(QTreeWidgetItem **item) const
{
    QTreeWidgetItem *row = selectedRow();
    if (item)
        *item = row;
    TGUIBindModClass *data = modData(row);
    if (!data)
        prompter().showMessage(getmsgstr(QStringLiteral("msg_selectmodule")));
    return data;
}

bool TCashDbListView_ModulebyUnit::saveModuleRow(const TModuleHandleInfo &info, TManNodeMode mode)
{
    if (!FCashDbserivce)
        return false;
    TLVNodeDataClass row;
    row.ModuleInfo = info;
    try {
        if (FCashDbserivce->processModuledata(row, nullptr, mode))
            return true;
        prompter().showError(getmsgstr(QStringLiteral("msg_modrownotwritten"), {QString::number(info.mainid)}));
    } catch (const std::exception &e) {
        prompter().showError(DbError::textOf(e));
    }
    return false;
}

bool TCashDbListView_ModulebyUnit::refreshPlacement(TModuleHandleInfo &info)
{
    if (!FCashDbserivce)
        return false;
    QSqlQuery q(FCashDbserivce->SqlConnection());
    if (!q.prepare(QStringLiteral("select PARENTID, FULLTEXTSEARCH from MODULE where MAINID = ?"))) {
        prompter().showError(DbError::compose(QStringLiteral("reading a module row"), q.lastError()));
        return false;
    }
    q.addBindValue(info.mainid);
    if (!q.exec()) {
        prompter().showError(DbError::compose(QStringLiteral("reading a module row"), q.lastError()));
        return false;
    }
    if (q.next()) {
        const QSqlRecord r = q.record();
        info.parentid = TBasedbserivce_class::fieldInt(r, QStringLiteral("PARENTID"));
        info.fulltextsearch = TBasedbserivce_class::fieldText(r, QStringLiteral("FULLTEXTSEARCH"));
    }
    q.finish();
    return true;
}

bool TCashDbListView_ModulebyUnit::BindItemToModuleObj(QTreeWidgetItem *Aitem, const TModuleHandleInfo &AModuleHandleInfo)
{
    auto *row = dynamic_cast<TDbListViewItem *>(Aitem);
    if (!row || AModuleHandleInfo.mainid <= 0)
        return false;
    row->ModData = std::make_unique<TGUIBindModClass>();
    row->ModData->ModuleHandleInfo = AModuleHandleInfo;
    // The registry notes the row as shown; a row whose module has no binding is listed all the same.
    if (FModuleDist)
        FModuleDist->BindGUIItemModuleObj(AModuleHandleInfo, row);
    return true;
}

bool TCashDbListView_ModulebyUnit::UnbindItemFromModuleObj(QTreeWidgetItem *Aitem, const TModuleHandleInfo &AModuleHandleInfo)
{
    return FModuleDist && FModuleDist->UnBindGUIItemModuleObj(AModuleHandleInfo, Aitem);
}

bool TCashDbListView_ModulebyUnit::LVSynGUIandObj(TSynGUIAndObj ASynGUIAndObj)
{
    return FModuleDist && FModuleDist->SynAllGUIAndObj(ASynGUIAndObj);
}

bool TCashDbListView_ModulebyUnit::UpdateLVItemByMod(QTreeWidgetItem *Aitem)
{
    return updateRow(Aitem, rowIndex(Aitem));
}

bool TCashDbListView_ModulebyUnit::updateRow(QTreeWidgetItem *Aitem, int index)
{
    TGUIBindModClass *data = modData(Aitem);
    if (!data || data->ModuleHandleInfo.mainid <= 0 || !FModuleDist)
        return true;
    const int mainid = data->ModuleHandleInfo.mainid;
    TGUIIntfInfo gui;
    if (FModuleDist->GetModuleGUIInfoByMainid(mainid, gui)) {
        CpyGUIInfoToLVItem(gui, Aitem);
        gui.GUIItemIndex = index;
        FModuleDist->SetModuleGUIItemindexByMainid(mainid, gui);
    }
    data->ModuleIndex = FModuleDist->ModuleIndexOf(mainid);
    return true;
}

bool TCashDbListView_ModulebyUnit::UpdateAllModGUIitemindex()
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        updateRow(topLevelItem(i), i);
    return true;
}

bool TCashDbListView_ModulebyUnit::FillListViewByMainidlist(const QStringList &mainidlist)
{
    if (mainidlist.isEmpty() || !FModuleDist)
        return false;
    FreeAllLVNodeAndData();
    LVSynGUIandObj(sy_gostop);
    for (const QString &text : mainidlist) {
        bool ok = false;
        const int mainid = text.trimmed().toInt(&ok);
        TBaseModulesBindClass *binding = nullptr;
        if (ok && FModuleDist->FindModule(binding, mainid))
            DoAddLVItem(binding->GModuleHandleInfo);
    }
    LVSynGUIandObj(sy_gostart);
    return true;
}

bool TCashDbListView_ModulebyUnit::ShowModulesOfNode(int nodeMainid, QStringList *inLvModlist)
{
    if (!FCashDbserivce)
        return false;
    QStringList local;
    try {
        TCommNodeDataInfo node;
        FCashDbserivce->Comm_GetUnitTreeNodeInfo(nodeMainid, node);
        m_nodeMainid = node.NodeName.isEmpty() ? 0 : nodeMainid;
        m_nodeName = node.NodeName;
        if (node.NodeName.isEmpty()) {
            FreeAllLVNodeAndData();
            return false;
        }
        return FillListViewFromUnitByFTS(node.FULLTEXTSEARCH, node.NodeName, inLvModlist ? inLvModlist : &local);
    } catch (const std::exception &e) {
        prompter().showError(DbError::textOf(e));
        return false;
    }
}

bool TCashDbListView_ModulebyUnit::ShowModulesOfTreeNode(int mainid, const QString &fulltextsearch)
{
    if (mainid > 0)
        return ShowModulesOfNode(mainid);
    m_nodeMainid = 0;
    m_nodeName = fulltextsearch;
    if (fulltextsearch.isEmpty()) {
        FreeAllLVNodeAndData();
        return false;
    }
    QStringList ids;
    try {
        return FillListViewFromUnitByFTS(fulltextsearch, fulltextsearch, &ids);
    } catch (const std::exception &e) {
        prompter().showError(DbError::textOf(e));
        return false;
    }
}

void TCashDbListView_ModulebyUnit::followTree(TBaseDbTreeView &tree)
{
    connect(&tree, &TBaseDbTreeView::nodeSelected, this, &TCashDbListView_ModulebyUnit::ShowModulesOfTreeNode);
}

int TCashDbListView_ModulebyUnit::RefreshModulesOfNode(int parentid)
{
    return FModuleDist ? FModuleDist->SynModuleToGUI_LV_ByParentid(parentid) : 0;
}

bool TCashDbListView_ModulebyUnit::AddModNode(int ParentID, const QString &Bytreenode)
{
    if (!FModuleDist || !FCashDbserivce)
        return false;
    // Modules hang under nodes; a root category only groups them.
    const QString notANode = getmsgstr(Bytreenode.isEmpty() || ParentID > 0 ? QStringLiteral("msg_selectnode")
                                                                            : QStringLiteral("msg_selectnodenotroot"));
    if (ParentID <= 0) {
        prompter().showMessage(notANode);
        return false;
    }
    TModuleHandleInfo info;
    try {
        TCommNodeDataInfo node;
        FCashDbserivce->Comm_GetUnitTreeNodeInfo(ParentID, node);
        if (node.NodeName.isEmpty()) {
            prompter().showMessage(notANode);
            return false;
        }
        Tmanmodw picker(FCashDbserivce, mnm_new, this);
        if (runDialog(picker) != QDialog::Accepted)
            return false;
        TLVNodeDataClass kind;
        if (!picker.GetSelMod(kind))
            return false;
        info = kind.ModuleInfo;
        info.parentid = ParentID;
        info.fulltextsearch = node.FULLTEXTSEARCH;
        info.ByNode = Bytreenode;
        info.workstate.clear();
        if (!FCashDbserivce->GetTableID(info.mainid, gtim_modid) || info.mainid <= 0) {
            prompter().showError(getmsgstr(QStringLiteral("msg_nomoduleid")));
            return false;
        }
    } catch (const std::exception &e) {
        prompter().showError(DbError::textOf(e));
        return false;
    }

    if (!FModuleDist->AppendModule(info, this, true)) {
        showRefusal(info);
        return false;
    }
    // A module that runs without its row would be gone at the next start, and a row without its
    // module would show a module that is not running: the binding goes when the row cannot be written.
    if (!saveModuleRow(info, mnm_new)) {
        TModuleHandleInfo drop = info;
        if (!FModuleDist->DeleteModule(drop, this))
            showRefusal(drop);
        return false;
    }

    LVSynGUIandObj(sy_gostop);
    DoAddLVItem(info);
    LVSynGUIandObj(sy_gostart);
    UpdateAllModGUIitemindex();
    // Added, but not running: why, in the window where the operator added it.
    showRefusal(info);
    return true;
}

bool TCashDbListView_ModulebyUnit::EditModNode(int)
{
    QTreeWidgetItem *item = nullptr;
    TGUIBindModClass *data = selectedModule(&item);
    if (!data || !FModuleDist)
        return false;
    TModuleHandleInfo info = data->ModuleHandleInfo;
    info.workstate.clear();
    if (!refreshPlacement(info))
        return false;
    if (!FModuleDist->EditModule(info, this)) {
        showRefusal(info);
        return false;
    }
    info.ByNode = data->ModuleHandleInfo.ByNode;
    data->ModuleHandleInfo = info;
    data->ModuleIndex = -1;
    const bool saved = saveModuleRow(info, mnm_edit);
    // Accepted, but the module did not start again: the new settings are saved all the same.
    showRefusal(info);
    UpdateAllModGUIitemindex();
    return saved;
}

bool TCashDbListView_ModulebyUnit::DelModNode(int)
{
    QList<QTreeWidgetItem *> rows;
    QStringList names;
    for (QTreeWidgetItem *item : selectedRows()) {
        if (modData(item)) {
            rows.append(item);
            names.append(item->text(0));
        }
    }
    if (rows.isEmpty()) {
        prompter().showMessage(getmsgstr(QStringLiteral("msg_selectmodule")));
        return false;
    }
    if (!FModuleDist)
        return false;
    // A deleted module and its settings are gone for good: asked first, by the names shown.
    if (!prompter().confirm(getmsgstr(QStringLiteral("msg_delmodule"), {names.join(QStringLiteral("”、“"))})))
        return false;
    QList<QTreeWidgetItem *> deleted;
    bool all = true;
    for (QTreeWidgetItem *item : rows) {
        TGUIBindModClass *data = modData(item);
        if (!data)
            continue;
        TModuleHandleInfo info = data->ModuleHandleInfo;
        info.workstate.clear();
        TBaseModulesBindClass *binding = nullptr;
        if (!FModuleDist->FindModule(binding, info.mainid)) {
            // A row of a kind this console cannot build, or whose build failed, has no module
            // to stop: only its MODULE row goes, once the operator agrees.
            if (!prompter().confirm(getmsgstr(QStringLiteral("msg_delunboundmodule"), {info.modname}))) {
                all = false;
                break;
            }
        } else if (!FModuleDist->DeleteModule(info, this)) {
            showRefusal(info);
            all = false;
            break;
        }
        if (!saveModuleRow(info, mnm_delete)) {
            // The binding is gone already; the row shows the module until the next fill.
            all = false;
            break;
        }
        deleted.append(item);
    }
    for (QTreeWidgetItem *item : deleted)
        DoDelLVItem(item);
    UpdateAllModGUIitemindex();
    return all;
}

bool TCashDbListView_ModulebyUnit::QueryModeData(int)
{
    TGUIBindModClass *data = selectedModule();
    if (!data || !FModuleDist)
        return false;
    TModuleHandleInfo info = data->ModuleHandleInfo;
    info.workstate.clear();
    if (!FModuleDist->QueryModuleData(info, this)) {
        showRefusal(info);
        return false;
    }
    return true;
}

bool TCashDbListView_ModulebyUnit::ExecModeExtFunc(int)
{
    QTreeWidgetItem *item = nullptr;
    TGUIBindModClass *data = selectedModule(&item);
    if (!data || !FModuleDist)
        return false;
    TModuleHandleInfo info = data->ModuleHandleInfo;
    info.workstate.clear();
    if (!refreshPlacement(info))
        return false;
    if (!FModuleDist->ExecModeExtfunc(info, this)) {
        showRefusal(info);
        return false;
    }
    data->ModuleHandleInfo = info;
    data->ModuleIndex = -1;
    const bool saved = saveModuleRow(info, mnm_edit);
    UpdateLVItemByMod(item);
    return saved;
}

bool TCashDbListView_ModulebyUnit::ExecModeExtCtrl(int)
{
    TGUIBindModClass *data = selectedModule();
    if (!data || !FModuleDist)
        return false;
    TModuleHandleInfo info = data->ModuleHandleInfo;
    info.workstate.clear();
    if (!FModuleDist->ExecModeExtctrl(info, this)) {
        showRefusal(info);
        return false;
    }
    return true;
}

bool TCashDbListView_ModulebyUnit::Man_Telnet()
{
    TGUIBindModClass *data = selectedModule();
    if (!data)
        return false;
    // By mainid: a registry index noted in the row goes stale when other modules are added or
    // deleted, and would send the command to another module.
    TBaseModulesBindClass *binding = nullptr;
    if (FModuleDist && FModuleDist->FindModule(binding, data->ModuleHandleInfo.mainid)) {
        quint8 flag = 0;
        int size = SIZE_BYTE;
        binding->ConfigModBindObject(this, MACT_TELNET, &flag, size);
    }
    return true;
}

bool TCashDbListView_ModulebyUnit::TrackModuleData()
{
    TGUIBindModClass *data = modData(selectedRow());
    if (!data)
        return false;
    TBaseModulesBindClass *binding = nullptr;
    if (FModuleDist)
        FModuleDist->FindModule(binding, data->ModuleHandleInfo.mainid);
    return true;
}

bool TCashDbListView_ModulebyUnit::QueryModule(const QString &GGUID)
{
    if (!Gquerymodulew->prepared())
        Gquerymodulew->intself(FCashDbserivce, FModuleDist, GGUID);
    Gquerymodulew->GQueryACTMode = qam_none;
    QStringList chosen;
    try {
        runDialog(*Gquerymodulew);
        chosen = Gquerymodulew->GetResList();
    } catch (const std::exception &e) {
        prompter().showError(DbError::textOf(e));
        Gquerymodulew->GQueryACTMode = qam_none;
    }
    if (FOnAtfterQuery)
        FOnAtfterQuery(this, Gquerymodulew->GQueryACTMode, chosen);
    return true;
}

bool TCashDbListView_ModulebyUnit::AddBRMModByNetworkDeviceInfo(int, const QStringList &)
{
    return true;
}

bool TCashDbListView_ModulebyUnit::AddOZTModByNetworkDeviceInfo(int, const QStringList &)
{
    return true;
}

bool TCashDbListView_ModulebyUnit::AddModNodeByNetworkDeviceInfo(int, const QStringList &)
{
    return true;
}

bool TCashDbListView_ModulebyUnit::FreeGUIModHandle()
{
    FreeAllLVNodeAndData();
    return true;
}

bool TCashDbListView_ModulebyUnit::SynGUIFromModDist(int)
{
    return true;
}
