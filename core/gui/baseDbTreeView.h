#pragma once

#include <functional>
#include <memory>

#include <QIcon>
#include <QList>
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "core/db/unittreerows.h"
#include "core/types/typedefvclc.h"

class TCashDbserivce;

enum TExpandNodeIDType : int { tenit_MainID, tenit_ParentID };

// A node of the management tree: it owns the node's data. Root categories carry MainID 0.
class TDbTreeNode final : public QTreeWidgetItem
{
public:
    static constexpr int ItemType = QTreeWidgetItem::UserType + 132;
    // Image indexes into the view's image list; -1 is no image.
    static constexpr int ImageIndexRole = Qt::UserRole + 1;
    static constexpr int SelectedIndexRole = Qt::UserRole + 2;
    static constexpr int StateIndexRole = Qt::UserRole + 3;

    TDbTreeNode() : QTreeWidgetItem(ItemType) {}

    std::unique_ptr<TTreeNodeDataClass> Data;
};

// The tree view that fills itself from UNITTREE below the root categories of BigCat, keeps one
// node-data object per node and computes the nodes' path keys. The service is not owned; only
// the main thread uses the view. Fill errors of the database throw DbError out of FillTree
// with the tree left empty and unfilled.
class TBaseDbTreeView : public QTreeWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBaseDbTreeView)

public:
    // Addnode is offered to the handler; its answer does not stop the node.
    using TAddTreeNodeDataEvent =
        std::function<void(TBaseDbTreeView *Sender, QTreeWidgetItem *ATreeNode,
                           TTreeNodeDataClass *ANodeData, bool &Addnode)>;
    using TTreeNodeWithCodeEvent =
        std::function<void(TBaseDbTreeView *Sender, QTreeWidgetItem *ATreeNode,
                           const QString &TreeCode, const QString &LeveCode)>;

    explicit TBaseDbTreeView(TCashDbserivce *service, QWidget *parent = nullptr);
    ~TBaseDbTreeView() override;

    TCashDbserivce *CashDbserivce() const { return FCashDbserivce; }
    void setCashDbserivce(TCashDbserivce *service) { FCashDbserivce = service; }
    void setOnBeforeAddTreeNodeData(TAddTreeNodeDataEvent e) { FOnBeforeAddTreeNodeData = std::move(e); }
    void setOnClickWithData(TTreeNodeWithCodeEvent e) { FOnClickWithData = std::move(e); }
    bool TreeFilled() const { return FTreeFilled; }
    const TNodeRecTableInfo &NodeRecTableInfo() const { return FNodeRecTableInfo; }
    void setNodeRecTableInfo(const TNodeRecTableInfo &info) { FNodeRecTableInfo = info; }
    // The root categories, in the order they are shown; the owner loads them from ROOTLIST.
    QStringList &BigCat() { return BigCatList; }
    // Index 0 is the image of a node with an icon file, 1 the selected image of a root
    // category. Defaults to the style's closed and open folder.
    void setImages(const QList<QIcon> &images) { m_images = images; }

    // Builds the tree when the service has an open connection and force is set or the tree is
    // not filled yet.
    void FillTree(bool force);
    void FreeTreeAllNodeData();
    void FreeAllTree();

    // In memory only: StartNode's and its descendants' keys that start with olddata's key
    // (as whole path elements) get newftskey in its place.
    void UpdateDownFTS(QTreeWidgetItem *StartNode, const QString &newftskey, const TTreeNodeDataClass &olddata);
    // The names from the root category down to StartNode, each followed by '|'.
    QString GetFullTreeCodes(QTreeWidgetItem *StartNode) const;
    // The level codes from the root down to the selected node; false, with an error box, when
    // nothing is selected.
    bool GetFullLeveCodes(QString &odata);
    // The selected node's text; with nothing selected an error box and an empty text.
    QString GetShortTreeCode();
    bool ExpandNodeByNameAndId(TExpandNodeIDType AExpandNodeID, const QString &ANodeName, int AId);

    static TTreeNodeDataClass *nodeData(const QTreeWidgetItem *item);
    TTreeNodeDataClass *selectedNodeData() const { return nodeData(currentItem()); }

    // Drag and drop: a node may be dropped only on a node with data and the same ParentID;
    // the two then exchange places (each with its subtree) and the dragged node stays selected.
    bool canDropOn(const QTreeWidgetItem *source, const QTreeWidgetItem *target) const;
    void exchangeNodes(QTreeWidgetItem *source, QTreeWidgetItem *target);

signals:
    // The selected node changed: its MAINID (0 for a root category) and its key (the
    // category's name for a root category). The module list follows it.
    void nodeSelected(int mainid, const QString &fulltextsearch);
    // A node was dropped on another; raised before the two exchange places.
    void nodeDropped(QTreeWidgetItem *source, QTreeWidgetItem *target);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

    TDbTreeNode *newNode(const QString &text, std::unique_ptr<TTreeNodeDataClass> data);
    void setNodeImages(QTreeWidgetItem *item, int image, int selected, int state);

private:
    void fillChildren(QTreeWidgetItem *parent, int parentId, const QString &bigcat, const TUnitTreeRows &rows,
                      QSet<int> &visited);
    void onClicked(QTreeWidgetItem *item);
    void onCurrentChanged(QTreeWidgetItem *current);

    TCashDbserivce *FCashDbserivce = nullptr;
    TAddTreeNodeDataEvent FOnBeforeAddTreeNodeData;
    TTreeNodeWithCodeEvent FOnClickWithData;
    bool FTreeFilled = false;
    TNodeRecTableInfo FNodeRecTableInfo;
    QStringList BigCatList;
    QList<QIcon> m_images;
};
