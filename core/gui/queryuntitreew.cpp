#include "queryuntitreew.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/db/basedbservicec.h"
#include "core/db/cashDbservice.h"
#include "core/db/dberror.h"
#include "core/db/unittreerows.h"
#include "core/helpers/prompter.h"

namespace {

struct ColumnDef
{
    const char *field;
    const char *title;
};

const ColumnDef kColumns[TUnitTreeQueryModel::ColumnCount] = {
    {"MAINID", "主标识"},
    {"NODENAME", "结点名称"},
    {"FULLTEXTSEARCH", "隶属于"},
    {"NODEBIGCAT", "根结点"},
    {"SORTID", "排序编号"},
};

} // namespace

TUnitTreeQueryModel::TUnitTreeQueryModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void TUnitTreeQueryModel::setRows(std::vector<QSqlRecord> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int TUnitTreeQueryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TUnitTreeQueryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TUnitTreeQueryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()) || index.column() >= ColumnCount
        || role != Qt::DisplayRole)
        return {};
    const QSqlRecord &r = m_rows[size_t(index.row())];
    const QString field = QLatin1String(kColumns[index.column()].field);
    if (index.column() == ColMainId || index.column() == ColSortId)
        return TBasedbserivce_class::fieldInt(r, field);
    return TBasedbserivce_class::fieldText(r, field);
}

QVariant TUnitTreeQueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromUtf8(kColumns[section].title);
}

Tqueryuntitreew::Tqueryuntitreew(TCashDbserivce *service, QWidget *parent)
    : QDialog(parent)
    , SelfCashDbserivce(service)
{
    setWindowTitle(QStringLiteral("查询管理树"));
    auto *label = new QLabel(QStringLiteral("查询关键字（支持模糊查询）："), this);
    lbledtUnittree = new QLineEdit(this);
    lbledtUnittree->setObjectName(QStringLiteral("lbledtUnittree"));
    label->setBuddy(lbledtUnittree);

    act_startquery = new QAction(QStringLiteral("开始查询"), this);
    act_showall = new QAction(QStringLiteral("全部显示"), this);
    act_gotogui = new QAction(QStringLiteral("在界面中定位"), this);
    connect(act_startquery, &QAction::triggered, this, &Tqueryuntitreew::startQuery);
    connect(act_gotogui, &QAction::triggered, this, [this] {
        GQueryACTMode = qam_goto;
        accept();
    });

    m_model = new TUnitTreeQueryModel(this);
    grid = new QTableView(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setModel(m_model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->horizontalHeader()->setStretchLastSection(true);
    connect(grid, &QTableView::doubleClicked, act_gotogui, &QAction::trigger);

    auto *top = new QHBoxLayout;
    top->addWidget(label);
    top->addWidget(lbledtUnittree, 1);
    for (QAction *a : {act_startquery, act_showall, act_gotogui}) {
        auto *b = new QToolButton(this);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        top->addWidget(b);
    }
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(grid, 1);
    resize(640, 400);
}

void Tqueryuntitreew::intself()
{
    GQueryUnitSql = unitTreeSearchSql();
    GQueryACTMode = qam_none;
}

void Tqueryuntitreew::startQuery()
{
    if (!SelfCashDbserivce)
        return;
    try {
        m_model->setRows(searchUnitTree(SelfCashDbserivce->SqlConnection(), lbledtUnittree->text()));
        m_queryOpen = true;
    } catch (const DbError &e) {
        m_model->setRows({});
        m_queryOpen = false;
        prompter().showError(e.text());
        return;
    }
    if (m_model->rowCount() > 0)
        grid->setCurrentIndex(m_model->index(0, 0));
}

bool Tqueryuntitreew::GetResList(QStringList &odata) const
{
    if (m_queryOpen && m_model->rowCount() > 0) {
        const QModelIndex current = grid->currentIndex();
        const int row = current.isValid() ? current.row() : 0;
        odata.append(QString::number(m_model->index(row, TUnitTreeQueryModel::ColMainId).data().toInt()));
    }
    return !odata.isEmpty();
}
