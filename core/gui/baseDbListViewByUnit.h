#pragma once

#include <memory>
#include <mutex>

#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "core/db/dbservicetypes.h"
#include "core/modules/baseModuledistc.h"
#include "core/modules/global_msgdef.h"
#include "core/types/typedefvclc.h"

class TCashDbserivce;
class TModuleDist;

// The kind whose rows stand for discovered network devices; they are never listed.
inline constexpr char kNetDeviceModHandle[] = "MT_BRMTONET";

// One row of the list. A module row carries its TGUIBindModClass, a resource row its
// TLVNodeDataClass; the row owns what it carries.
class TDbListViewItem final : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    std::unique_ptr<TGUIBindModClass> ModData;
    std::unique_ptr<TLVNodeDataClass> ResData;
};

// A report-style list bound to MODULE rows and to the module registry: caption = the module's
// configuration text, first sub-item its real-time state, second its event text. Main thread.
class TBaseDbListView_ByUnit : public QTreeWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBaseDbListView_ByUnit)

public:
    explicit TBaseDbListView_ByUnit(QWidget *parent = nullptr);
    ~TBaseDbListView_ByUnit() override;

    TCashDbserivce *CashDbserivce() const { return FCashDbserivce; }
    void setCashDbserivce(TCashDbserivce *service) { FCashDbserivce = service; }
    TDBLVMode DBLVMode() const { return FDBLVMode; }
    void setDBLVMode(TDBLVMode mode) { FDBLVMode = mode; }
    TModuleDist *ModuleDist() const { return FModuleDist; }
    void setModuleDist(TModuleDist *registry) { FModuleDist = registry; }

    // Unbinds every row and forgets the registry and the service; called before those are
    // freed at shut-down (the window itself may live longer).
    void detachServices();

    // The modules whose key holds fts (except network-device rows), in SORTID order; their
    // mainids go into inLvModlist. False when inLvModlist or the service is missing.
    // DbError when the database cannot be read.
    bool FillListViewFromUnitByFTS(const QString &fts, const QString &bynode, QStringList *inLvModlist);

    virtual bool BindItemToModuleObj(QTreeWidgetItem *Aitem, const TModuleHandleInfo &AModuleHandleInfo);
    virtual bool UnbindItemFromModuleObj(QTreeWidgetItem *Aitem, const TModuleHandleInfo &AModuleHandleInfo);
    virtual bool LVSynGUIandObj(TSynGUIAndObj ASynGUIAndObj);
    // Adds a row (and binds and refreshes it). A network-device row is refused. *added receives
    // the row when one was added.
    virtual bool DoAddLVItem(const TModuleHandleInfo &AModuleHandleInfo, QTreeWidgetItem **added = nullptr);
    virtual bool UpdateLVItemByMod(QTreeWidgetItem *Aitem);
    virtual bool UpdateAllModGUIitemindex();
    virtual bool FillListViewByMainidlist(const QStringList &mainidlist);

    bool DoEditLVItem(QTreeWidgetItem *Aitem, const TLVNodeDataClass &ALVNodeData);
    bool DoDelLVItem(QTreeWidgetItem *Aitem);
    bool CpyGUIInfoToLVItem(const TGUIIntfInfo &idata, QTreeWidgetItem *Aitem);
    void FreeAllLVNodeAndData();

    // The module data of a row; null for rows without.
    static TGUIBindModClass *modData(QTreeWidgetItem *Aitem);
    // The first row of that module, or null.
    QTreeWidgetItem *itemByMainid(int mainid) const;
    // Selected rows, top to bottom.
    QList<QTreeWidgetItem *> selectedRows() const;
    // The row's index, -1 for none. A row just added is the last one: that is looked at first,
    // the view itself searches every row.
    int rowIndex(QTreeWidgetItem *Aitem) const;
    // The module's state from the main window's pool messages (WM_MODSTATE_RT / _EVENT).
    void onModuleState(int msg, const TGUIIntfInfo &info);

protected:
    // State messages posted to the list itself are taken from the pool like the main window does.
    bool event(QEvent *e) override;

    TCashDbserivce *FCashDbserivce = nullptr;
    TDBLVMode FDBLVMode = dblvm_modtable;
    TModuleDist *FModuleDist = nullptr;
    std::mutex FillListView_Query_Lock;
};
