#pragma once

#include <QDialog>
#include <QSqlDatabase>

#include "sqlgw/trtodbdef.h"

class QLineEdit;
class QPushButton;
class QTableWidget;
class TSqlGWServer;

// The device window of a database gateway module: the devices that spoke to the gateway
// unregistered, approving one into the module's registered devices with the table its data
// goes to, and removing a registered device. Main thread; reads the console database.
class Tmantdtdbw final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tmantdtdbw)

public:
    explicit Tmantdtdbw(QWidget *parent = nullptr);

    // The module's settings, the console database and the module's listener (may be null).
    void setModule(const TTrtdb_Info &info, const QSqlDatabase &db, TSqlGWServer *server);
    // Reads both lists again.
    void refresh();
    // Registers the unregistered device of that row with the table name; false (with the reason
    // shown) when there is no such row, no table name or the database refused.
    bool approve(int row, const QString &table);
    // Removes the registered device of that row and ends its sessions without waiting for them.
    bool remove(int row);

    QTableWidget *unregistered = nullptr;
    QTableWidget *registered = nullptr;
    QLineEdit *tableName = nullptr;
    QPushButton *approveButton = nullptr;
    QPushButton *removeButton = nullptr;
    QPushButton *refreshButton = nullptr;
    QPushButton *closeButton = nullptr;

private:
    TTrtdb_Info m_info;
    QSqlDatabase m_db;
    TSqlGWServer *m_server = nullptr;
};
