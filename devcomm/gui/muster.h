#pragma once

#include "devcomm/musterdefc.h"
#include "devcomm/musterengine.h"

#include <memory>

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class Prompter;

// The discovery window: searches the local networks, lists the devices that answered, sends a
// chosen device new network settings, and in choosing mode hands the chosen devices to the
// window that asked. It owns the discovery socket; the listener thread is joined when the
// window goes.
class Tmusterw final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tmusterw)

public:
    enum Column { ColName, ColMac, ColIp, ColMask, ColGateway, ColModel, ColWorkmode, ColPorts, ColFirmware, ColCount };

    // prompter: where failures are shown; null uses the installed one.
    explicit Tmusterw(MusterEngine::Config config = {}, Prompter *prompter = nullptr, QWidget *parent = nullptr);
    ~Tmusterw() override;

    // Opens the discovery socket. False (and the reason shown) when it cannot be bound.
    bool startDiscovery();
    void stopDiscovery();
    // Clears the list and sends a search.
    void search();
    // Sends the edited settings to the selected device. False when nothing was sent.
    bool applyConfig();

    // Choosing mode shows the choose button; the chosen devices go out through devicesChosen.
    void setChooseMode(bool on);
    bool chooseMode() const { return m_chooseMode; }
    // Hands the selected devices on (am_mapseldev) and hides the window. False when none is selected.
    bool chooseSelected();
    TActMuster lastAct() const { return m_act; }
    QList<TNetworkDeviceInfoClass> chosenDevices() const { return m_chosen; }

    static bool getBroadcastByIP(const QString &ip, QString &broadcast) { return ::getBroadcastByIP(ip, broadcast); }

    MusterEngine &engine() { return *m_engine; }
    QTreeWidget *deviceList() const { return m_list; }
    QLineEdit *cfg_ip = nullptr;
    QLineEdit *cfg_mask = nullptr;
    QLineEdit *cfg_gateway = nullptr;
    QLineEdit *cfg_hostname = nullptr;
    QLineEdit *cfg_cfgpwd = nullptr;
    QPushButton *searchButton = nullptr;
    QPushButton *applyButton = nullptr;
    QPushButton *chooseButton = nullptr;
    QLabel *statusLabel = nullptr;

signals:
    void devicesChosen(const QList<TNetworkDeviceInfoClass> &devices);

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void syncList();
    void showSelected();
    Prompter &prompt();

    std::unique_ptr<MusterEngine> m_engine;
    Prompter *m_prompter;
    QTreeWidget *m_list = nullptr;
    QList<TMusterCmdInfo> m_shown;  // the rows, in the engine's order
    bool m_chooseMode = false;
    TActMuster m_act = am_none;
    QList<TNetworkDeviceInfoClass> m_chosen;
};
