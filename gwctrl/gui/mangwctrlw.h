#pragma once

#include <QDialog>
#include <QSqlDatabase>

#include "gwctrl/gwctrldef.h"

class QPushButton;
class QSqlQueryModel;
class QTableView;
class TGWCtrlCli;

// The management window of a valve gateway module: its valves as the polling thread last wrote
// them, pause and resume of the polling, and the valve and gateway parameter windows. The
// thread's event after each valve refreshes the list (posted to the window's thread).
class Tmangwctrlw final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tmangwctrlw)

public:
    explicit Tmangwctrlw(QWidget *parent = nullptr);
    ~Tmangwctrlw() override;

    // The module's settings, its database and its polling thread (not owned; may be none).
    void setModule(const TGWCtrl_Info &info, const QSqlDatabase &db, TGWCtrlCli *thread);
    // Reads the valve rows again; main thread.
    void ThUpmgwcgui();
    // The station of the selected row, 0 when none.
    int selectedStation() const;

    QTableView *grid = nullptr;
    QSqlQueryModel *model = nullptr;
    QPushButton *btnRefresh = nullptr;
    QPushButton *btnPause = nullptr;
    QPushButton *btnResume = nullptr;
    QPushButton *btnValveParams = nullptr;
    QPushButton *btnGatewayParams = nullptr;

private:
    TGWCtrl_Info m_info;
    QSqlDatabase m_db;
    TGWCtrlCli *m_thread = nullptr;
};
