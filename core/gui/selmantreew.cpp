#include "selmantreew.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/db/cashDbservice.h"
#include "core/db/dberror.h"
#include "core/gui/cashDbTreeView.h"
#include "core/helpers/prompter.h"

Tselmantreew::Tselmantreew(TCashDbserivce *service, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("选择管理树节点"));
    CashDbTreeView1 = new TCashDbTreeView(service, this);
    CashDbTreeView1->setObjectName(QStringLiteral("CashDbTreeView1"));
    CashDbTreeView1->setDragEnabled(false);
    CashDbTreeView1->setAcceptDrops(false);
    CashDbTreeView1->setDragDropMode(QAbstractItemView::NoDragDrop);
    actinitmtree = new QAction(QStringLiteral("刷新管理树"), this);
    connect(actinitmtree, &QAction::triggered, this, &Tselmantreew::refreshTree);
    okButton = new QPushButton(QStringLiteral("确定"), this);
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("放弃"), this);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(CashDbTreeView1, &QTreeWidget::currentItemChanged, this, &Tselmantreew::updateOk);

    auto *refresh = new QToolButton(this);
    refresh->setDefaultAction(actinitmtree);
    refresh->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(refresh);
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(CashDbTreeView1, 1);
    layout->addLayout(buttons);
    resize(360, 480);
    updateOk();
}

void Tselmantreew::initself()
{
    actinitmtree->trigger();
}

std::unique_ptr<Tselmantreew> newTreeNodeSelector(TCashDbserivce *service)
{
    auto w = std::make_unique<Tselmantreew>(service);
    if (service && service->SqlConnection().isOpen())
        w->initself();
    return w;
}

void Tselmantreew::refreshTree()
{
    TCashDbserivce *service = CashDbTreeView1->CashDbserivce();
    if (!service)
        return;
    try {
        // Read afresh: the dictionary read appends, and a second refresh must not show every
        // category twice.
        CashDbTreeView1->BigCat().clear();
        service->getdefdata_list(QStringLiteral("ROOTLIST"), CashDbTreeView1->BigCat());
        CashDbTreeView1->FillTree(true);
    } catch (const DbError &e) {
        prompter().showError(e.text());
    }
    updateOk();
}

void Tselmantreew::updateOk()
{
    okButton->setEnabled(CashDbTreeView1->currentItem() != nullptr);
}

QString Tselmantreew::GetMTreeNodeStr() const
{
    const QTreeWidgetItem *item = CashDbTreeView1->currentItem();
    const TTreeNodeDataClass *data = TBaseDbTreeView::nodeData(item);
    if (!data)
        return {};
    return item->parent() ? data->NodeDataInfo.Fulltextsearch : data->NodeDataInfo.NodeName;
}

bool Tselmantreew::GetMtreeNodeInfo(TTreeNodeDataClass *ANodeData) const
{
    Q_UNUSED(ANodeData);
    return false;
}
