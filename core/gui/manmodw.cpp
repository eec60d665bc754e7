#include "manmodw.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/db/cashDbservice.h"

Tmanmodw::Tmanmodw(TCashDbserivce *service, TManNodeMode mode, QWidget *parent)
    : QDialog(parent)
    , m_mode(mode)
{
    setWindowTitle(QStringLiteral("选择模块类型"));
    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("放弃"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    ok->setEnabled(false);
    connect(m_list, &QListWidget::currentRowChanged, ok, [ok](int row) { ok->setEnabled(row >= 0); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(buttons);

    if (service) {
        TLVNodeDataList kinds;
        service->GetModuleListfromDb(kinds);
        for (const auto &entry : kinds) {
            m_kinds.append(entry.second);
            m_list->addItem(entry.first);
        }
    }
}

bool Tmanmodw::GetSelMod(TLVNodeDataClass &odata) const
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_kinds.size())
        return false;
    odata = m_kinds.at(row);
    return true;
}

bool Tmanmodw::selectKind(const QString &modhandle)
{
    for (qsizetype i = 0; i < m_kinds.size(); ++i) {
        if (m_kinds.at(i).ModuleInfo.modhandle == modhandle) {
            m_list->setCurrentRow(int(i));
            return true;
        }
    }
    return false;
}
