#pragma once

#include <functional>
#include <memory>

#include <QDateTime>
#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include "core/app/mainguicfg.h"
#include "core/types/typedefvclc.h"

class IniFile;
class QAction;
class QLabel;
class QMenu;
class QListWidget;
class QSplitter;
class QSystemTrayIcon;
class QTimer;
class TModuleDist;

// What the main window works with; handed in by the start-up so the window can be built alone.
struct TbrimlowServices {
    IniFile *ini = nullptr;
    TModuleDist *registry = nullptr;
    // The operator lock at exit; true = the window may close. Empty: always true.
    std::function<bool()> checkExitPwd;
    ProcessStarter starter = defaultProcessStarter();
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    std::function<bool()> mayFlushNeighbours = mayFlushNeighbourTable;
    // Empty: QSystemTrayIcon::isSystemTrayAvailable().
    std::function<bool()> trayAvailable;
    // The lock of the four guarded menu groups; empty: always open.
    std::function<bool()> checkMenuPwd;
    // Starts the device discovery while the window is created; empty: none.
    std::function<void()> startDiscovery;
    // The discovery window that the network scan shows; empty or null: none.
    std::function<QWidget *()> discoveryWindow;
};

// The console's main window. Creating it builds and starts every module through the registry
// and runs the bound applications; a 500 ms timer runs the neighbour-table flush and restarts
// all modules at the configured times of day. The management tree, the module list and the
// alarm view are filled in by their own units through the three slots of the central splitter.
class Tbrimlow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tbrimlow)

public:
    explicit Tbrimlow(TbrimlowServices services, QWidget *parent = nullptr);
    ~Tbrimlow() override;

    // Restores the saved layout and shows the window, or starts it minimised (to the tray when
    // the desktop has one, else as a minimised window so it can always be reached).
    void initmaingui();

    // The window takes ownership of the widget; a widget already in the slot is deleted.
    void setTreeWidget(QWidget *w);
    void setListWidget(QWidget *w);
    void setAlarmWidget(QWidget *w);
    // Shows a text in the state line (a failure the operator should know of).
    void showStateText(const QString &text);
    QWidget *treeWidget() const;
    QWidget *listWidget() const;
    QWidget *alarmWidget() const;

    QSystemTrayIcon *trayIcon() const { return m_tray; }
    // The menu groups guarded by the operator lock.
    QAction *managementTreeAction() const { return m_actTree; }
    QAction *moduleManagementAction() const { return m_actModules; }
    QAction *dataQueryAction() const { return m_actQuery; }
    QAction *networkScanAction() const { return m_actScan; }
    QAction *settingsAction() const { return m_actSettings; }
    QTimer *restartTimer() const { return m_timer; }
    const TRestartSchedule &restartSchedule() const { return m_schedule; }
    QLabel *stateLine() const { return m_stateLine; }
    QListWidget *eventList() const { return m_eventList; }
    // The last state of each module that reported one, by Mainid.
    TGUIIntfInfo lastModuleState(int mainid) const { return m_states.value(mainid); }

    // One tick of the 500 ms timer (public so the schedule can be driven with a set clock).
    void onRestartTimer();
    // Saves the window layout into brimlo.ini.
    void saveLayout();
    void restoreLayout();
    // Enables the menu items that something answers (the menu does this as it opens).
    void updateMenuActions();
    // Stops the timer and forgets the registry: called before the globals are freed.
    void detachServices();

signals:
    // The close was accepted (the exit lock let it pass); the message loop ends on it.
    void closed();
    // A module's state arrived through the pool (msg is WM_MODSTATE_RT or WM_MODSTATE_EVENT).
    void moduleStateChanged(int msg, const TGUIIntfInfo &info);
    // A guarded menu group was opened (the operator lock let it pass).
    void managementTreeRequested();
    void moduleManagementRequested();
    void dataQueryRequested();
    void networkScanRequested();
    void settingsRequested();
    // The configured restart ran (after the flush and the rebuild of all modules).
    void modulesRestarted();
    // detachServices runs: the window's parts let go of the registry before it is freed.
    void servicesDetaching();

protected:
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void setSlot(int index, QWidget *w);
    QWidget *slotWidget(int index) const;
    void buildAllModules(bool reload);
    QAction *addGuardedAction(QMenu *menu, const QString &text, void (Tbrimlow::*requested)());
    void handleModuleState(int msg, int mainid, int slot);
    void restoreFromTray();
    bool trayAvailable() const;

    TbrimlowServices m_services;
    TMainGuiCfg m_cfg;
    TRestartSchedule m_schedule;
    QSplitter *m_mainSplitter = nullptr; // tree | right
    QSplitter *m_rightSplitter = nullptr; // list / alarm
    QLabel *m_stateLine = nullptr;
    QListWidget *m_eventList = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    QTimer *m_timer = nullptr;
    QAction *m_actTree = nullptr;
    QAction *m_actModules = nullptr;
    QAction *m_actQuery = nullptr;
    QAction *m_actScan = nullptr;
    QAction *m_actSettings = nullptr;
    QHash<int, TGUIIntfInfo> m_states;
};
