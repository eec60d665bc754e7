#pragma once

#include <functional>
#include <memory>

#include "core/gui/baseDbTreeView.h"
#include "core/gui/queryuntitreew.h"

class QDialog;
class Ttree_mannodew;

// The management tree with the operator's commands: append, edit and delete a node, add and
// delete a root category, search. The commands run on the main thread; a database error
// throws DbError out of the command with the tree unchanged (the owner shows it).
class TCashDbTreeView final : public TBaseDbTreeView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCashDbTreeView)

public:
    using TAtfterQuery = std::function<void(TCashDbTreeView *Sender, TQueryACTMode qam,
                                            QStringList *Withdata, int WithDatasize)>;
    using TBeforeUpdateTreeNodeEvent = std::function<void(
        TCashDbTreeView *Sender, QTreeWidgetItem *ATreeNode, const QString &FullTreeCode,
        const QString &TreeCode, const QString &NewTreeCode, const QString &FullLeveCodeLeveCode,
        const QString &LeveCode, const QString &NewLeveCode)>;
    // The handlers may supply the dialog (the view frees it when the command ends).
    using TNeedDelNodeFrmEvent =
        std::function<void(Ttree_mannodew *&DelNodeForm, TTreeNodeDataClass *ANodeData, bool &delnode)>;
    using TNeedAppendNodeFrmEvent = std::function<void(Ttree_mannodew *&Afrm, TTreeNodeDataClass *ANodeData,
                                                       int &parentId, bool &appendnode)>;
    using TNeedEditNodeFrmEvent =
        std::function<void(Ttree_mannodew *&EditNodeForm, TTreeNodeDataClass *ANodeData, bool &editnode)>;
    // Shows a dialog modally and answers its result; tests answer without an event loop.
    using DialogRunner = std::function<int(QDialog &dialog)>;

    explicit TCashDbTreeView(TCashDbserivce *service, QWidget *parent = nullptr);
    ~TCashDbTreeView() override;

    void setOnAtfterQuery(TAtfterQuery e) { FOnAtfterQuery = std::move(e); }
    void setOnBeforeDelNode(TTreeNodeWithCodeEvent e) { FOnBeforeDelNode = std::move(e); }
    void setOnAfterDelNode(TTreeNodeWithCodeEvent e) { FOnAfterDelNode = std::move(e); }
    void setOnBeforeEditNode(TBeforeUpdateTreeNodeEvent e) { FOnBeforeEditNode = std::move(e); }
    void setOnAfterEditNode(TTreeNodeWithCodeEvent e) { FOnAfterEditNode = std::move(e); }
    void setOnAfterAppendNode(TTreeNodeWithCodeEvent e) { FOnAfterAppendNode = std::move(e); }
    void setOnNeedAppendNodeFrm(TNeedAppendNodeFrmEvent e) { FOnNeedAppendNodeFrm = std::move(e); }
    void setOnNeedADelNodeFrm(TNeedDelNodeFrmEvent e) { FOnNeedDelNodeFrm = std::move(e); }
    void setOnNeedEditNodeFrm(TNeedEditNodeFrmEvent e) { FOnNeedEditNodeFrm = std::move(e); }
    void setDialogRunner(DialogRunner runner);

    // Each answers true when it changed the tree (and the database).
    bool AppendNode();
    bool EditSelNode();
    bool DelSelNode();
    // Asks for a new root category; the caller refills the tree when it answers true.
    bool AppendRootList();
    bool DeleteRootList();
    bool QueryUnitTree();

    // Reads the root categories from ROOTLIST and fills the tree anew.
    void ReloadTree();
    // The node commands as the view's context menu, and "go to" for the node search. A command
    // that fails is told through the prompter; none lets an exception reach the event loop.
    void installContextActions();

    Tqueryuntitreew *Gqueryuntitreew = nullptr;

private:
    int runDialog(QDialog &dialog);
    bool refuseNodeName(const Ttree_mannodew &form);
    // How far the longest key below item reaches past item's own key.
    qsizetype subtreeTail(QTreeWidgetItem *item) const;

    TAtfterQuery FOnAtfterQuery;
    TTreeNodeWithCodeEvent FOnBeforeDelNode;
    TTreeNodeWithCodeEvent FOnAfterDelNode;
    TBeforeUpdateTreeNodeEvent FOnBeforeEditNode;
    TTreeNodeWithCodeEvent FOnAfterEditNode;
    TTreeNodeWithCodeEvent FOnAfterAppendNode;
    TNeedDelNodeFrmEvent FOnNeedDelNodeFrm;
    TNeedAppendNodeFrmEvent FOnNeedAppendNodeFrm;
    TNeedEditNodeFrmEvent FOnNeedEditNodeFrm;
    DialogRunner m_runDialog;
    bool m_queryReady = false;
};
