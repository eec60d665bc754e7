#pragma once

#include <functional>
#include <memory>

#include "core/gui/baseDbListViewByUnit.h"
#include "core/gui/querymodulew.h"

class QAction;
class QDialog;
class TBaseDbTreeView;
class Tbrimlow;

// The module list of the main window: one row per module under the selected tree node, each
// bound to its module through the registry, and the operator's module commands. Every command
// runs on the main thread, tells a refusal by the record's workstate text through the prompter
// and a database failure by its text; none throws.
class TCashDbListView_ModulebyUnit final : public TBaseDbListView_ByUnit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCashDbListView_ModulebyUnit)

public:
    using TAtfterQuery =
        std::function<void(TCashDbListView_ModulebyUnit *Sender, TQueryACTMode qam, const QStringList &mainids)>;
    // Shows a dialog modally and gives its result; tests answer the dialogs through it.
    using DialogRunner = std::function<int(QDialog &dialog)>;

    explicit TCashDbListView_ModulebyUnit(QWidget *parent = nullptr);
    ~TCashDbListView_ModulebyUnit() override;

    // Puts a new list into the main window's list slot: it follows the module state messages,
    // is filled again after the configured restart of all modules, lets go of the registry when
    // the window detaches its services, and lists what the module search finds.
    static TCashDbListView_ModulebyUnit *installInto(Tbrimlow &window, TCashDbserivce *service,
                                                     TModuleDist *registry, const QString &GGUID = QString());

    void setOnAtfterQuery(TAtfterQuery e) { FOnAtfterQuery = std::move(e); }
    void setDialogRunner(DialogRunner runner) { m_runDialog = std::move(runner); }
    Tquerymodulew *querymodulew() const { return Gquerymodulew.get(); }

    bool BindItemToModuleObj(QTreeWidgetItem *Aitem, const TModuleHandleInfo &AModuleHandleInfo) override;
    bool UnbindItemFromModuleObj(QTreeWidgetItem *Aitem, const TModuleHandleInfo &AModuleHandleInfo) override;
    bool LVSynGUIandObj(TSynGUIAndObj ASynGUIAndObj) override;
    bool UpdateLVItemByMod(QTreeWidgetItem *Aitem) override;
    bool UpdateAllModGUIitemindex() override;
    bool FillListViewByMainidlist(const QStringList &mainidlist) override;

    // Fills the list with the modules of tree node nodeMainid (its key and name from the tree
    // row); the node's module mainids go into inLvModlist when given.
    bool ShowModulesOfNode(int nodeMainid, QStringList *inLvModlist = nullptr);
    // The tree node shown last (0 = none) and its name.
    int shownNode() const { return m_nodeMainid; }
    QString shownNodeName() const { return m_nodeName; }
    void setGGUID(const QString &guid) { m_guid = guid; }

    // The commands on the shown node and the selected rows; also the list's context menu.
    QAction *act_addmod = nullptr;
    QAction *act_editmod = nullptr;
    QAction *act_delmod = nullptr;
    QAction *act_querydata = nullptr;
    QAction *act_extfunc = nullptr;
    QAction *act_extctrl = nullptr;
    QAction *act_telnet = nullptr;
    QAction *act_querymod = nullptr;

    // What the management tree selected: a node (mainid > 0) by its row, a root category
    // (mainid 0) by its name, which every key below it starts with.
    bool ShowModulesOfTreeNode(int mainid, const QString &fulltextsearch);
    // Follows the tree's selection.
    void followTree(TBaseDbTreeView &tree);

    // Has the registry hand the current state of the modules under that node to the main window.
    int RefreshModulesOfNode(int parentid);

    // Adds a module of a kind chosen in Tmanmodw under tree node ParentID. Its MODULE row and its
    // binding are kept together or not at all.
    bool AddModNode(int ParentID, const QString &Bytreenode);
    bool EditModNode(int Mainid);
    bool DelModNode(int Mainid);
    bool QueryModeData(int Mainid);
    bool ExecModeExtFunc(int mainid);
    bool ExecModeExtCtrl(int mainid);
    bool Man_Telnet();
    bool TrackModuleData();
    bool QueryModule(const QString &GGUID);
    bool AddBRMModByNetworkDeviceInfo(int parentid, const QStringList &NetworkDeviceInfoList);
    bool AddOZTModByNetworkDeviceInfo(int parentid, const QStringList &NetworkDeviceInfoList);
    bool AddModNodeByNetworkDeviceInfo(int parentid, const QStringList &NetworkDeviceInfoList);
    bool FreeGUIModHandle();
    bool SynGUIFromModDist(int mainid);

private:
    int runDialog(QDialog &dialog);
    // The current row, else the first selected one.
    QTreeWidgetItem *selectedRow() const;
    // Writes the row's record to its MODULE row; false (the text shown) when that failed.
    bool saveModuleRow(const TModuleHandleInfo &info, TManNodeMode mode);
    void showRefusal(const TModuleHandleInfo &info);
    // The selected row's module; null (and the operator told to select one) without a row.
    TGUIBindModClass *selectedModule(QTreeWidgetItem **item = nullptr) const;
    // The row's node and key as the MODULE row holds them now: a node renamed since the list
    // was filled has rewritten them, and writing the row's older ones back would move the
    // module out of its node. False (the text shown) when the row cannot be read.
    bool refreshPlacement(TModuleHandleInfo &info);
    // UpdateLVItemByMod for the row at index.
    bool updateRow(QTreeWidgetItem *Aitem, int index);

    TAtfterQuery FOnAtfterQuery;
    std::unique_ptr<Tquerymodulew> Gquerymodulew;
    DialogRunner m_runDialog;
    int m_nodeMainid = 0;
    QString m_nodeName;
    QString m_guid;
};
