#pragma once

#include <QDialog>
#include <QStringList>

#include "core/types/typedefvclc.h"
#include "gwctrl/gwctrldef.h"

class QLineEdit;
class QPushButton;
class QSpinBox;

// The basic settings dialog of a valve gateway module: the gateway's address and port, its
// time-out, the retry and polling intervals and the description.
class Tcfggwctrlw final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tcfggwctrlw)

public:
    explicit Tcfggwctrlw(QWidget *parent = nullptr);

    // Reads the lines into the dialog's record and shows it.
    void SetGUICfg(const QStringList &lines);
    // A fresh record with the record's Mainid and Parentid and the controls' values, written
    // into lines; fields without a control go as 0 or are left out. False, lines untouched and
    // the operator told why, when the gateway's address is empty or its port is no port.
    bool GetGUICfg(QStringList &lines) const;
    // OK only closes the dialog when GetGUICfg would write.
    void accept() override;

    TGWCtrl_Info GGWCtrl_Infol;
    int GManModuleMode = 0;

    QLineEdit *网关IP = nullptr;
    QSpinBox *网关监听端口 = nullptr;
    QSpinBox *TCPIP通讯超时 = nullptr;
    QLineEdit *群控网关说明 = nullptr;
    QSpinBox *se重试连接间隔 = nullptr;
    QSpinBox *se轮询间隔 = nullptr;
    QLineEdit *数据库用户名 = nullptr;
    QLineEdit *数据库口令 = nullptr;
    QLineEdit *数据库名称 = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
};
