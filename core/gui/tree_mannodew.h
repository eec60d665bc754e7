#pragma once

#include <QDialog>

#include "core/db/dbservicetypes.h"
#include "core/types/typedefvclc.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The node dialog of the management tree: new, edit or confirm the deletion of one node.
// "确定" closes it with the yes (accepted) result.
class Ttree_mannodew final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Ttree_mannodew)

public:
    explicit Ttree_mannodew(QWidget *parent = nullptr);

    // Remembers the node data (not owned) and sets the controls for the mode.
    void Buildintf(TTreeNodeDataClass *ATreeNodeData, TManNodeMode AManNodeMode);
    // With mnm_new the typed name becomes the node's name; otherwise nothing.
    void GetTreeNodeData(TTreeNodeDataClass *ATreeNodeData, TManNodeMode AManNodeMode) const;
    // The name as typed in the dialog.
    QString nodeNameText() const;
    // Why a node cannot take this name (empty when it can): empty or blank, longer than its
    // column, or holding '|', which separates the names of a node's path in its key, so a name
    // holding one would make the key of another path.
    static QString nodeNameRefusal(const QString &name);
    // The longest key below the node, past the node's own key (0 without nodes below): a new
    // name must leave room for those keys too.
    void setSubtreeTail(qsizetype chars) { m_subtreeTail = chars; }
    // Why the typed name cannot be stored: the name itself, or the key it would give the node
    // (the parent's key, the name and the longest key below). Empty when it can.
    QString refusal() const;
    // A new or changed name that is refused keeps the dialog open, with what was typed, and
    // says why.
    void accept() override;

    QLabel *ShowMnm = nullptr;
    QLineEdit *nodename = nullptr;
    QLineEdit *parentname = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;

    QString FRfmFile;
    TTreeNodeDataClass *GNewTreeNodeData = nullptr;
    TNodeDataInfo GNodeDataInfo;

private:
    TManNodeMode m_mode = mnm_list;
    QString m_keyPrefix;
    qsizetype m_subtreeTail = 0;
};
