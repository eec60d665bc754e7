/*
 * Shows the management tree: one top-level node for each entry of BigCatList, with the table's
 * rows below. FillTree reads the table once and fillChildren builds the nodes recursively; each
 * node owns its row data, which the other methods get through nodeData. A change of the current
 * item switches the icons and emits nodeSelected, while a click passes the level codes to
 * FOnClickWithData. A drag inside the tree ends in dropEvent, which emits nodeDropped and then
 * exchanges the two nodes. Nothing here writes to the database, so key changes and exchanges touch
 * only the items in memory.
 */
#include "baseDbTreeView.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QSet>
#include <QStyle>
#include <QTreeWidgetItemIterator>

#include "core/db/cashDbservice.h"
#include "core/helpers/prompter.h"

namespace {

const QString noSelectionText()
{
    return QStringLiteral("没有选择的结点");
}

bool isRootCategory(const QTreeWidgetItem *item)
{
    return item && !item->parent();
}

} // namespace

TBaseDbTreeView::TBaseDbTreeView(TCashDbserivce *service, QWidget *parent)
    : QTreeWidget(parent)
    , FCashDbserivce(service)
    , FNodeRecTableInfo(unitTreeTableInfo())
{
    setHeaderHidden(true);
    setColumnCount(1);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Drops never move items by themselves: the view exchanges the two nodes (dropEvent).
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    // Index 0 is the closed folder, 1 the open one. setNodeImages shows no icon for an index
    // outside this list, which is how -1 is used.
    m_images = {style()->standardIcon(QStyle::SP_DirIcon), style()->standardIcon(QStyle::SP_DirOpenIcon)};
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item, int) { onClicked(item); });
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *previous) {
                // currentItem() is already the new item at this point, so setNodeImages gives the
                // former one its unselected image back.
                if (previous)
                    setNodeImages(previous, previous->data(0, TDbTreeNode::ImageIndexRole).toInt(),
                                  previous->data(0, TDbTreeNode::SelectedIndexRole).toInt(),
                                  previous->data(0, TDbTreeNode::StateIndexRole).toInt());
                onCurrentChanged(current);
            });
}

TBaseDbTreeView::~TBaseDbTreeView()
{
    BigCatList.clear();
    FreeAllTree();
}

TTreeNodeDataClass *TBaseDbTreeView::nodeData(const QTreeWidgetItem *item)
{
    // The type check is what makes the static_cast below valid; items of another type count as
    // having no data.
    if (!item || item->type() != TDbTreeNode::ItemType)
        return nullptr;
    return static_cast<const TDbTreeNode *>(item)->Data.get();
}

TDbTreeNode *TBaseDbTreeView::newNode(const QString &text, std::unique_ptr<TTreeNodeDataClass> data)
{
    // Created without a parent: the caller has to put the node into the tree, which owns it from
    // then on.
    auto *node = new TDbTreeNode;
    node->setText(0, text);
    node->Data = std::move(data);
    return node;
}

void TBaseDbTreeView::setNodeImages(QTreeWidgetItem *item, int image, int selected, int state)
{
    item->setData(0, TDbTreeNode::ImageIndexRole, image);
    item->setData(0, TDbTreeNode::SelectedIndexRole, selected);
    item->setData(0, TDbTreeNode::StateIndexRole, state);
    const int shown = item == currentItem() ? selected : image;
    item->setIcon(0, shown >= 0 && shown < m_images.size() ? m_images.at(shown) : QIcon());
}

void TBaseDbTreeView::FillTree(bool force)
{
    // Without an open connection the tree and FTreeFilled stay as they are, so an unfilled tree
    // can still be filled by a later call.
    if (!FCashDbserivce || !FCashDbserivce->SqlConnection().isOpen())
        return;
    if (FTreeFilled && !force)
        return;
    // Painting is off during the fill; the normal end and the catch block both have to turn it on
    // again.
    setUpdatesEnabled(false);
    FreeAllTree();
    try {
        // One read of the whole table, arranged in memory: a statement per node costs a round
        // trip and a transaction each.
        const TUnitTreeRows rows = BigCatList.isEmpty() ? TUnitTreeRows()
                                                        : TUnitTreeRows::read(FCashDbserivce->SqlConnection(), FNodeRecTableInfo);
        // Shared by all categories, so one MainID gets at most one node in the whole tree.
        QSet<int> visited;
        for (const QString &cat : std::as_const(BigCatList)) {
            auto data = std::make_unique<TTreeNodeDataClass>();
            data->NodeDataInfo.NodeName = cat;
            data->NodeDataInfo.NodeBigCat = cat;
            TDbTreeNode *root = newNode(cat, std::move(data));
            addTopLevelItem(root);
            // A category has no icon while it is not current and the open folder while it is.
            setNodeImages(root, -1, 1, -1);
            // The category node does not come from a table row: its first level is the rows with
            // parent 0. The name is trimmed because trailing blanks do not count when rows are
            // looked up by category.
            fillChildren(root, 0, cat.trimmed(), rows, visited);
        }
    } catch (...) {
        // A partly filled tree is dropped and FTreeFilled stays false, so the next call tries
        // again even without force.
        FreeAllTree();
        setUpdatesEnabled(true);
        throw;
    }
    setUpdatesEnabled(true);
    FTreeFilled = true;
}

void TBaseDbTreeView::fillChildren(QTreeWidgetItem *parent, int parentId, const QString &bigcat,
                                   const TUnitTreeRows &rows, QSet<int> &visited)
{
    for (const TNodeDataInfo &row : rows.children(parentId, bigcat)) {
        // A row that leads back to a node already shown (a PARENTID cycle, or a row that is
        // its own parent) is left out instead of being filled without end.
        if (visited.contains(row.MainID))
            continue;
        // Entered before the recursion, so that a row further down leading back here is skipped.
        // The set does not hold the starting parent 0: a row with MainID 0 and parent 0 is
        // therefore added once, and the test before the recursive call keeps its siblings from
        // being filled in below it.
        visited.insert(row.MainID);
        auto data = std::make_unique<TTreeNodeDataClass>();
        data->NodeDataInfo = row;
        // The data is attached only after the handler has run, so nodeData(node) is still null
        // inside FOnBeforeAddTreeNodeData. The handler gets the data as an argument, and what it
        // changes there is kept with the node.
        TDbTreeNode *node = newNode(row.NodeName, nullptr);
        parent->addChild(node);
        bool addnode = true;
        if (FOnBeforeAddTreeNodeData)
            FOnBeforeAddTreeNodeData(this, node, data.get(), addnode);
        if (row.Iconfile.isEmpty())
            setNodeImages(node, -1, -1, -1);
        else
            setNodeImages(node, 0, 0, -1);
        node->Data = std::move(data);
        // A row that is its own parent has no children of its own: its "children" would be
        // its siblings.
        if (row.MainID != parentId)
            fillChildren(node, row.MainID, bigcat, rows, visited);
    }
}

void TBaseDbTreeView::FreeTreeAllNodeData()
{
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        if ((*it)->type() == TDbTreeNode::ItemType)
            static_cast<TDbTreeNode *>(*it)->Data.reset();
    }
    // The items may still be there, but without data they are no filled tree, so FillTree must
    // read again.
    FTreeFilled = false;
}

void TBaseDbTreeView::FreeAllTree()
{
    FreeTreeAllNodeData();
    clear();
}

void TBaseDbTreeView::UpdateDownFTS(QTreeWidgetItem *StartNode, const QString &newftskey,
                                    const TTreeNodeDataClass &olddata)
{
    if (!StartNode)
        return;
    // olddata must be a copy taken before the rename, not the data of StartNode itself: that key
    // is rewritten first, and the children are still matched against the old one.
    if (TTreeNodeDataClass *d = nodeData(StartNode))
        d->NodeDataInfo.Fulltextsearch =
            renameKeyPrefix(d->NodeDataInfo.Fulltextsearch, olddata.NodeDataInfo.Fulltextsearch, newftskey);
    // The same two keys serve the whole subtree, because only the leading part of each key is
    // replaced.
    for (int i = 0; i < StartNode->childCount(); ++i)
        UpdateDownFTS(StartNode->child(i), newftskey, olddata);
}

QString TBaseDbTreeView::GetFullTreeCodes(QTreeWidgetItem *StartNode) const
{
    QStringList names;
    for (QTreeWidgetItem *n = StartNode; n; n = n->parent()) {
        const TTreeNodeDataClass *d = nodeData(n);
        // Each name is followed by a bar, the last one too: B below A gives A|B|. A null StartNode
        // gives an empty string.
        names.prepend((d ? d->NodeDataInfo.NodeName : n->text(0)) + QLatin1Char('|'));
    }
    return names.join(QString());
}

bool TBaseDbTreeView::GetFullLeveCodes(QString &odata)
{
    QTreeWidgetItem *node = currentItem();
    if (!node) {
        prompter().showError(noSelectionText());
        return false;
    }
    QStringList codes;
    for (QTreeWidgetItem *n = node; n; n = n->parent()) {
        const TTreeNodeDataClass *d = nodeData(n);
        // The codes are joined from the root down without a separator: 02 below 01 gives 0102. A
        // node without data adds nothing.
        codes.prepend(d ? d->NodeDataInfo.NodeLeveCode : QString());
    }
    odata = codes.join(QString());
    return true;
}

QString TBaseDbTreeView::GetShortTreeCode()
{
    QTreeWidgetItem *node = currentItem();
    if (!node) {
        prompter().showError(noSelectionText());
        return {};
    }
    return node->text(0);
}

bool TBaseDbTreeView::ExpandNodeByNameAndId(TExpandNodeIDType AExpandNodeID, const QString &ANodeName, int AId)
{
    Q_UNUSED(ANodeName);
    if (topLevelItemCount() == 0)
        return false;
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        const TTreeNodeDataClass *d = nodeData(*it);
        if (!d)
            continue;
        if (AExpandNodeID == tenit_MainID && d->NodeDataInfo.MainID == AId) {
            // The walk goes on after a match, so with several the last one in tree order stays
            // current. Each setCurrentItem that changes the current item also emits nodeSelected
            // through onCurrentChanged.
            setCurrentItem(*it);
            (*it)->setExpanded(true);
            for (QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent())
                p->setExpanded(true);
        } else if (AExpandNodeID == tenit_ParentID && d->NodeDataInfo.ParentID == AId) {
            setCurrentItem(*it);
        }
    }
    return true;
}

void TBaseDbTreeView::onClicked(QTreeWidgetItem *item)
{
    Q_UNUSED(item);
    QTreeWidgetItem *node = currentItem();
    // With a current node made certain here, GetFullLeveCodes cannot fail and show its message on
    // a click.
    if (!node || !FOnClickWithData)
        return;
    QString codes;
    GetFullLeveCodes(codes);
    FOnClickWithData(this, node, codes, codes);
}

void TBaseDbTreeView::onCurrentChanged(QTreeWidgetItem *current)
{
    if (!current)
        return;
    // The three numbers are written back unchanged; the call is made for the icon, which is now
    // the selected one because this item is current.
    setNodeImages(current, current->data(0, TDbTreeNode::ImageIndexRole).toInt(),
                  current->data(0, TDbTreeNode::SelectedIndexRole).toInt(),
                  current->data(0, TDbTreeNode::StateIndexRole).toInt());
    const TTreeNodeDataClass *d = nodeData(current);
    if (!d)
        return;
    const TNodeDataInfo &n = d->NodeDataInfo;
    // FillTree gives a category node a name but no key, so the name is sent in its place.
    emit nodeSelected(n.MainID, isRootCategory(current) ? n.NodeName : n.Fulltextsearch);
}

// --- drag and drop ---

bool TBaseDbTreeView::canDropOn(const QTreeWidgetItem *source, const QTreeWidgetItem *target) const
{
    // Over empty space itemAt returns null, which has no data and so refuses the drop.
    const TTreeNodeDataClass *s = nodeData(source);
    const TTreeNodeDataClass *t = nodeData(target);
    if (!s || !t || source == target)
        return false;
    // Root categories and the nodes directly below them all carry ParentID 0; a category
    // trades places only with another category.
    if (isRootCategory(source) != isRootCategory(target))
        return false;
    return s->NodeDataInfo.ParentID == t->NodeDataInfo.ParentID;
}

void TBaseDbTreeView::exchangeNodes(QTreeWidgetItem *source, QTreeWidgetItem *target)
{
    if (!source || !target || source == target)
        return;
    struct Place
    {
        QTreeWidgetItem *parent;
        int index;
        bool expanded;
    };
    auto placeOf = [this](QTreeWidgetItem *item) {
        QTreeWidgetItem *p = item->parent();
        return Place{p, p ? p->indexOfChild(item) : indexOfTopLevelItem(item), item->isExpanded()};
    };
    auto take = [this](const Place &pl) {
        return pl.parent ? pl.parent->takeChild(pl.index) : takeTopLevelItem(pl.index);
    };
    auto put = [this](const Place &pl, QTreeWidgetItem *item) {
        if (pl.parent)
            pl.parent->insertChild(pl.index, item);
        else
            insertTopLevelItem(pl.index, item);
    };
    const Place ps = placeOf(source);
    const Place pt = placeOf(target);
    // Each node moves with its own subtree, so the children stay under the node they belong to.
    const bool sourceFirst = ps.parent != pt.parent || ps.index < pt.index;
    // The later place is emptied first and filled last, so both stored indexes stay right. To
    // exchange B (1) and D (3) in A B C D, D and then B are taken, leaving A C; D put at 1 gives A
    // D C, and B put at 3 gives A D C B. Under different parents the indexes do not influence each
    // other.
    const Place &first = sourceFirst ? ps : pt;
    const Place &second = sourceFirst ? pt : ps;
    QTreeWidgetItem *atSecond = take(second);
    QTreeWidgetItem *atFirst = take(first);
    put(first, atSecond);
    put(second, atFirst);
    // Items taken out of the view lose their expanded state. first.expanded was noted from the
    // node now in atFirst, so each node gets its own state back, not that of its new place.
    atFirst->setExpanded(first.expanded);
    atSecond->setExpanded(second.expanded);
    // Taking the current item out can move the current mark to another node, so it is set again.
    setCurrentItem(source);
}

void TBaseDbTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->source() == this)
        event->accept();
    else
        event->ignore();
}

void TBaseDbTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    // The dragged node is the current item. This is the test dropEvent makes, so the cursor shows
    // beforehand whether the drop will be taken.
    if (event->source() == this && canDropOn(currentItem(), itemAt(event->position().toPoint()))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TBaseDbTreeView::dropEvent(QDropEvent *event)
{
    QTreeWidgetItem *source = currentItem();
    QTreeWidgetItem *target = itemAt(event->position().toPoint());
    if (event->source() != this || !canDropOn(source, target)) {
        event->ignore();
        return;
    }
    // A copy action: the drag must not remove the dragged node when it ends.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Emitted before the exchange, so a directly connected handler still finds both nodes in their
    // old places.
    emit nodeDropped(source, target);
    exchangeNodes(source, target);
}
