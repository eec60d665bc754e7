#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include <QDialog>

#include "gwctrl/gwctrldef.h"

class QAbstractButton;
class TcpClient;
class QComboBox;
class QLineEdit;
class QWidget;

// The parameter window of one valve: reads its parameter image and writes one parameter per
// button through the indirect write. A write and its wait for the valve's answer run on a worker
// thread, so the window stays responsive; closing the window cancels it and joins it.
class Tcfgfmparamw final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tcfgfmparamw)

public:
    Tcfgfmparamw(const TGWCtrl_Info &info, quint16 station, QWidget *parent = nullptr);
    ~Tcfgfmparamw() override;

    // Reads the valve's image into the fields; false (the connection's text shown) on failure.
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

    // True while a write runs.
    bool busy() const { return m_worker.joinable() && !m_done.load(); }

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
    QAbstractButton *BitBtn1 = nullptr, *BitBtn11 = nullptr, *BitBtn4 = nullptr, *BitBtn5 = nullptr,
                    *BitBtn6 = nullptr, *BitBtn7 = nullptr, *BitBtn8 = nullptr, *BitBtn9 = nullptr,
                    *BitBtn10 = nullptr, *BitBtn3 = nullptr;

private:
    void startWrite(quint16 target, quint16 value, bool disablePage);
    void writeDone(int writeResult, int waitResult, const QString &error);
    void joinWorker();

    std::shared_ptr<TcpClient> m_client;  // the running write's connection
    std::thread m_worker;
    std::atomic_bool m_done{false};
    bool m_pageDisabled = false;
};
