#pragma once

#include <vector>

#include <QAbstractTableModel>
#include <QWidget>

#include "core/db/alarmrecords.h"

class QAction;
class QActionGroup;
class QLabel;
class QTableView;
class TBasedbserivce_class;

// The rows of TAlarmRecords as a read-only table.
class TAlarmRecModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAlarmRecModel)

public:
    enum Column : int { ColTime, ColModule, ColPoint, ColTitle, ColMemo, ColPlace, ColumnCount };

    explicit TAlarmRecModel(QObject *parent = nullptr);

    void setRecords(std::vector<TAlarmRecord> records);
    const std::vector<TAlarmRecord> &records() const { return m_records; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<TAlarmRecord> m_records;
};

// The main window's alarm view: today's, this week's or this month's alarm records of the
// modules, read again when the refresh action is triggered (or another period is chosen).
class TAlarmView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAlarmView)

public:
    explicit TAlarmView(TBasedbserivce_class *service, QWidget *parent = nullptr);

    QAction *refreshAction() const { return m_refresh; }
    TAlarmPeriod period() const { return m_period; }
    void setPeriod(TAlarmPeriod period);
    TAlarmRecModel *model() const { return m_model; }
    QTableView *tableView() const { return m_table; }
    // The reader behind the view; tests set its clock.
    TAlarmRecords &alarmRecords() { return m_records; }
    // The text of the last failed refresh, empty after a good one.
    QString lastError() const { return m_lastError; }

public slots:
    void refresh();

private:
    TAlarmRecords m_records;
    TAlarmPeriod m_period = TAlarmPeriod::Today;
    TAlarmRecModel *m_model = nullptr;
    QTableView *m_table = nullptr;
    QLabel *m_status = nullptr;
    QAction *m_refresh = nullptr;
    QAction *m_today = nullptr;
    QAction *m_week = nullptr;
    QAction *m_month = nullptr;
    QString m_lastError;
};
