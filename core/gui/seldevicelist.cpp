#include "core/gui/seldevicelist.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

#include "core/db/basedbservicec.h"
#include "core/db/dberror.h"

Tseldevicelist::Tseldevicelist(TBasedbserivce_class *service, QWidget *parent) : QDialog(parent), m_service(service)
{
    setWindowTitle(QStringLiteral("选择产品"));
    list = new QListWidget(this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(list);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (list->currentRow() >= 0)
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

int Tseldevicelist::fill(const QString &DEVLST)
{
    list->clear();
    m_products.clear();
    if (!m_service)
        return 0;
    TDeviceDefList products;
    try {
        m_service->GetDevListObjByDEVLST(DEVLST, products);
    } catch (const std::exception &e) {
        qWarning("product list %s: %s", qPrintable(DEVLST), qPrintable(DbError::textOf(e)));
    }
    for (const auto &p : products) {
        m_products << p.second.ADeviceDef;
        list->addItem(p.second.ADeviceDef.DEVNAME);
    }
    if (!m_products.isEmpty())
        list->setCurrentRow(0);
    return int(m_products.size());
}

bool Tseldevicelist::selected(TDeviceDef &odata) const
{
    const int row = list->currentRow();
    if (row < 0 || row >= m_products.size())
        return false;
    odata = m_products[row];
    return true;
}
