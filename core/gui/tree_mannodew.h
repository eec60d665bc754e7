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
    // Why a node cannot take this name (empty when it can): '|' separates the names of a
    // node's path in its key, so a name holding one would make the key of another path.
    static QString nodeNameRefusal(const QString &name);
    // A new or changed name that is refused keeps the dialog open and says why.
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
};
