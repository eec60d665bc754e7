#pragma once

#include <optional>
#include <vector>

#include <QDialog>

#include "gwctrl/gui/gwexchangeworker.h"
#include "gwctrl/gwctrldef.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

// The parameter window of one valve: reads its parameter image and writes one parameter per
// button through the indirect write. The read, and a write with its wait for the valve's answer,
// run on a worker thread, so the window stays responsive and shows that it waits; closing the
// window cancels the exchange and joins it.
class Tcfgfmparamw final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tcfgfmparamw)

public:
    Tcfgfmparamw(const TGWCtrl_Info &info, quint16 station, QWidget *parent = nullptr);

    // Starts reading the valve's image; the page waits disabled until the fields are filled. A
    // failed read shows the connection's text and closes the window. False when an exchange
    // runs already.
    bool getfmparamtogui();

    // The value a button sends for a field text, or none after the operator was told why.
    struct Check
    {
        double low;
        double high;
        bool noLow;
        int scale;  // 10 or 1
    };
    static std::optional<quint16> valueOf(const QString &text, const Check &check, QString &refusal);

    // True while the read or a write runs.
    bool busy() const { return m_exchange.busy(); }

    TGWCtrl_Info GGWCtrl_Infol;
    quint16 G站号 = 0;
    int GManModuleMode = 0;

    QWidget *paramPage = nullptr;
    QComboBox *cb阀门控制模式 = nullptr;
    QComboBox *cb阀门分组 = nullptr;
    QLineEdit *sse阀门开度 = nullptr;
    QLineEdit *sse温度偏离值 = nullptr;
    QLineEdit *sse温度死区值 = nullptr;
    QLineEdit *sse单次步进调整开度 = nullptr;
    QLineEdit *sse调整间隔时间 = nullptr;
    QLineEdit *sse开阀限制角度 = nullptr;
    QLineEdit *sse关阀限制角度 = nullptr;
    QLineEdit *sss回水控温补偿值 = nullptr;
    QLineEdit *le写超时 = nullptr;
    QLabel *stateLabel = nullptr;  // says that the window waits for the gateway
    QAbstractButton *BitBtn1 = nullptr, *BitBtn11 = nullptr, *BitBtn4 = nullptr, *BitBtn5 = nullptr,
                    *BitBtn6 = nullptr, *BitBtn7 = nullptr, *BitBtn8 = nullptr, *BitBtn9 = nullptr,
                    *BitBtn10 = nullptr, *BitBtn3 = nullptr;

signals:
    // The read has ended: ok when the fields hold the valve's image.
    void imageRead(bool ok);

private:
    void readDone(bool ok, const std::vector<quint16> &words, const QString &error);
    void startWrite(quint16 target, quint16 value, bool disablePage);
    void writeDone(int writeResult, int waitResult, const QString &error);

    GwExchangeWorker m_exchange;
    bool m_pageDisabled = false;
};
