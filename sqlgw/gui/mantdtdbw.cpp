#include "sqlgw/gui/mantdtdbw.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/gui/formwidgets.h"
#include "core/helpers/prompter.h"
#include "sqlgw/sqlgwserver.h"

namespace {

QTableWidget *grid(QWidget *parent, const char *name, const QStringList &headers)
{
    auto *t = new QTableWidget(0, int(headers.size()), parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setHorizontalHeaderLabels(headers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

// Fills t from the query's rows; the first column's item keeps the row's key (column 0 of the
// query) and the values in order.
void fill(QTableWidget *t, QSqlQuery &q)
{
    t->setRowCount(0);
    while (q.next()) {
        const int row = t->rowCount();
        t->insertRow(row);
        QVariantList values;
        for (int c = 0; c < t->columnCount(); ++c) {
            const QVariant v = q.value(c + 1);
            values << v;
            t->setItem(row, c, new QTableWidgetItem(v.toString()));
        }
        t->item(row, 0)->setData(Qt::UserRole, q.value(0));
        t->item(row, 0)->setData(Qt::UserRole + 1, values);
    }
    q.finish();
    fitColumns(t);
}

} // namespace

Tmantdtdbw::Tmantdtdbw(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("SQL Server网关配置"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    unregistered = grid(this, "unregistered",
                        {QStringLiteral("UID"), QStringLiteral("IP"), QStringLiteral("设备名称"),
                         QStringLiteral("最后上传时间"), QStringLiteral("端口")});
    registered = grid(this, "registered",
                      {QStringLiteral("UID"), QStringLiteral("数据表"), QStringLiteral("端口"),
                       QStringLiteral("连接数"), QStringLiteral("最后上传时间"), QStringLiteral("写入状态")});
    tableName = new QLineEdit(this);
    tableName->setObjectName(QStringLiteral("tableName"));
    approveButton = new QPushButton(QStringLiteral("注册"), this);
    removeButton = new QPushButton(QStringLiteral("删除"), this);
    refreshButton = new QPushButton(QStringLiteral("刷新"), this);
    closeButton = new QPushButton(QStringLiteral("关闭"), this);
    connect(approveButton, &QPushButton::clicked, this,
            [this] { approve(unregistered->currentRow(), tableName->text().trimmed()); });
    connect(removeButton, &QPushButton::clicked, this, [this] { remove(registered->currentRow()); });
    connect(refreshButton, &QPushButton::clicked, this, &Tmantdtdbw::refresh);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);

    auto *approveRow = new QHBoxLayout;
    approveRow->addWidget(new QLabel(QStringLiteral("数据表："), this));
    approveRow->addWidget(tableName);
    approveRow->addWidget(approveButton);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(removeButton);
    buttons->addStretch();
    buttons->addWidget(refreshButton);
    buttons->addWidget(closeButton);
    // Both grids' columns (a UID, an address, a time, a state text) fit side by side.
    resize(1100, 700);
    fitColumns(unregistered);
    fitColumns(registered);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("未注册设备"), this));
    layout->addWidget(unregistered);
    layout->addLayout(approveRow);
    layout->addWidget(new QLabel(QStringLiteral("已注册设备"), this));
    layout->addWidget(registered);
    layout->addLayout(buttons);
}

void Tmantdtdbw::setModule(const TTrtdb_Info &info, const QSqlDatabase &db, TSqlGWServer *server)
{
    m_info = info;
    m_db = db;
    m_server = server;
    refresh();
}

void Tmantdtdbw::refresh()
{
    if (!m_db.isOpen())
        return;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("select UID, UID, LASTIP, UPDEVNAME, LASTUPDATE, ATSRVPORT from TDTDB_UNREGUID "
                             "where PARENTID=:PARENTID order by LASTUPDATE desc"));
    q.bindValue(QStringLiteral(":PARENTID"), m_info.Mainid);
    if (q.exec())
        fill(unregistered, q);
    q.prepare(QStringLiteral("select MAINID, UID, DBTABLE, ATSRVPORT, CONNCNT, LASTUPDATE, WRDBSTATE from TDTDB_UID "
                             "where PARENTID=:PARENTID order by MAINID"));
    q.bindValue(QStringLiteral(":PARENTID"), m_info.Mainid);
    if (q.exec())
        fill(registered, q);
}

bool Tmantdtdbw::approve(int row, const QString &table)
{
    if (row < 0 || row >= unregistered->rowCount())
        return false;
    if (table.isEmpty()) {
        prompter().showError(QStringLiteral("请输入数据表名称"));
        return false;
    }
    const QVariantList v = unregistered->item(row, 0)->data(Qt::UserRole + 1).toList();
    const QString uid = v.value(0).toString();
    m_db.transaction();
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("insert into TDTDB_UID (PARENTID, UID, LASTIP, UPDEVNAME, DBTABLE, ATSRVPORT, CONNCNT) "
                             "values (:PARENTID, :UID, :LASTIP, :UPDEVNAME, :DBTABLE, :ATSRVPORT, 0)"));
    q.bindValue(QStringLiteral(":PARENTID"), m_info.Mainid);
    q.bindValue(QStringLiteral(":UID"), uid);
    q.bindValue(QStringLiteral(":LASTIP"), v.value(1).toString());
    q.bindValue(QStringLiteral(":UPDEVNAME"), v.value(2).toString());
    q.bindValue(QStringLiteral(":DBTABLE"), table);
    q.bindValue(QStringLiteral(":ATSRVPORT"), v.value(4).toInt());
    bool ok = q.exec();
    if (ok) {
        q.prepare(QStringLiteral("delete from TDTDB_UNREGUID where PARENTID=:PARENTID and UID=:UID"));
        q.bindValue(QStringLiteral(":PARENTID"), m_info.Mainid);
        q.bindValue(QStringLiteral(":UID"), uid);
        ok = q.exec();
    }
    const QString error = q.lastError().text();
    q.finish();
    if (!ok || !m_db.commit()) {
        m_db.rollback();
        prompter().showError(error);
        return false;
    }
    refresh();
    return true;
}

bool Tmantdtdbw::remove(int row)
{
    if (row < 0 || row >= registered->rowCount())
        return false;
    const QVariantList v = registered->item(row, 0)->data(Qt::UserRole + 1).toList();
    const QString uid = v.value(0).toString();
    const int port = v.value(2).toInt();
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("delete from TDTDB_UID where MAINID=:MAINID and PARENTID=:PARENTID"));
    q.bindValue(QStringLiteral(":MAINID"), registered->item(row, 0)->data(Qt::UserRole));
    q.bindValue(QStringLiteral(":PARENTID"), m_info.Mainid);
    if (!q.exec()) {
        prompter().showError(q.lastError().text());
        return false;
    }
    q.finish();
    // The device's sessions end now; a statement one of them runs is not waited for.
    if (m_server)
        m_server->delclient(m_info.Mainid, uid, port);
    refresh();
    return true;
}
