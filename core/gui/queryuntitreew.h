#pragma once

#include <vector>

#include <QAbstractTableModel>
#include <QDialog>
#include <QSqlRecord>

class QAction;
class QLineEdit;
class QTableView;
class TCashDbserivce;

enum TQueryACTMode : int { qam_none, qam_goto, qam_list };

// The rows found by the tree search, read-only.
class TUnitTreeQueryModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TUnitTreeQueryModel)

public:
    enum Column : int { ColMainId, ColNodeName, ColKey, ColBigCat, ColSortId, ColumnCount };

    explicit TUnitTreeQueryModel(QObject *parent = nullptr);

    void setRows(std::vector<QSqlRecord> rows);
    const std::vector<QSqlRecord> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<QSqlRecord> m_rows;
};

// Searches the management tree by key (the keyword may occur anywhere in it) and lets the
// operator go to a found node.
class Tqueryuntitreew final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tqueryuntitreew)

public:
    explicit Tqueryuntitreew(TCashDbserivce *service = nullptr, QWidget *parent = nullptr);

    // Takes the service's connection for the search and resets the mode.
    void intself();
    // The MAINID of the grid's current row, when a search found rows; true when odata is not
    // empty afterwards.
    bool GetResList(QStringList &odata) const;

    void startQuery();

    TCashDbserivce *SelfCashDbserivce = nullptr;
    QString GQueryUnitSql;
    TQueryACTMode GQueryACTMode = qam_none;

    QLineEdit *lbledtUnittree = nullptr;
    QAction *act_startquery = nullptr;
    QAction *act_showall = nullptr;
    QAction *act_gotogui = nullptr;
    QTableView *grid = nullptr;
    TUnitTreeQueryModel *model() const { return m_model; }

private:
    TUnitTreeQueryModel *m_model = nullptr;
    bool m_queryOpen = false;
};
