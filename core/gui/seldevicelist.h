#pragma once

#include <QDialog>

#include "core/db/dbservicetypes.h"

class QListWidget;
class TBasedbserivce_class;

// The product picker ("选择产品"): the products of one device list (DEVICEDEF), one to be
// chosen. Main thread.
class Tseldevicelist final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tseldevicelist)

public:
    explicit Tseldevicelist(TBasedbserivce_class *service, QWidget *parent = nullptr);

    // Fills the list with the products of DEVLST; the number shown. The first is selected.
    int fill(const QString &DEVLST);
    // The chosen product; false when none is selected.
    bool selected(TDeviceDef &odata) const;

    QListWidget *list = nullptr;

private:
    TBasedbserivce_class *m_service;
    QList<TDeviceDef> m_products;
};
