/*
 * Shows the alarm records of one period in a flat table, with a toolbar above and a status line
 * below. A period action leads to setPeriod, which stores the period and calls refresh; refresh
 * asks the record reader for the rows of that period and hands them to the model, from which the
 * table draws. A failed read leaves the model as it is and puts the error text on the status line.
 * The constructor reads nothing, so the table stays empty until the first refresh or setPeriod.
 */
#include "alarmview.h"

#include <QAction>
#include <QActionGroup>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/db/dberror.h"

TAlarmRecModel::TAlarmRecModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void TAlarmRecModel::setRecords(std::vector<TAlarmRecord> records)
{
    // The swap has to sit between the two reset calls: they make the view drop its indexes and ask
    // for the row count again, so none of them still refers to the old vector.
    beginResetModel();
    m_records = std::move(records);
    endResetModel();
}

int TAlarmRecModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent means a cell, and a cell has no rows below it.
    return parent.isValid() ? 0 : int(m_records.size());
}

int TAlarmRecModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TAlarmRecModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_records.size()) || role != Qt::DisplayRole)
        return {};
    const TAlarmRecord &r = m_records[size_t(index.row())];
    switch (index.column()) {
    case ColTime:
        // Without an AM/PM mark hh counts 24 hours: five past two in the afternoon shows as
        // 14:05:00.
        return r.RECDATETIME.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case ColModule:
        return r.MODNAME;
    case ColPoint:
        return r.ACTNAME;
    case ColTitle:
        return r.FRM_TITLE;
    case ColMemo:
        return r.ACTMEMO;
    case ColPlace:
        return r.FULLTEXTSEARCH;
    default:
        return {};
    }
}

QVariant TAlarmRecModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColTime:
        return QStringLiteral("时间");
    case ColModule:
        return QStringLiteral("模块");
    case ColPoint:
        return QStringLiteral("点");
    case ColTitle:
        return QStringLiteral("标题");
    case ColMemo:
        return QStringLiteral("说明");
    case ColPlace:
        return QStringLiteral("位置");
    default:
        return {};
    }
}

TAlarmView::TAlarmView(TBasedbserivce_class *service, QWidget *parent)
    : QWidget(parent)
    , m_records(service)
    , m_model(new TAlarmRecModel(this))
    , m_table(new QTableView(this))
    , m_status(new QLabel(this))
{
    auto *bar = new QToolBar(this);
    auto *group = new QActionGroup(this);
    group->setExclusive(true);
    m_today = bar->addAction(QStringLiteral("今天"));
    m_week = bar->addAction(QStringLiteral("本周"));
    m_month = bar->addAction(QStringLiteral("本月"));
    for (QAction *a : {m_today, m_week, m_month}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    // Agrees with the initial m_period. setChecked does not emit triggered, so no read starts
    // here.
    m_today->setChecked(true);
    bar->addSeparator();
    m_refresh = bar->addAction(QStringLiteral("刷新"));

    connect(m_refresh, &QAction::triggered, this, &TAlarmView::refresh);
    connect(m_today, &QAction::triggered, this, [this] { setPeriod(TAlarmPeriod::Today); });
    connect(m_week, &QAction::triggered, this, [this] { setPeriod(TAlarmPeriod::ThisWeek); });
    connect(m_month, &QAction::triggered, this, [this] { setPeriod(TAlarmPeriod::ThisMonth); });

    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_status->setVisible(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar);
    layout->addWidget(m_table);
    layout->addWidget(m_status);
}

void TAlarmView::setPeriod(TAlarmPeriod period)
{
    m_period = period;
    QAction *a = period == TAlarmPeriod::Today ? m_today : period == TAlarmPeriod::ThisWeek ? m_week : m_month;
    // Needed when the period is set from code rather than by a click. The exclusive group unchecks
    // the other two, and since triggered is not emitted, setPeriod is not entered again.
    a->setChecked(true);
    refresh();
}

void TAlarmView::refresh()
{
    try {
        // When records() throws, setRecords has not been called yet, so the model is untouched.
        m_model->setRecords(m_records.records(m_period));
        m_lastError.clear();
    } catch (const DbError &e) {
        // Keep the rows shown before and tell the operator why they were not renewed.
        m_lastError = e.text();
    }
    m_status->setText(m_lastError);
    m_status->setVisible(!m_lastError.isEmpty());
}
