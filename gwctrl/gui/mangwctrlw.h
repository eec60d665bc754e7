#pragma once

#include <functional>

#include <QDialog>
#include <QSqlDatabase>

#include "gwctrl/gui/gwexchangeworker.h"
#include "gwctrl/gwctrldef.h"

class QComboBox;
class QPushButton;
class QSqlQueryModel;
class QTableView;
class TGWCtrlCli;
class TcpClient;

// The management window of a valve gateway module: its valves as the polling thread last wrote
// them, pause and resume of the polling, the registration of the selected valve at the gateway
// (register 200, a one-shot write), the control mode of every valve (target 300 of the
// gateway's indirect write), and the valve and gateway parameter windows. The thread's event
// after each valve refreshes the list (posted to the window's thread). A write runs on a worker
// thread; closing the window cancels it and joins it.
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
    QPushButton *btnRegister = nullptr;
    QPushButton *btnUnregister = nullptr;
    QComboBox *cb所有阀门控制模式 = nullptr;
    QPushButton *btnAllModes = nullptr;

    // True while a write runs.
    bool busy() const { return m_exchange.busy(); }

private:
    // What a write shows the operator: a message, or an error.
    struct Outcome
    {
        bool ok = false;
        QString text;
    };
    void registerSelected(bool on);
    void writeAllModes();
    void startWrite(std::function<Outcome(TcpClient &)> job);
    void writeDone(const Outcome &outcome);

    TGWCtrl_Info m_info;
    QSqlDatabase m_db;
    TGWCtrlCli *m_thread = nullptr;
    GwExchangeWorker m_exchange;
};
