/*
 * Lists the MODULE rows whose key contains a given text and keeps their captions and state texts
 * current. FillListViewFromUnitByFTS empties the list, reads and sorts the records, then sends
 * each one through DoAddLVItem, which creates the row and calls the virtual bind and refresh
 * steps. Those steps do nothing here; a derived class can override them to tie rows to module
 * objects. State messages arrive in event, which fetches their data from the shared pool, and end
 * in CpyGUIInfoToLVItem. Module rows are unbound from the registry before the list is emptied,
 * which needs the registry pointer still set.
 */
#include "baseDbListViewByUnit.h"

#include <algorithm>

#include <QHeaderView>
#include <QSqlQuery>
#include <QSqlRecord>

#include "core/db/cashDbservice.h"
#include "core/db/dberror.h"
#include "core/helpers/winmsg.h"
#include "core/modules/Moduledistc.h"

namespace {

TDbListViewItem *asRow(QTreeWidgetItem *item)
{
    return dynamic_cast<TDbListViewItem *>(item);
}

// The key is matched as it is written: a '%' or '_' in a node name is no wildcard.
QString likeLiteral(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // The backslash is the escape character named in the search statement, so it is escaped as
        // well. The text a_1% becomes a\_1\%.
        if (c == u'\\' || c == u'%' || c == u'_')
            out += u'\\';
        out += c;
    }
    return out;
}

} // namespace

TBaseDbListView_ByUnit::TBaseDbListView_ByUnit(QWidget *parent)
    : QTreeWidget(parent)
{
    setColumnCount(3);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(true);
    // The module's name and its state are read whole: those columns are as wide as their texts,
    // the event text takes the rest.
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
}

TBaseDbListView_ByUnit::~TBaseDbListView_ByUnit()
{
    // A registry that is still attached must not keep pointers to rows that go now.
    FreeAllLVNodeAndData();
}

void TBaseDbListView_ByUnit::detachServices()
{
    // Unbinding goes through FModuleDist, so the rows have to go before the pointer is cleared;
    // the other way round the unbinding would be skipped.
    FreeAllLVNodeAndData();
    FModuleDist = nullptr;
    FCashDbserivce = nullptr;
}

TGUIBindModClass *TBaseDbListView_ByUnit::modData(QTreeWidgetItem *Aitem)
{
    TDbListViewItem *row = asRow(Aitem);
    return row ? row->ModData.get() : nullptr;
}

QTreeWidgetItem *TBaseDbListView_ByUnit::itemByMainid(int mainid) const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = topLevelItem(i);
        if (const TGUIBindModClass *d = modData(item); d && d->ModuleHandleInfo.mainid == mainid)
            return item;
    }
    return nullptr;
}

QList<QTreeWidgetItem *> TBaseDbListView_ByUnit::selectedRows() const
{
    QList<QTreeWidgetItem *> rows = selectedItems();
    // The selection comes in no promised order, so the rows are sorted by their position in the
    // list.
    std::sort(rows.begin(), rows.end(), [this](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        return indexOfTopLevelItem(a) < indexOfTopLevelItem(b);
    });
    return rows;
}

int TBaseDbListView_ByUnit::rowIndex(QTreeWidgetItem *Aitem) const
{
    const int last = topLevelItemCount() - 1;
    if (Aitem && last >= 0 && topLevelItem(last) == Aitem)
        return last;
    return indexOfTopLevelItem(Aitem);
}

bool TBaseDbListView_ByUnit::FillListViewFromUnitByFTS(const QString &fts, const QString &bynode,
                                                       QStringList *inLvModlist)
{
    if (!inLvModlist || !FCashDbserivce)
        return false;
    // Emptied before the read: if that throws, the caller is left with an empty list and no
    // mainids, not with the rows of the node shown before.
    inLvModlist->clear();
    FreeAllLVNodeAndData();

    std::vector<QSqlRecord> rows;
    {
        // The lock covers the query alone. The records are in the vector when the block ends, so
        // binding the rows runs without the lock and after the statement is finished.
        std::lock_guard guard(FillListView_Query_Lock);
        QSqlQuery q(FCashDbserivce->SqlConnection());
        // A row whose MODULE_HANDLE is NULL is not returned either, since in SQL a <> comparison
        // with NULL is not true.
        if (!q.prepare(QStringLiteral("select * from MODULE where FULLTEXTSEARCH like ? escape '\\' "
                                      "and MODULE_HANDLE <> ?")))
            throw DbError(QStringLiteral("listing the modules of a node"), q.lastError());
        // For the text a_1 the bound pattern is %a\_1%. An empty fts gives %%, which matches every
        // key that is not NULL.
        q.addBindValue(QLatin1Char('%') + likeLiteral(fts) + QLatin1Char('%'));
        q.addBindValue(QString::fromLatin1(kNetDeviceModHandle));
        if (!q.exec())
            throw DbError(QStringLiteral("listing the modules of a node"), q.lastError());
        rows = TBasedbserivce_class::fetchRows(q);
        q.finish();
    }
    // In SORTID order, sorted here: the database would sort the whole rows, which costs more
    // than reading them. Rows of one SORTID stay in the order they were read.
    TBasedbserivce_class::sortRows(rows, {QStringLiteral("SORTID")});
    LVSynGUIandObj(sy_gostop);
    for (const QSqlRecord &r : rows) {
        TModuleHandleInfo info;
        TBasedbserivce_class::cpyDataSettoModulehandle(r, info);
        info.ByNode = bynode;
        DoAddLVItem(info);
        // Appended whatever DoAddLVItem answers, because a row whose binding failed is still in
        // the list.
        inLvModlist->append(QString::number(info.mainid));
    }
    LVSynGUIandObj(sy_gostart);
    // Called after the last row is in, when the positions are final.
    UpdateAllModGUIitemindex();
    return true;
}

bool TBaseDbListView_ByUnit::BindItemToModuleObj(QTreeWidgetItem *, const TModuleHandleInfo &)
{
    // True lets DoAddLVItem go on to the refresh step. ModData is not set here, and itemByMainid
    // passes over a row without it, so state messages do not reach such a row.
    return true;
}

bool TBaseDbListView_ByUnit::UnbindItemFromModuleObj(QTreeWidgetItem *, const TModuleHandleInfo &)
{
    return false;
}

bool TBaseDbListView_ByUnit::LVSynGUIandObj(TSynGUIAndObj)
{
    // FillListViewFromUnitByFTS calls this before and after adding its rows and does not look at
    // the answer.
    return false;
}

bool TBaseDbListView_ByUnit::DoAddLVItem(const TModuleHandleInfo &AModuleHandleInfo, QTreeWidgetItem **added)
{
    // Cleared first, so a refused row leaves the caller with null and not with an old pointer.
    if (added)
        *added = nullptr;
    // However a network-device row reaches the list (search, a caller), it is not shown.
    if (AModuleHandleInfo.modhandle == QLatin1String(kNetDeviceModHandle))
        return false;
    // Constructed with the view as its parent, the item is appended as the last row, which is the
    // place rowIndex looks at first.
    auto *item = new TDbListViewItem(this);
    if (FDBLVMode == dblvm_modtable) {
        item->setText(0, AModuleHandleInfo.modname);
        item->setData(0, Qt::UserRole, AModuleHandleInfo.imgindex);
    }
    // A row whose binding or refresh fails stays listed; the answer tells the caller.
    const bool bound = BindItemToModuleObj(item, AModuleHandleInfo) && UpdateLVItemByMod(item);
    if (added)
        *added = item;
    return bound;
}

bool TBaseDbListView_ByUnit::UpdateLVItemByMod(QTreeWidgetItem *)
{
    return true;
}

bool TBaseDbListView_ByUnit::UpdateAllModGUIitemindex()
{
    return true;
}

bool TBaseDbListView_ByUnit::FillListViewByMainidlist(const QStringList &)
{
    return false;
}

bool TBaseDbListView_ByUnit::DoEditLVItem(QTreeWidgetItem *Aitem, const TLVNodeDataClass &ALVNodeData)
{
    TDbListViewItem *row = asRow(Aitem);
    if (!row)
        return false;
    if (FDBLVMode == dblvm_restable) {
        row->setText(0, ALVNodeData.LVNodeData.RESNAME);
        row->setText(1, ALVNodeData.LVNodeData.RESTYPE);
        row->setText(2, ALVNodeData.LVNodeData.RESINFO);
        // The new copy is made before the former ResData is freed, so the row's own data may be
        // passed in.
        row->ResData = std::make_unique<TLVNodeDataClass>(ALVNodeData);
    }
    return true;
}

bool TBaseDbListView_ByUnit::DoDelLVItem(QTreeWidgetItem *Aitem)
{
    // Deleting the item also takes it out of the view; a null Aitem is accepted and changes
    // nothing.
    delete Aitem;
    return true;
}

bool TBaseDbListView_ByUnit::CpyGUIInfoToLVItem(const TGUIIntfInfo &idata, QTreeWidgetItem *Aitem)
{
    if (!Aitem)
        return false;
    for (int col = 1; col <= 2; ++col) {
        if (Aitem->text(col).isEmpty())
            Aitem->setText(col, QStringLiteral("."));
    }
    // Texts that are equal are not written again: a change makes the view update the cell, and
    // columns 0 and 1 take their width from their contents.
    if (Aitem->text(0) != idata.cfgmsg) {
        Aitem->setText(0, idata.cfgmsg);
        Aitem->setData(0, Qt::UserRole, idata.ImgIndex);
    }
    if (Aitem->text(2) != idata.cymsg)
        Aitem->setText(2, idata.cymsg);
    if (Aitem->text(1) != idata.rtmsg)
        Aitem->setText(1, idata.rtmsg);
    return true;
}

void TBaseDbListView_ByUnit::FreeAllLVNodeAndData()
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        TDbListViewItem *row = asRow(topLevelItem(i));
        // Has to come before clear(), which deletes the rows together with the ModData they own.
        if (row && row->ModData && FModuleDist)
            FModuleDist->UnBindGUIItemModuleObj(row->ModData->ModuleHandleInfo, row);
    }
    clear();
}

void TBaseDbListView_ByUnit::onModuleState(int msg, const TGUIIntfInfo &info)
{
    if (msg != WM_MODSTATE_RT && msg != WM_MODSTATE_EVENT)
        return;
    // Both kinds of message refresh all three texts; a module that is not in the list is ignored.
    if (QTreeWidgetItem *item = itemByMainid(info.Mainid))
        CpyGUIInfoToLVItem(info, item);
}

bool TBaseDbListView_ByUnit::event(QEvent *e)
{
    if (e->type() == WindowMessageEvent::eventType()) {
        const auto *m = static_cast<WindowMessageEvent *>(e);
        TModStatePool *pool = modStatePool();
        TGUIIntfInfo info;
        // A slot freed and reused since the message was posted belongs to another module now.
        if (pool && pool->readSlot(int(m->lParam()), int(m->wParam()), info))
            onModuleState(m->msg(), info);
        // The message counts as handled even when the slot was stale or there is no pool.
        return true;
    }
    return QTreeWidget::event(e);
}
