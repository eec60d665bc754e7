#pragma once

#include <QDialog>

#include "gwctrl/gwctrldef.h"

class QLineEdit;
class QPushButton;

// The gateway parameter window: reads the gateway's parameter block and writes the six
// parameters the operator changed, one write each. Main thread; each exchange is bounded by
// the module's time-out.
class Tcfggwctrlparamw final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tcfggwctrlparamw)

public:
    explicit Tcfggwctrlparamw(const TGWCtrl_Info &info, QWidget *parent = nullptr);

    // "重读参数": false (the connection's text shown) when the gateway could not be read.
    bool readgwparamtogui();
    // "设置参数": writes each changed parameter; false at the first failure.
    bool saveparamtowgw();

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
};
