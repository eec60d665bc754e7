#include "tree_mannodew.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/db/unittreerows.h"
#include "core/gui/treenames.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"

Ttree_mannodew::Ttree_mannodew(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("管理结点"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    ShowMnm = new QLabel(this);
    ShowMnm->setObjectName(QStringLiteral("ShowMnm"));
    nodename = new QLineEdit(this);
    nodename->setObjectName(QStringLiteral("nodename"));
    parentname = new QLineEdit(this);
    parentname->setObjectName(QStringLiteral("parentname"));
    parentname->setReadOnly(true);
    okButton = new QPushButton(QStringLiteral("确定"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("放弃"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("结点名称："), nodename);
    form->addRow(QStringLiteral("所属上级结点："), parentname);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ShowMnm);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

void Ttree_mannodew::Buildintf(TTreeNodeDataClass *ATreeNodeData, TManNodeMode AManNodeMode)
{
    GNewTreeNodeData = ATreeNodeData;
    m_mode = AManNodeMode;
    if (ATreeNodeData)
        GNodeDataInfo = ATreeNodeData->NodeDataInfo;
    // The key the node gets is this followed by its name (copyguitoquery).
    m_keyPrefix = ATreeNodeData ? ATreeNodeData->NodeDataInfo.Fulltextsearch : QString();
    const QString parent = ATreeNodeData ? ATreeNodeData->ParentNodeName : QString();
    const QString name = ATreeNodeData ? ATreeNodeData->NodeDataInfo.NodeName : QString();
    parentname->setText(parent);
    switch (AManNodeMode) {
    case mnm_new:
        nodename->setReadOnly(false);
        nodename->clear();
        ShowMnm->setText(QStringLiteral("正在新建结点"));
        break;
    case mnm_edit:
        nodename->setReadOnly(false);
        nodename->setText(name);
        ShowMnm->setText(QStringLiteral("正在修改结点"));
        break;
    case mnm_delete:
        nodename->setReadOnly(true);
        nodename->setText(name);
        ShowMnm->setText(QStringLiteral("确认删除此结点吗？"));
        break;
    case mnm_list:
        break;
    }
}

void Ttree_mannodew::GetTreeNodeData(TTreeNodeDataClass *ATreeNodeData, TManNodeMode AManNodeMode) const
{
    if (ATreeNodeData && AManNodeMode == mnm_new)
        ATreeNodeData->NodeDataInfo.NodeName = nodename->text();
}

QString Ttree_mannodew::nodeNameText() const
{
    return nodename->text();
}

QString Ttree_mannodew::nodeNameRefusal(const QString &name)
{
    return treeNameRefusal(name, kNodeNameChars, QStringLiteral("msg_nodenameisnull"));
}

QString Ttree_mannodew::refusal() const
{
    const QString name = nodename->text();
    const QString byName = nodeNameRefusal(name);
    if (!byName.isEmpty())
        return byName;
    return treeKeyRefusal(treeTextChars(m_keyPrefix) + treeTextChars(name) + m_subtreeTail);
}

void Ttree_mannodew::accept()
{
    if (m_mode == mnm_new || m_mode == mnm_edit) {
        const QString why = refusal();
        if (!why.isEmpty()) {
            prompter().showMessage(why);
            return;
        }
    }
    QDialog::accept();
}
