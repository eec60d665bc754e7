#pragma once

#include <memory>

#include <QDialog>

class QAction;
class QPushButton;
class TCashDbTreeView;
class TCashDbserivce;
class TTreeNodeDataClass;

// Lets another window pick a node of the management tree. "确定" is enabled only while a node
// is selected.
class Tselmantreew final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tselmantreew)

public:
    explicit Tselmantreew(TCashDbserivce *service, QWidget *parent = nullptr);

    // Reads the tree (actinitmtree).
    void initself();
    // The selected node's key, or a root category's name; empty with nothing selected.
    QString GetMTreeNodeStr() const;
    bool GetMtreeNodeInfo(TTreeNodeDataClass *ANodeData) const;

    TCashDbTreeView *CashDbTreeView1 = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QAction *actinitmtree = nullptr;

private:
    void refreshTree();
    void updateOk();
};

// The selector of the start-up: created and initialised, so its tree is there when a window
// first asks for a node. A database that is not open is not read (the operator refreshes the
// tree once it is).
std::unique_ptr<Tselmantreew> newTreeNodeSelector(TCashDbserivce *service);
