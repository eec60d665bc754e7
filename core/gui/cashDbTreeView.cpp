#include "cashDbTreeView.h"

#include <algorithm>
#include <functional>

#include <QAction>
#include <QDialog>

#include "core/db/cashDbservice.h"
#include "core/db/dberror.h"
#include "core/db/unittreerows.h"
#include "core/gui/inputstrw.h"
#include "core/gui/treenames.h"
#include "core/gui/tree_mannodew.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"

TCashDbTreeView::TCashDbTreeView(TCashDbserivce *service, QWidget *parent)
    : TBaseDbTreeView(service, parent)
    , Gqueryuntitreew(new Tqueryuntitreew(nullptr, this))
    , m_runDialog([](QDialog &d) { return d.exec(); })
{
}

TCashDbTreeView::~TCashDbTreeView() = default;

void TCashDbTreeView::setDialogRunner(DialogRunner runner)
{
    m_runDialog = runner ? std::move(runner) : DialogRunner([](QDialog &d) { return d.exec(); });
}

int TCashDbTreeView::runDialog(QDialog &dialog)
{
    return m_runDialog(dialog);
}

// A supplied dialog may not check the name the way Ttree_mannodew does: nothing is written then.
bool TCashDbTreeView::refuseNodeName(const Ttree_mannodew &form)
{
    const QString refusal = form.refusal();
    if (refusal.isEmpty())
        return false;
    prompter().showMessage(refusal);
    return true;
}

bool TCashDbTreeView::AppendNode()
{
    QTreeWidgetItem *selected = currentItem();
    const TTreeNodeDataClass *parentData = nodeData(selected);
    if (!parentData || !CashDbserivce())
        return false;
    auto data = std::make_unique<TTreeNodeDataClass>();
    Ttree_mannodew *supplied = nullptr;
    int parentId = parentData->NodeDataInfo.MainID;
    bool appendnode = true;
    if (FOnNeedAppendNodeFrm)
        FOnNeedAppendNodeFrm(supplied, data.get(), parentId, appendnode);
    std::unique_ptr<Ttree_mannodew> form(supplied ? supplied : new Ttree_mannodew(this));

    data->ParentNodeName = selected->text(0);
    data->NodeDataInfo.ParentID = parentData->NodeDataInfo.MainID;
    data->NodeDataInfo.NodeBigCat = parentData->NodeDataInfo.NodeBigCat;
    data->NodeDataInfo.NodeLeveCode = parentData->NodeDataInfo.NodeLeveCode;
    data->NodeDataInfo.Fulltextsearch = GetFullTreeCodes(selected);
    form->Buildintf(data.get(), mnm_new);
    if (runDialog(*form) != QDialog::Accepted || refuseNodeName(*form))
        return false;

    CashDbserivce()->processUnitTree(form->nodeNameText(), *data, nullptr, nullptr, mnm_new);
    const bool noIcon = data->NodeDataInfo.Iconfile.isEmpty();
    const QString name = data->NodeDataInfo.NodeName;
    TDbTreeNode *node = newNode(name, std::move(data));
    selected->insertChild(0, node);
    setNodeImages(node, noIcon ? -1 : 0, noIcon ? -1 : 0, -1);
    if (FOnAfterAppendNode) {
        const QString code = GetFullTreeCodes(selected);
        FOnAfterAppendNode(this, selected, code, code);
    }
    return true;
}

bool TCashDbTreeView::EditSelNode()
{
    QTreeWidgetItem *item = currentItem();
    TTreeNodeDataClass *data = nodeData(item);
    if (!data || !item->parent() || !CashDbserivce())
        return false;
    const TTreeNodeDataClass old = *data;
    // The dialog works on a copy: a cancelled or failed edit leaves the node as it was.
    TTreeNodeDataClass edited = *data;
    Ttree_mannodew *supplied = nullptr;
    bool editnode = true;
    if (FOnNeedEditNodeFrm)
        FOnNeedEditNodeFrm(supplied, &edited, editnode);
    std::unique_ptr<Ttree_mannodew> form(supplied ? supplied : new Ttree_mannodew(this));

    edited.NodeDataInfo.Fulltextsearch = GetFullTreeCodes(item->parent());
    edited.ParentNodeName = item->parent()->text(0);
    form->Buildintf(&edited, mnm_edit);
    form->setSubtreeTail(subtreeTail(item));
    if (runDialog(*form) != QDialog::Accepted || refuseNodeName(*form))
        return false;

    form->GetTreeNodeData(&edited, mnm_edit);
    if (FOnBeforeEditNode) {
        const TNodeDataInfo &n = edited.NodeDataInfo;
        FOnBeforeEditNode(this, item, n.Fulltextsearch, n.NodeName, n.NodeName, QString(), n.NodeLeveCode,
                          n.NodeLeveCode);
    }
    CashDbserivce()->processUnitTree(form->nodeNameText(), edited, nodeData(item->parent()), &old, mnm_edit);
    *data = edited;
    item->setText(0, data->NodeDataInfo.NodeName);
    UpdateDownFTS(item, data->NodeDataInfo.Fulltextsearch, old);
    if (FOnAfterEditNode)
        FOnAfterEditNode(this, item, data->NodeDataInfo.Fulltextsearch, data->NodeDataInfo.Fulltextsearch);
    if (item == currentItem())
        emit nodeSelected(data->NodeDataInfo.MainID, data->NodeDataInfo.Fulltextsearch);
    return true;
}

bool TCashDbTreeView::DelSelNode()
{
    QTreeWidgetItem *item = currentItem();
    TTreeNodeDataClass *data = nodeData(item);
    if (!data || !item->parent() || !CashDbserivce())
        return false;
    if (item->childCount() > 0) {
        prompter().showMessage(formatMsg(QStringLiteral("结点: %s 不为空"), {item->text(0)}));
        return false;
    }
    // Its modules would be left pointing at no node, still running, reachable only through the
    // root category: they go first, each by the operator.
    if (const int modules = moduleCountOfNode(CashDbserivce()->SqlConnection(), data->NodeDataInfo.MainID);
        modules > 0) {
        prompter().showMessage(getmsgstr(QStringLiteral("msg_nodehasmodules"), {item->text(0), QString::number(modules)}));
        return false;
    }
    data->ParentNodeName = item->parent()->text(0);
    Ttree_mannodew *supplied = nullptr;
    bool delnode = true;
    if (FOnNeedDelNodeFrm)
        FOnNeedDelNodeFrm(supplied, data, delnode);
    std::unique_ptr<Ttree_mannodew> form(supplied ? supplied : new Ttree_mannodew(this));
    form->Buildintf(data, mnm_delete);
    if (runDialog(*form) != QDialog::Accepted)
        return false;

    const QString treeCode = GetFullTreeCodes(item);
    QString leveCode;
    GetFullLeveCodes(leveCode);
    if (FOnBeforeDelNode)
        FOnBeforeDelNode(this, item, treeCode, leveCode);
    CashDbserivce()->processUnitTree(form->nodeNameText(), *data, nullptr, nullptr, mnm_delete);
    // Told only once the row is gone, so a failed delete is never reported as done.
    if (FOnAfterDelNode)
        FOnAfterDelNode(this, item, treeCode, leveCode);
    delete item;
    return true;
}

bool TCashDbTreeView::AppendRootList()
{
    if (!CashDbserivce())
        return false;
    Tinputstrw dialog(this);
    dialog.SetInputmsg(QStringLiteral("msg_appendrootlist"));
    for (;;) {
        if (runDialog(dialog) != QDialog::Accepted)
            return false;
        const QString name = dialog.inputText();
        // A blank name is no category either: the dictionary read skips blank entries, so it
        // could never be shown or removed again. The name is the first element of every key
        // below it and is stored in each node's category column. Asked again with the text kept.
        const QString refusal = treeNameRefusal(name, kRootNameChars, QStringLiteral("msg_inputrootlistisnull"));
        if (!refusal.isEmpty()) {
            prompter().showMessage(refusal);
            continue;
        }
        return CashDbserivce()->processRootList(name, QString(), mnm_new);
    }
}

bool TCashDbTreeView::DeleteRootList()
{
    QTreeWidgetItem *item = currentItem();
    const TTreeNodeDataClass *data = nodeData(item);
    if (!data || !CashDbserivce())
        return false;
    if (item->childCount() > 0) {
        prompter().showMessage(getmsgstr(QStringLiteral("msg_rootnotisnull")));
        return false;
    }
    if (item->parent() || data->NodeDataInfo.MainID != 0)
        return false;
    return CashDbserivce()->processRootList(data->NodeDataInfo.NodeName, QString(), mnm_delete);
}

bool TCashDbTreeView::QueryUnitTree()
{
    if (!m_queryReady) {
        Gqueryuntitreew->SelfCashDbserivce = CashDbserivce();
        Gqueryuntitreew->intself();
        m_queryReady = true;
    }
    // Each search starts without a mode: closing the dialog is no request to go to a node,
    // whatever the previous search ended with.
    Gqueryuntitreew->GQueryACTMode = qam_none;
    runDialog(*Gqueryuntitreew);
    if (FOnAtfterQuery) {
        QStringList found;
        Gqueryuntitreew->GetResList(found);
        FOnAtfterQuery(this, Gqueryuntitreew->GQueryACTMode, &found, SIZE_OBJREF);
    }
    return true;
}

qsizetype TCashDbTreeView::subtreeTail(QTreeWidgetItem *item) const
{
    const TTreeNodeDataClass *data = nodeData(item);
    if (!data)
        return 0;
    const qsizetype own = treeTextChars(data->NodeDataInfo.Fulltextsearch);
    qsizetype tail = 0;
    std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QTreeWidgetItem *child = node->child(i);
            if (const TTreeNodeDataClass *d = nodeData(child))
                tail = std::max(tail, treeTextChars(d->NodeDataInfo.Fulltextsearch) - own);
            walk(child);
        }
    };
    walk(item);
    return tail;
}

void TCashDbTreeView::ReloadTree()
{
    if (!CashDbserivce())
        return;
    BigCat().clear();
    CashDbserivce()->getdefdata_list(QStringLiteral("ROOTLIST"), BigCat());
    FillTree(true);
}

void TCashDbTreeView::installContextActions()
{
    setContextMenuPolicy(Qt::ActionsContextMenu);
    // Root-category changes rebuild the tree; the node commands change it themselves.
    auto action = [this](const QString &text, bool (TCashDbTreeView::*command)(), bool reload) {
        auto *a = new QAction(text, this);
        connect(a, &QAction::triggered, this, [this, command, reload] {
            try {
                if ((this->*command)() && reload)
                    ReloadTree();
            } catch (const std::exception &e) {
                prompter().showError(DbError::textOf(e));
            }
        });
        addAction(a);
    };
    action(QStringLiteral("添加结点"), &TCashDbTreeView::AppendNode, false);
    action(QStringLiteral("编辑结点"), &TCashDbTreeView::EditSelNode, false);
    action(QStringLiteral("删除结点"), &TCashDbTreeView::DelSelNode, false);
    action(QStringLiteral("添加分类"), &TCashDbTreeView::AppendRootList, true);
    action(QStringLiteral("删除分类"), &TCashDbTreeView::DeleteRootList, true);
    action(QStringLiteral("查询结点"), &TCashDbTreeView::QueryUnitTree, false);
    // "Go to" in the node search selects the node it found.
    setOnAtfterQuery([](TCashDbTreeView *sender, TQueryACTMode qam, QStringList *found, int) {
        if (qam == qam_goto && found && !found->isEmpty())
            sender->ExpandNodeByNameAndId(tenit_MainID, QString(), found->constFirst().toInt());
    });
}
