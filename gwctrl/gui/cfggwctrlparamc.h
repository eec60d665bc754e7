#pragma once

#include <QDialog>

#include "gwctrl/gui/gwexchangeworker.h"
#include "gwctrl/gwctrldef.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The gateway parameter window: reads the gateway's parameter block and writes the six
// parameters the operator changed, one write each. The exchanges run on a worker thread, so the
// window stays responsive while the gateway is slow or silent; it shows that it is busy, takes
// no second read or save meanwhile, and shows the outcome when it comes. Closing the window
// cancels a running exchange and joins it.
class Tcfggwctrlparamw final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tcfggwctrlparamw)

public:
    explicit Tcfggwctrlparamw(const TGWCtrl_Info &info, QWidget *parent = nullptr);

    // "重读参数": starts reading the block; the values or the connection's text follow when it
    // ends. False when an exchange runs already.
    bool readgwparamtogui();
    // "设置参数": starts writing each changed parameter in order, up to the first failure; each
    // success and the failure are shown when the run ends. False when an exchange runs already
    // or nothing was started (nothing changed, or the first changed text is not a number).
    bool saveparamtowgw();
    // True while a read or save runs.
    bool busy() const { return m_exchange.busy(); }

    struct Param
    {
        quint16 reg;
        const char *name;   // the parameter's name in the success text
        bool tenths;        // shown /10, written x10
        QLineEdit *current; // read-only
        QLineEdit *set;
    };

    TGWCtrl_Info GGWCtrl_Infol;
    int GManModuleMode = 0;
    QList<Param> params;  // in the write order 296, 301, 302, 303, 304, 305
    QPushButton *btnRead = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *btnExit = nullptr;
    QLabel *stateLabel = nullptr;  // says that the window waits for the gateway

signals:
    // A read or save has ended and its outcome is shown.
    void exchangeFinished();

private:
    // Runs work on the exchange's worker; its outcome is shown, then exchangeFinished follows.
    void start(GwExchangeWorker::Work work);
    void setBusy(bool on);

    GwExchangeWorker m_exchange;
};
